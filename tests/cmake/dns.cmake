# The local DNS proxy: benchmark driver and the fuzz target of the DNS wire helpers.
#
# The seed corpus (fuzz/corpus/messages_dns) is replayed by the ordinary test protection_MessagesDNSCorpus_test,
# built with g++ like everything else. The libFuzzer build needs clang (Debian's clang-14 and
# libclang-rt-14-dev); it compiles the two files it needs and nothing else:
#
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSENTRELLE_FUZZ=ON
#   cmake --build build-fuzz --target fuzz_messages_dns
#   mkdir -p /tmp/corpus-dns && build-fuzz/fuzz_messages_dns -max_total_time=60 /tmp/corpus-dns fuzz/corpus/messages_dns
#
# or without CMake:
#
#   clang++-14 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
#     fuzz/MessagesDNS_fuzz.cpp protection/MessagesDNS.cpp -o /tmp/fuzz_messages_dns

option(SENTRELLE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(SENTRELLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SENTRELLE_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_executable(fuzz_messages_dns
    ${PROJECT_SOURCE_DIR}/fuzz/MessagesDNS_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/protection/MessagesDNS.cpp)
  target_include_directories(fuzz_messages_dns PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_messages_dns PRIVATE -fsanitize=fuzzer,address,undefined -O1 -g)
  target_link_options(fuzz_messages_dns PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_messages_dns PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()

# Benchmark driver: the proxy built directly, forwarding to a given DoH URL (bench/dns runs it).
add_executable(bench_proxy_dns ${PROJECT_SOURCE_DIR}/bench/bench_proxy_dns.cpp)
target_link_libraries(bench_proxy_dns PRIVATE sentrelle_protection)
set_target_properties(bench_proxy_dns PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
