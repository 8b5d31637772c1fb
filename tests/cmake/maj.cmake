# The update tests' HTTPS stand-in (tests/support/ServeurPaquets.cpp) uses Debian's cpp-httplib, built
# with OpenSSL: its header must be compiled with the same options as the library.
pkg_check_modules(HTTPLIB_MAJ REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(sentrelle_support_tests PUBLIC PkgConfig::HTTPLIB_MAJ OpenSSL::SSL OpenSSL::Crypto)
