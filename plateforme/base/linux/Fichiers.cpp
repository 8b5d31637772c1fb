#include "plateforme/base/Fichiers.hpp"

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

#include <linux/fs.h>
#include <sys/syscall.h>


namespace sentrelle::plateforme {

namespace {
bool copierExclusif(const std::string& source, const std::string& destination, bool& existe) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) echec(errno, "Lecture impossible de", source);
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        int e = errno;
        ::close(in);
        if (e == EEXIST) {
            existe = true;
            return false;
        }
        echec(e, "Création impossible de", destination);
    }
    char tampon[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, tampon, sizeof tampon);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        ssize_t ecrit = 0;
        while (n > 0 && ecrit < n) {
            ssize_t k = ::write(out, tampon + ecrit, static_cast<size_t>(n - ecrit));
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) { n = -1; break; }
            ecrit += k;
        }
        if (n < 0) {
            int e = errno;
            ::close(in);
            ::close(out);
            ::unlink(destination.c_str());
            echec(e, "Copie impossible vers", destination);
        }
    }
    ::close(in);
    if (::close(out) != 0) {
        int e = errno;
        ::unlink(destination.c_str());
        echec(e, "Copie impossible vers", destination);
    }
    ::unlink(source.c_str());
    return true;
}
}  // namespace

bool deplacerSansRemplacer(const std::string& source, const std::string& destination, bool& existe) {
    existe = false;
    if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int e = errno;
    if (e == EEXIST) {
        existe = true;
        return false;
    }
    if (e == EXDEV || e == ENOSYS || e == EINVAL) return copierExclusif(source, destination, existe);
    echec(e, "Déplacement impossible vers", destination);
}

std::string dossierTemporaireUtilisateur() {
    const char* t = std::getenv("TMPDIR");
    return t && *t == '/' ? std::string(t) : std::string("/tmp");
}

}  // namespace sentrelle::plateforme
