#pragma once
// Files and folders.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle::plateforme {

// A failed system call; what() is the French description with the path.
class ErreurSysteme : public std::runtime_error {
public:
    ErreurSysteme(int code, const std::string& texte) : std::runtime_error(texte), code_(code) {}
    int code() const { return code_; }
private:
    int code_;
};

// Replaces the file atomically: a temporary file in the same folder gets the bytes, the final mode
// (and owner 0:0 when we are root) and an fsync before the rename, so the content is never visible
// under a wider mode. Any failed step throws and leaves the earlier file as it was.
void ecrireFichierAtomique(const std::string& chemin, std::string_view octets, uint32_t mode);

// The whole file, or nothing when it is missing, unreadable or larger than tailleMax.
std::optional<std::string> lireFichier(const std::string& chemin, size_t tailleMax = 64u << 20);

bool existe(const std::string& chemin);
bool estDossier(const std::string& chemin);
// Creates the folder and its missing parents with the mode; throws on failure. An existing one is left as it is.
void creerDossiers(const std::string& chemin, uint32_t mode);
// Removes a file (not a folder); false when it failed or was not there.
bool supprimerFichier(const std::string& chemin);
// Mode bits (07777) and owner of a path, for checks.
struct InfoFichier { uint32_t mode = 0; uint32_t uid = 0; uint32_t gid = 0; uint64_t taille = 0; };
std::optional<InfoFichier> infoFichier(const std::string& chemin);
// Names in a folder (without "." and "..").
std::vector<std::string> listerDossier(const std::string& chemin);

}  // namespace sentrelle::plateforme

namespace sentrelle::plateforme {

// Moves a file to `destination` without ever replacing what is there: false with `existe` set when the
// destination exists; across file systems the file is copied (exclusive create) and the source removed.
// Throws ErreurSysteme on other failures.
bool deplacerSansRemplacer(const std::string& source, const std::string& destination, bool& existe);
// The user's temporary folder ($TMPDIR, else /tmp). The Downloads folder: FichiersUtilisateur.hpp.
std::string dossierTemporaireUtilisateur();

}  // namespace sentrelle::plateforme
