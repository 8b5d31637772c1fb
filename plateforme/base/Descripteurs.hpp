#pragma once
// Thin wrappers over descriptor calls, for the logic outside the platform layer.
#include <cstddef>
#include <sys/types.h>

namespace sentrelle::plateforme {

// One write(2) (send with no SIGPIPE on sockets); returns what the call returned, -1 on error (errno kept).
ssize_t ecrireUneFois(int fd, const void* octets, size_t n);
// One read(2); returns what the call returned.
ssize_t lireUneFois(int fd, void* tampon, size_t n);
void fermer(int fd);
// True when the last call failed only because it would block or was interrupted.
bool erreurPassagere();
// True when the last call was only interrupted by a signal.
bool erreurInterrompue();

}  // namespace sentrelle::plateforme
