#include "plateforme/Fichiers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sentrelle::plateforme {

namespace {
[[noreturn]] void echec(int code, const std::string& quoi, const std::string& chemin) {
    throw ErreurSysteme(code, quoi + " « " + chemin + " » : " + std::strerror(code));
}

std::string dossierParent(const std::string& chemin) {
    auto p = chemin.find_last_of('/');
    if (p == std::string::npos) return ".";
    if (p == 0) return "/";
    return chemin.substr(0, p);
}
}  // namespace

void ecrireFichierAtomique(const std::string& chemin, std::string_view octets, uint32_t mode) {
    std::string dossier = dossierParent(chemin);
    std::string nom = chemin.substr(chemin.find_last_of('/') + 1);
    std::string modele = dossier + "/." + nom + ".XXXXXX";
    // mkstemp creates the file with mode 0600, never wider than the final mode.
    int fd = ::mkostemp(modele.data(), O_CLOEXEC);
    if (fd < 0) echec(errno, "Création du fichier temporaire impossible pour", chemin);
    auto abandonner = [&](int code, const char* quoi) {
        ::close(fd);
        ::unlink(modele.c_str());
        echec(code, quoi, chemin);
    };
    if (::fchmod(fd, mode & 07777) != 0) abandonner(errno, "Réglage des droits impossible pour");
    if (::geteuid() == 0 && ::fchown(fd, 0, 0) != 0) abandonner(errno, "Changement de propriétaire impossible pour");
    const char* p = octets.data();
    size_t reste = octets.size();
    while (reste > 0) {
        ssize_t n = ::write(fd, p, reste);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandonner(n < 0 ? errno : EIO, "Écriture impossible de");
        p += n;
        reste -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) abandonner(errno, "Synchronisation impossible de");
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(modele.c_str());
        echec(e, "Fermeture impossible de", chemin);
    }
    if (::rename(modele.c_str(), chemin.c_str()) != 0) {
        int e = errno;
        ::unlink(modele.c_str());
        echec(e, "Remplacement impossible de", chemin);
    }
    int d = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

std::optional<std::string> lireFichier(const std::string& chemin, size_t tailleMax) {
    int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > tailleMax) {
        ::close(fd);
        return std::nullopt;
    }
    std::string r;
    char tampon[65536];
    for (;;) {
        ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        r.append(tampon, static_cast<size_t>(n));
        if (r.size() > tailleMax) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return r;
}

bool existe(const std::string& chemin) {
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0;
}

bool estDossier(const std::string& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void creerDossiers(const std::string& chemin, uint32_t mode) {
    if (chemin.empty() || estDossier(chemin)) return;
    std::string parent = dossierParent(chemin);
    if (parent != chemin && !estDossier(parent)) creerDossiers(parent, mode);
    if (::mkdir(chemin.c_str(), mode & 07777) != 0) {
        if (errno == EEXIST && estDossier(chemin)) return;
        echec(errno, "Création du dossier impossible :", chemin);
    }
    // mkdir applies the umask; the folder gets exactly the mode asked for.
    ::chmod(chemin.c_str(), mode & 07777);
}

bool supprimerFichier(const std::string& chemin) { return ::unlink(chemin.c_str()) == 0; }

std::optional<InfoFichier> infoFichier(const std::string& chemin) {
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0) return std::nullopt;
    return InfoFichier{static_cast<uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid,
                       static_cast<uint64_t>(st.st_size)};
}

std::vector<std::string> listerDossier(const std::string& chemin) {
    std::vector<std::string> r;
    DIR* d = ::opendir(chemin.c_str());
    if (!d) return r;
    while (auto* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") r.push_back(n);
    }
    ::closedir(d);
    return r;
}

}  // namespace sentrelle::plateforme
