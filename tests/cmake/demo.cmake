# The filtering resolver of the demo (unbound serving DNS-over-HTTPS on loopback).
add_executable(resolveur_demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/resolveur_demo.cpp)
target_link_libraries(resolveur_demo PRIVATE sentrelle_support_tests)
set_target_properties(resolveur_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The application with a keyboard that reads the demo's gestures on standard input (never in the product).
add_executable(application_pilotee ${CMAKE_CURRENT_SOURCE_DIR}/demo/application_pilotee.cpp)
target_link_libraries(application_pilotee PRIVATE sentrelle_agent)
set_target_properties(application_pilotee PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
