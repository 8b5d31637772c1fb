#pragma once
// What the application knows about its own package: identifier, short version text and resource files.
#include <optional>
#include <string>

#include "plateforme/interface/InterfaceTypes.hpp"

namespace sentrelle::plateforme {

struct InfoBundle {
    std::string identifiant = "com.sentrelle.mac";
    // The short version text ("1.8"); nothing when the package has none.
    std::optional<std::string> versionCourte;
    // Folder of the resources ("logo-bouclier.pdf", "logo-blanc.svg"); empty: no resources.
    std::string dossierRessources;

    // Path of the resource "nom.type" when that file exists; names holding "/" or ".." are refused.
    std::optional<std::string> cheminRessource(const std::string& nom, const std::string& type) const;
    // Its content; nothing when missing or unreadable.
    std::optional<std::string> lireRessource(const std::string& nom, const std::string& type) const;
    // The resource as an image (origin "ressource"); nothing when missing, unreadable or empty.
    std::optional<ImageInterface> imageRessource(const std::string& nom, const std::string& type) const;
};

}  // namespace sentrelle::plateforme
