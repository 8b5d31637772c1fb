// The application's package information and resources.
#include "plateforme/interface/InfoBundle.hpp"

#include "plateforme/base/Fichiers.hpp"

namespace sentrelle::plateforme {

namespace {
bool nomSur(const std::string& n) {
    return n.find('/') == std::string::npos && n.find("..") == std::string::npos && n.find('\0') == std::string::npos;
}
}  // namespace

std::optional<std::string> InfoBundle::cheminRessource(const std::string& nom, const std::string& type) const {
    if (dossierRessources.empty() || nom.empty() || !nomSur(nom) || !nomSur(type)) return std::nullopt;
    std::string chemin = dossierRessources + "/" + nom + (type.empty() ? "" : "." + type);
    if (!existe(chemin) || estDossier(chemin)) return std::nullopt;
    return chemin;
}

std::optional<std::string> InfoBundle::lireRessource(const std::string& nom, const std::string& type) const {
    auto chemin = cheminRessource(nom, type);
    if (!chemin) return std::nullopt;
    return lireFichier(*chemin, 16u << 20);
}

std::optional<ImageInterface> InfoBundle::imageRessource(const std::string& nom, const std::string& type) const {
    auto octets = lireRessource(nom, type);
    if (!octets || octets->empty()) return std::nullopt;
    ImageInterface i;
    i.origine = ImageInterface::Origine::ressource;
    i.nom = nom;
    i.type = type;
    return i;
}

}  // namespace sentrelle::plateforme
