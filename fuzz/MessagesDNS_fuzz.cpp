// libFuzzer target for the DNS wire helpers (build command in tests/cmake/dns.cmake).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/VerificationMessagesDNS.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    const std::string echec =
        sentrelle::fuzz::verifierMessageDNS(std::string_view(reinterpret_cast<const char*>(octets), taille));
    if (!echec.empty()) {
        std::fprintf(stderr, "propriété violée : %s\n", echec.c_str());
        __builtin_trap();
    }
    return 0;
}
