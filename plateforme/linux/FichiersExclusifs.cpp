#include "plateforme/FichiersExclusifs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "plateforme/Fichiers.hpp"

namespace sentrelle::plateforme {

namespace {
[[noreturn]] void echec(int code, const std::string& quoi, const std::string& chemin) {
    throw ErreurSysteme(code, quoi + " « " + chemin + " » : " + std::strerror(code));
}
}  // namespace

void creerDossierExclusif(const std::string& chemin, uint32_t mode) {
    if (::mkdir(chemin.c_str(), 0700) != 0) echec(errno, "Création du dossier impossible :", chemin);
    // mkdir applies the umask; open the new folder without following a link to set the exact mode.
    int d = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) echec(errno, "Ouverture du dossier impossible :", chemin);
    if (::fchmod(d, mode & 07777) != 0) {
        int e = errno;
        ::close(d);
        echec(e, "Réglage des droits impossible pour", chemin);
    }
    ::close(d);
}

int creerFichierExclusif(const std::string& chemin, uint32_t mode) {
    int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) echec(errno, "Création du fichier impossible :", chemin);
    if (::fchmod(fd, mode & 07777) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(chemin.c_str());
        echec(e, "Réglage des droits impossible pour", chemin);
    }
    return fd;
}

bool supprimerArborescence(const std::string& chemin) {
    // remove_all removes links themselves and never descends through them.
    std::error_code erreur;
    auto n = std::filesystem::remove_all(chemin, erreur);
    return !erreur && n > 0;
}

bool lireParBlocs(const std::string& chemin, size_t taille, const std::function<void(std::string_view)>& bloc) {
    int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::vector<char> tampon(taille == 0 ? 1 : taille);
    for (;;) {
        ssize_t n = ::read(fd, tampon.data(), tampon.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            echec(e, "Lecture impossible de", chemin);
        }
        if (n == 0) break;
        try {
            bloc(std::string_view(tampon.data(), static_cast<size_t>(n)));
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    ::close(fd);
    return true;
}

std::optional<std::string> lireFin(const std::string& chemin, size_t n) {
    int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    off_t debut = st.st_size > static_cast<off_t>(n) ? st.st_size - static_cast<off_t>(n) : 0;
    std::string r;
    char tampon[65536];
    off_t position = debut;
    while (r.size() < n) {
        size_t voulu = std::min(sizeof tampon, n - r.size());
        ssize_t lu = ::pread(fd, tampon, voulu, position);
        if (lu < 0 && errno == EINTR) continue;
        if (lu < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (lu == 0) break;
        r.append(tampon, static_cast<size_t>(lu));
        position += lu;
    }
    ::close(fd);
    return r;
}

}  // namespace sentrelle::plateforme
