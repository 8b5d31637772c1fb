#include "plateforme/base/FichiersExclusifs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "plateforme/base/Fichiers.hpp"

namespace sentrelle::plateforme {

namespace {
[[noreturn]] void echec(int code, const std::string& quoi, const std::string& chemin) {
    throw ErreurSysteme(code, quoi + " « " + chemin + " » : " + std::strerror(code));
}

// Opens an ordinary file for reading, never through a link, with its status; -1 when it is anything else or
// cannot be opened.
int ouvrirFichierOrdinaire(const std::string& chemin, struct stat& st) {
    int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    struct stat st {};
    int fd = ouvrirFichierOrdinaire(chemin, st);
    if (fd < 0) return false;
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
    struct stat st {};
    int fd = ouvrirFichierOrdinaire(chemin, st);
    if (fd < 0) return std::nullopt;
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

std::optional<std::string> lireDebut(const std::string& chemin, size_t n) {
    struct stat st {};
    int fd = ouvrirFichierOrdinaire(chemin, st);
    if (fd < 0) return std::nullopt;
    std::string r(n, '\0');
    size_t lu = 0;
    while (lu < n) {
        ssize_t k = ::read(fd, r.data() + lu, n - lu);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (k == 0) break;
        lu += static_cast<size_t>(k);
    }
    ::close(fd);
    r.resize(lu);
    return r;
}

void copierVersDescripteur(const std::string& source, int fd) {
    bool lu = lireParBlocs(source, 65536, [&](std::string_view bloc) {
        while (!bloc.empty()) {
            ssize_t k = ::write(fd, bloc.data(), bloc.size());
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) echec(errno, "Écriture impossible vers", "descripteur " + std::to_string(fd));
            bloc.remove_prefix(static_cast<size_t>(k));
        }
    });
    if (!lu) echec(errno ? errno : EINVAL, "Lecture impossible de", source);
    if (::fsync(fd) != 0 && errno != EINVAL) echec(errno, "Écriture impossible vers", "descripteur " + std::to_string(fd));
}

void supprimerSiMemeFichier(const std::string& chemin, int fd) {
    struct stat ouvert {}, present {};
    if (::fstat(fd, &ouvert) != 0 || ::lstat(chemin.c_str(), &present) != 0) return;
    if (ouvert.st_dev == present.st_dev && ouvert.st_ino == present.st_ino) ::unlink(chemin.c_str());
}

std::string descriptionErreurFichier(int code) {
    switch (code) {
        case ENOSPC: return "le disque est plein.";
        case EDQUOT: return "ton espace disque autorisé est plein.";
        case EACCES:
        case EPERM: return "tu n'as pas la permission d'écrire dans ce dossier.";
        case EROFS: return "le disque est en lecture seule.";
        case ENOTDIR: return "la destination n'est pas un dossier.";
        case ENOENT: return "le fichier ou le dossier n'existe plus.";
        case EEXIST: return "un fichier de ce nom existe déjà.";
        case ENAMETOOLONG: return "le nom du fichier est trop long.";
        case EISDIR: return "un dossier porte déjà ce nom.";
        case EIO: return "une erreur de lecture ou d'écriture s'est produite sur le disque.";
        case ELOOP: return "le chemin passe par un lien qui n'est pas suivi.";
        case EMFILE:
        case ENFILE: return "trop de fichiers sont ouverts.";
        case ENOMEM: return "la mémoire manque.";
        default: return "une erreur inattendue s'est produite (code " + std::to_string(code) + ").";
    }
}

}  // namespace sentrelle::plateforme
