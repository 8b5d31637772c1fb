# The account-server stand-in needs cpp-httplib (Debian builds it with OpenSSL, zlib and brotli support:
# its compile definitions must reach every file that includes httplib.h, hence PUBLIC on the support library).
pkg_check_modules(SENTRELLE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(sentrelle_support_tests PUBLIC PkgConfig::SENTRELLE_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)

# An application-side socket client: the "official application" of the tests (copied to the installed
# application's path inside a temporary root) and the demo's client.
add_executable(client_agent ${CMAKE_CURRENT_SOURCE_DIR}/agents/client_agent.cpp)
target_link_libraries(client_agent PRIVATE sentrelle_support_tests)
set_target_properties(client_agent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The stand-in as a program for the demo.
add_executable(serveur_compte_demo ${CMAKE_CURRENT_SOURCE_DIR}/agents/serveur_compte_demo.cpp)
target_link_libraries(serveur_compte_demo PRIVATE sentrelle_support_tests)
set_target_properties(serveur_compte_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

foreach(cible protection_ServeurAgents_test protection_ServiceEnAttente_test protection_Enrolement_test)
  if(TARGET ${cible})
    add_dependencies(${cible} client_agent)
  endif()
endforeach()
