// Unix-domain stream sockets over Linux: SO_PEERCRED for the peer's identity, /proc/PID/exe for its program.
#include "plateforme/reseau/SocketUnix.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "plateforme/base/Fichiers.hpp"

namespace sentrelle::plateforme {

namespace {

[[noreturn]] void echec(int code, const std::string& etape, const std::string& chemin) {
    throw ErreurSysteme(code, etape + " " + chemin + " : " + std::strerror(code));
}

bool remplirAdresse(sockaddr_un& adresse, const std::string& chemin) {
    std::memset(&adresse, 0, sizeof adresse);
    adresse.sun_family = AF_UNIX;
    // A path that does not fit whole is refused: a cut path would name another file.
    if (chemin.empty() || chemin.size() >= sizeof adresse.sun_path || chemin.find('\0') != std::string::npos) return false;
    std::memcpy(adresse.sun_path, chemin.data(), chemin.size());
    return true;
}

}  // namespace

int ecouterUnix(const std::string& chemin, uint32_t mode, int attente) {
    sockaddr_un adresse;
    if (!remplirAdresse(adresse, chemin)) echec(ENAMETOOLONG, "socket", chemin);
    ::unlink(chemin.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) echec(errno, "socket", chemin);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
        int code = errno;
        ::close(fd);
        echec(code, "bind", chemin);
    }
    ::chmod(chemin.c_str(), mode);
    if (::listen(fd, attente) != 0) {
        int code = errno;
        ::close(fd);
        echec(code, "listen", chemin);
    }
    return fd;
}

int accepterUnix(int ecoute) {
    return ::accept4(ecoute, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

std::optional<IdentitePair> identitePair(int fd) {
    ucred cred{};
    socklen_t taille = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &taille) != 0 || taille != sizeof cred) return std::nullopt;
    IdentitePair id;
    id.uid = cred.uid;
    id.pid = cred.pid > 0 ? cred.pid : 0;
    return id;
}

std::string cheminExecutable(int32_t pid) {
    if (pid <= 0) return {};
    std::string lien = "/proc/" + std::to_string(pid) + "/exe";
    char tampon[4096];
    ssize_t n = ::readlink(lien.c_str(), tampon, sizeof tampon);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof tampon) return {};
    std::string chemin(tampon, static_cast<size_t>(n));
    // A program whose file was removed or replaced since it started is shown with this suffix.
    static const std::string supprime = " (deleted)";
    if (chemin.size() >= supprime.size() && chemin.compare(chemin.size() - supprime.size(), supprime.size(), supprime) == 0)
        return {};
    return chemin;
}

std::string cheminReel(const std::string& chemin) {
    char* reel = ::realpath(chemin.c_str(), nullptr);
    if (reel == nullptr) return {};
    std::string resultat(reel);
    std::free(reel);
    return resultat;
}

bool erreurSocketPassagere(int code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

bool plusDeDescripteurs(int code) {
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

bool definirDelaiEnvoi(int fd, double secondes) {
    timeval delai{};
    delai.tv_sec = static_cast<time_t>(secondes);
    delai.tv_usec = static_cast<suseconds_t>((secondes - static_cast<double>(delai.tv_sec)) * 1e6);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai) == 0;
}

void couperSocket(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

int connecterUnix(const std::string& chemin) {
    sockaddr_un adresse;
    if (!remplirAdresse(adresse, chemin)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
        int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

}  // namespace sentrelle::plateforme
