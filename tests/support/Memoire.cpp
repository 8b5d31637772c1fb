#include "support/Memoire.hpp"

#include <unistd.h>

#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define SENTRELLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SENTRELLE_ASAN 1
#endif
#endif

#ifdef SENTRELLE_ASAN
// From the sanitizer runtime (sanitizer/allocator_interface.h, which GCC does not ship).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace sentrelle::tests {

bool sousAddressSanitizer() {
#ifdef SENTRELLE_ASAN
    return true;
#else
    return false;
#endif
}

long memoireOccupee() {
#ifdef SENTRELLE_ASAN
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    std::ifstream f("/proc/self/statm");
    long taille = 0, residente = 0;
    f >> taille >> residente;
    return residente * ::sysconf(_SC_PAGESIZE);
#endif
}

}  // namespace sentrelle::tests
