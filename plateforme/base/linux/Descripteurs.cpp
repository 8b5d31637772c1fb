#include "plateforme/base/Descripteurs.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sentrelle::plateforme {

ssize_t ecrireUneFois(int fd, const void* octets, size_t n) {
    ssize_t r = ::send(fd, octets, n, MSG_NOSIGNAL);
    if (r < 0 && errno == ENOTSOCK) r = ::write(fd, octets, n);
    return r;
}

ssize_t lireUneFois(int fd, void* tampon, size_t n) { return ::read(fd, tampon, n); }

void fermer(int fd) {
    if (fd >= 0) ::close(fd);
}

bool erreurInterrompue() { return errno == EINTR; }

bool erreurPassagere() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace sentrelle::plateforme
