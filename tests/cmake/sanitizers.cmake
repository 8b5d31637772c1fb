# Sanitizer build (-DSENTRELLE_SANITIZERS=ON, scripts/test --sanitizers): what the tools themselves get wrong,
# handled test by test. (The flood test's memory bound needs nothing here: under ASan it measures the live
# heap, see tests/support/Memoire.hpp.)
#
# ProxyDNSReseau.PlusDeDescripteursSansTournerAVide takes every descriptor of the process. UBSan's vptr check
# reads an object's vtable through a pipe of its own (to find out whether the memory is readable): without a
# free descriptor it takes every object of the DNS server's event loop for a bad one, and no suppression can
# help (matching one needs descriptors too). So that test alone runs from an executable of its own in which
# the test's code and its copy of the DNS server are compiled without the vptr check; every other check stays
# on, and every other test, that one's siblings included, runs with the vptr check everywhere.
if(SENTRELLE_SANITIZERS AND TARGET protection_ProxyDNSReseau_test)
  set(test_sans_descripteur ProxyDNSReseau.PlusDeDescripteursSansTournerAVide)
  set(serveur_dns ${PROJECT_SOURCE_DIR}/plateforme/reseau/linux/ServeurDNS.cpp)
  add_executable(protection_ProxyDNSReseau_sans_vptr_test
    ${CMAKE_CURRENT_SOURCE_DIR}/protection/ProxyDNSReseau_test.cpp ${serveur_dns})
  # The test's own code (it reads /proc with streams while no descriptor is left) and the server's copy;
  # the platform library keeps its own, checked, copy.
  target_compile_options(protection_ProxyDNSReseau_sans_vptr_test PRIVATE -fno-sanitize=vptr)
  target_link_libraries(protection_ProxyDNSReseau_sans_vptr_test PRIVATE sentrelle_support_tests GTest::gtest_main)
  add_dependencies(protection_ProxyDNSReseau_sans_vptr_test sentrelled)
  add_test(NAME ${test_sans_descripteur}.sans_vptr
    COMMAND protection_ProxyDNSReseau_sans_vptr_test --gtest_filter=${test_sans_descripteur})
  set_tests_properties(${test_sans_descripteur}.sans_vptr PROPERTIES TIMEOUT 300)
  # The same test in the ordinary executable is not run. Test names exist only once the executables have
  # listed them: the property is set by a file that CTest reads after the discovered tests.
  set(fichier ${CMAKE_CURRENT_BINARY_DIR}/proprietes_sanitizers.cmake)
  file(WRITE ${fichier} "set_tests_properties(${test_sans_descripteur} PROPERTIES DISABLED TRUE)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fichier})
endif()
