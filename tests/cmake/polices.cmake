# Test fonts for the protected browser's font check: a colour-bitmap font (TrueType, and WOFF2 when the brotli
# module is there) and a plain outline font, made by Debian's python3-fonttools (the python3 on PATH may lack
# it, so /usr/bin/python3 by name).
if(NOT TARGET sentrelle_navigateur)
  return()
endif()

set(DOSSIER_POLICES_TEST ${PROJECT_BINARY_DIR}/polices_test)
add_custom_command(
  OUTPUT ${DOSSIER_POLICES_TEST}/fait
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/navigateur/generer_polices.py ${DOSSIER_POLICES_TEST}
  COMMAND ${CMAKE_COMMAND} -E touch ${DOSSIER_POLICES_TEST}/fait
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/navigateur/generer_polices.py
  COMMENT "Polices de test")
add_custom_target(polices_test ALL DEPENDS ${DOSSIER_POLICES_TEST}/fait)

if(TARGET navigateur_Polices_test)
  add_dependencies(navigateur_Polices_test polices_test)
  target_compile_definitions(navigateur_Polices_test PRIVATE SENTRELLE_POLICES_TEST="${DOSSIER_POLICES_TEST}")
endif()
# The hostile pages' test draws text in both fonts.
if(TARGET navigateur_WebKitEcranHostile_test)
  add_dependencies(navigateur_WebKitEcranHostile_test polices_test)
  target_compile_definitions(navigateur_WebKitEcranHostile_test PRIVATE SENTRELLE_POLICES_TEST="${DOSSIER_POLICES_TEST}")
endif()
# The page-screening relay's test hands both fonts to the engine.
if(TARGET navigateur_RelaisPage_test)
  add_dependencies(navigateur_RelaisPage_test polices_test)
  target_compile_definitions(navigateur_RelaisPage_test PRIVATE SENTRELLE_POLICES_TEST="${DOSSIER_POLICES_TEST}")
endif()
