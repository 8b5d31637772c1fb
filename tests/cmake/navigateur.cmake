# The protected browser's demo and benchmark drivers (run with a display: scripts/avec-affichage).
if(TARGET sentrelle_navigateur)
  add_executable(navigateur_demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/navigateur_demo.cpp)
  target_link_libraries(navigateur_demo PRIVATE sentrelle_support_tests sentrelle_navigateur)
  set_target_properties(navigateur_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
