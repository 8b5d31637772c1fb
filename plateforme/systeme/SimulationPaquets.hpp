#pragma once
// The simulated package tools of macOS: /usr/sbin/pkgutil (--check-signature), /usr/sbin/spctl
// (assessment of an installer package) and /usr/sbin/installer. Their verdict comes from a small
// description written inside the package file (see fabriquerPaquetSimule); a file without one is an
// unsigned package. The outputs have the shape of the real tools' outputs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/systeme/Processus.hpp"

namespace sentrelle::plateforme {

class SimulationMac;

struct PaquetSimule {
    // Name and team of the "Developer ID Installer" certificate; no name: an unsigned package.
    std::optional<std::string> signataire = std::string("Sentrelle SAS");
    std::string equipe = "S3NTR3LL3F";
    bool notarise = true;
    // Exit status of the simulated installer for this package.
    int statutInstallation = 0;
    // Bytes placed before the description (the package's "payload").
    std::string contenu;
};

// The bytes of a package file carrying the description.
std::string fabriquerPaquetSimule(const PaquetSimule& paquet);
// The description read back from a file, or nothing when the file holds none (or cannot be read).
std::optional<PaquetSimule> lirePaquetSimule(const std::string& chemin);

// The three tools, given their arguments (without the program path).
ResultatCommande simulerPkgutil(const std::vector<std::string>& arguments);
ResultatCommande simulerSpctl(const std::vector<std::string>& arguments);
ResultatCommande simulerInstaller(const std::vector<std::string>& arguments);

using OutilSimule = std::function<ResultatCommande(const std::vector<std::string>&)>;

// Registers the three tools under their program paths with any registry of tools.
void ajouterOutilsPaquets(const std::function<void(const std::string&, OutilSimule)>& ajouter);
// Registers them with the simulated macOS.
void ajouterOutilsPaquets(SimulationMac& mac);

}  // namespace sentrelle::plateforme
