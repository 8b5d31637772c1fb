# The HTTP client's tests run a loopback cpp-httplib server. Debian's cpp-httplib is a compiled library
# (the header alone does not link) and its header must see the definitions the library was built with
# (OpenSSL, zlib, brotli): both come from its pkg-config file.
if(NOT TARGET PkgConfig::SENTRELLE_HTTPLIB_CLIENT)
  pkg_check_modules(SENTRELLE_HTTPLIB_CLIENT REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(TARGET plateforme_ClientHTTP_test)
  target_link_libraries(plateforme_ClientHTTP_test PRIVATE PkgConfig::SENTRELLE_HTTPLIB_CLIENT OpenSSL::SSL OpenSSL::Crypto)
endif()
# CertificatTest.cpp (in the support library) uses OpenSSL's API.
target_link_libraries(sentrelle_support_tests PUBLIC OpenSSL::SSL OpenSSL::Crypto)
