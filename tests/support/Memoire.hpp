#pragma once
// What the test process holds in memory, for tests that check that something does not grow.
#include <cstddef>

namespace sentrelle::tests {

// True when the tests were built with AddressSanitizer (scripts/test --sanitizers).
bool sousAddressSanitizer();

// Bytes the process holds: its resident size; under AddressSanitizer, the bytes of live heap blocks
// instead, since the sanitizer keeps freed blocks in quarantine (and the resident size grows with it).
long memoireOccupee();

}  // namespace sentrelle::tests
