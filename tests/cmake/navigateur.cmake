# The protected browser's demo and benchmark drivers (run with a display: scripts/avec-affichage).
if(TARGET sentrelle_navigateur)
  add_executable(navigateur_demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/navigateur_demo.cpp)
  target_link_libraries(navigateur_demo PRIVATE sentrelle_support_tests sentrelle_navigateur)
  # The page-screening part judges with the synthetic test models.
  target_compile_definitions(navigateur_demo PRIVATE SENTRELLE_MODELES_TEST="${PROJECT_BINARY_DIR}/modeles_ada")
  add_dependencies(navigateur_demo modeles_ada)
  set_target_properties(navigateur_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
if(TARGET sentrelle_navigateur)
  add_executable(bench_navigateur ${PROJECT_SOURCE_DIR}/bench/bench_navigateur.cpp)
  target_link_libraries(bench_navigateur PRIVATE sentrelle_support_tests sentrelle_navigateur)
  set_target_properties(bench_navigateur PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
