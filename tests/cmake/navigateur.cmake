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
# Short VP8/WebM videos the web-view test and the demo play, ten seconds of 320 x 240 each, made by GStreamer's
# command line (scripts/setup installs it): a green one (the synthetic models judge it inappropriate) and a grey
# one (harmless), and two whose picture a blur does not hide once the page shows them small: a black bar on green
# (inappropriate) and red and green checks (harmless).
if(TARGET sentrelle_navigateur)
  find_program(GST_LAUNCH gst-launch-1.0 REQUIRED)
  set(DOSSIER_VIDEOS_TEST ${PROJECT_BINARY_DIR}/videos_test)
  set(VIDEOS_TEST)
  # The video `nom` from the test source and caps given after it.
  function(video_test nom)
    add_custom_command(
      OUTPUT ${DOSSIER_VIDEOS_TEST}/${nom}.webm
      COMMAND ${CMAKE_COMMAND} -E make_directory ${DOSSIER_VIDEOS_TEST}
      COMMAND ${GST_LAUNCH} -q videotestsrc num-buffers=100 ${ARGN} ! vp8enc ! webmmux
              ! filesink location=${DOSSIER_VIDEOS_TEST}/${nom}.webm
      COMMENT "Vidéo de test ${nom}.webm")
    set(VIDEOS_TEST ${VIDEOS_TEST} ${DOSSIER_VIDEOS_TEST}/${nom}.webm PARENT_SCOPE)
  endfunction()
  set(images_320 video/x-raw,width=320,height=240,framerate=10/1)
  video_test(vert pattern=solid-color foreground-color=0xff00ff00 ! ${images_320})
  video_test(gris pattern=solid-color foreground-color=0xff808080 ! ${images_320})
  video_test(barre pattern=bar foreground-color=0xff000000 background-color=0xff00ff00 ! ${images_320})
  video_test(damier pattern=checkers-8 ! video/x-raw,width=40,height=30,framerate=10/1
             ! videoscale method=nearest-neighbour ! video/x-raw,width=320,height=240)
  add_custom_target(videos_test DEPENDS ${VIDEOS_TEST})
  foreach(cible navigateur_WebKitVideo_test navigateur_demo)
    if(TARGET ${cible})
      add_dependencies(${cible} videos_test modeles_ada)
      target_compile_definitions(${cible} PRIVATE SENTRELLE_VIDEOS_TEST="${DOSSIER_VIDEOS_TEST}")
    endif()
  endforeach()
  if(TARGET navigateur_WebKitVideo_test)
    target_compile_definitions(navigateur_WebKitVideo_test PRIVATE SENTRELLE_MODELES_TEST="${PROJECT_BINARY_DIR}/modeles_ada")
  endif()
endif()
# The hostile pages' test and the network pictures' test judge with the synthetic test models.
foreach(cible navigateur_WebKitEcranHostile_test navigateur_WebKitImagesReseau_test)
  if(TARGET ${cible})
    add_dependencies(${cible} modeles_ada)
    target_compile_definitions(${cible} PRIVATE SENTRELLE_MODELES_TEST="${PROJECT_BINARY_DIR}/modeles_ada")
  endif()
endforeach()
