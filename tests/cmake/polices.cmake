# Test fonts for the protected browser's font check: a colour-bitmap font (TrueType, and WOFF2 when the brotli
# module is there) and a plain outline font, made by Debian's python3-fonttools.
if(NOT TARGET sentrelle_navigateur)
  return()
endif()

set(DOSSIER_POLICES_TEST ${PROJECT_BINARY_DIR}/polices_test)
donnees_test_python(polices_test ${PROJECT_SOURCE_DIR}/tests/navigateur/generer_polices.py ${DOSSIER_POLICES_TEST}
                    "Polices de test")

# The font check's test, the hostile pages' test (text in both fonts), the page-screening relay's test and the
# browser demo.
foreach(cible navigateur_Polices_test navigateur_WebKitEcranHostile_test navigateur_RelaisPage_test navigateur_demo)
  if(TARGET ${cible})
    add_dependencies(${cible} polices_test)
    target_compile_definitions(${cible} PRIVATE SENTRELLE_POLICES_TEST="${DOSSIER_POLICES_TEST}")
  endif()
endforeach()
