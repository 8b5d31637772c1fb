# The model engine: synthetic test models generated at build time, the fuzz target of the image decoders,
# and the benchmark driver.
if(NOT TARGET sentrelle_ada)
  return()
endif()

# Tiny ONNX models with the real inputs and outputs of the four slots, made by Debian's python3-onnx.
set(DOSSIER_MODELES_TEST ${PROJECT_BINARY_DIR}/modeles_ada)
donnees_test_python(modeles_ada ${PROJECT_SOURCE_DIR}/tests/ada/generer_modeles.py ${DOSSIER_MODELES_TEST}
                    "Modèles ONNX de test")

file(GLOB TESTS_ADA CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/ada/*_test.cpp)
foreach(fichier ${TESTS_ADA})
  get_filename_component(nom ${fichier} NAME_WE)
  add_dependencies(ada_${nom} modeles_ada)
  target_compile_definitions(ada_${nom} PRIVATE SENTRELLE_MODELES_TEST="${DOSSIER_MODELES_TEST}")
endforeach()

# The whole-process test of the application runs the screen analysis on these models.
if(TARGET integration_Application_test)
  add_dependencies(integration_Application_test modeles_ada)
  target_compile_definitions(integration_Application_test PRIVATE SENTRELLE_MODELES_TEST="${DOSSIER_MODELES_TEST}")
endif()

# libFuzzer target over the image decoders (clang only; see dns.cmake for the build folder):
#   cmake --build build-fuzz --target fuzz_decodage_image
#   mkdir -p /tmp/corpus-image && build-fuzz/fuzz_decodage_image -max_total_time=60 /tmp/corpus-image fuzz/corpus/decodage_image
# The seed corpus also runs as the ordinary test ada_DecodageImageCorpus_test.
if(SENTRELLE_FUZZ)
  add_executable(fuzz_decodage_image
    ${PROJECT_SOURCE_DIR}/fuzz/DecodageImage_fuzz.cpp
    ${SOURCES_DECODAGE_IMAGE}
    ${SOURCES_IMAGE})
  target_include_directories(fuzz_decodage_image PRIVATE ${PROJECT_SOURCE_DIR} ${GIF_ENTETES})
  target_link_libraries(fuzz_decodage_image PRIVATE ${BIBLIOTHEQUES_IMAGES})
  target_compile_options(fuzz_decodage_image PRIVATE -fsanitize=fuzzer,address,undefined -O1 -g)
  target_link_options(fuzz_decodage_image PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_decodage_image PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()

# Benchmark driver (bench/ada runs it): the engine against bare ONNX Runtime on the same tensors.
add_executable(bench_ada ${PROJECT_SOURCE_DIR}/bench/bench_ada.cpp)
target_link_libraries(bench_ada PRIVATE sentrelle_ada sentrelle_onnxruntime)
set_target_properties(bench_ada PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
