#include "plateforme/systeme/SimulationPaquets.hpp"

#include <cstdlib>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/SimulationMac.hpp"

namespace sentrelle::plateforme {

namespace {
const std::string debutDescription = "\n--SENTRELLE-PAQUET-SIMULE--\n";
const std::string finDescription = "--FIN-PAQUET-SIMULE--\n";

std::string nomFichier(const std::string& chemin) {
    auto p = chemin.find_last_of('/');
    return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

ResultatCommande resultat(int statut, std::string sortie) { return ResultatCommande{statut, std::move(sortie)}; }

std::string chaineCertificats(const PaquetSimule& p) {
    return "   Certificate Chain:\n"
           "    1. Developer ID Installer: " + *p.signataire + " (" + p.equipe + ")\n"
           "       Expires: 2029-05-03 09:14:07 +0000\n"
           "       SHA256 Fingerprint:\n"
           "           4F 21 9C 0A 7E 55 12 B3 90 6D 1E C8 33 A1 5F 07 DE 6B 82 44 19 0C\n"
           "           E7 5A 31 C2 98 40 6E 2D B5 7F\n"
           "       ------------------------------------------------------------------------\n"
           "    2. Developer ID Certification Authority\n"
           "       Expires: 2031-09-17 00:00:00 +0000\n"
           "       SHA256 Fingerprint:\n"
           "           F1 6C D3 C5 4C 7F 83 CE A4 BF 1A 3E 6A 08 19 C8 AA A8 E4 A1 52 8F\n"
           "           D1 44 71 5F 35 06 43 D2 DF 3A\n"
           "       ------------------------------------------------------------------------\n"
           "    3. Apple Root CA\n"
           "       Expires: 2035-02-09 21:40:36 +0000\n"
           "       SHA256 Fingerprint:\n"
           "           B0 B1 73 0E CB C7 FF 45 05 14 2C 49 F1 29 5E 6E DA 6B CA ED 7E 2C\n"
           "           68 C5 BE 91 B5 A1 10 01 F0 24\n\n";
}
}  // namespace

std::string fabriquerPaquetSimule(const PaquetSimule& paquet) {
    std::string r = paquet.contenu + debutDescription;
    if (paquet.signataire) r += "signataire=" + *paquet.signataire + "\n";
    r += "equipe=" + paquet.equipe + "\n";
    r += std::string("notarise=") + (paquet.notarise ? "oui" : "non") + "\n";
    r += "installation=" + std::to_string(paquet.statutInstallation) + "\n";
    return r + finDescription;
}

std::optional<PaquetSimule> lirePaquetSimule(const std::string& chemin) {
    auto octets = lireFichier(chemin);
    if (!octets) return std::nullopt;
    auto debut = octets->rfind(debutDescription);
    if (debut == std::string::npos) return std::nullopt;
    auto fin = octets->find(finDescription, debut);
    if (fin == std::string::npos) return std::nullopt;
    PaquetSimule p;
    p.signataire.reset();
    p.equipe.clear();
    p.notarise = false;
    p.contenu = octets->substr(0, debut);
    size_t i = debut + debutDescription.size();
    while (i < fin) {
        auto eol = octets->find('\n', i);
        if (eol == std::string::npos || eol > fin) eol = fin;
        std::string ligne = octets->substr(i, eol - i);
        i = eol + 1;
        auto egal = ligne.find('=');
        if (egal == std::string::npos) continue;
        std::string cle = ligne.substr(0, egal), valeur = ligne.substr(egal + 1);
        if (cle == "signataire") p.signataire = valeur;
        else if (cle == "equipe") p.equipe = valeur;
        else if (cle == "notarise") p.notarise = valeur == "oui";
        else if (cle == "installation") p.statutInstallation = std::atoi(valeur.c_str());
    }
    return p;
}

ResultatCommande simulerPkgutil(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "--check-signature")
        return resultat(1, "Usage: pkgutil --check-signature PATH\n");
    const std::string& chemin = arguments[1];
    std::string entete = "Package \"" + nomFichier(chemin) + "\":\n";
    if (!existe(chemin)) return resultat(1, "Error: package not found at path " + chemin + "\n");
    auto p = lirePaquetSimule(chemin);
    if (!p || !p->signataire) return resultat(1, entete + "   Status: no signature\n");
    std::string sortie = entete + "   Status: signed by a developer certificate issued by Apple for distribution\n";
    if (p->notarise) sortie += "   Notarization: trusted by the Apple notary service\n";
    sortie += "   Signed with a trusted timestamp on: 2024-05-02 09:14:07 +0000\n";
    return resultat(0, sortie + chaineCertificats(*p));
}

ResultatCommande simulerSpctl(const std::vector<std::string>& arguments) {
    // spctl -a -vv -t install PATH (options in any order, the path last).
    bool evaluation = false, typeInstall = false;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-a" || arguments[i] == "--assess") evaluation = true;
        if ((arguments[i] == "-t" || arguments[i] == "--type") && arguments[i + 1] == "install") typeInstall = true;
    }
    if (arguments.empty() || !evaluation || !typeInstall)
        return resultat(2, "System Policy Basic Usage:\n       spctl --assess [--verbose] [--type type] path\n");
    const std::string& chemin = arguments.back();
    if (!existe(chemin)) return resultat(1, chemin + ": No such file or directory\n");
    auto p = lirePaquetSimule(chemin);
    if (!p || !p->signataire) return resultat(3, chemin + ": rejected\nsource=no usable signature\n");
    std::string origine = "origin=Developer ID Installer: " + *p->signataire + " (" + p->equipe + ")\n";
    if (!p->notarise) return resultat(3, chemin + ": rejected\nsource=Unnotarized Developer ID\n" + origine);
    return resultat(0, chemin + ": accepted\nsource=Notarized Developer ID\n" + origine);
}

ResultatCommande simulerInstaller(const std::vector<std::string>& arguments) {
    std::string paquet, cible;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-pkg" || arguments[i] == "-package") paquet = arguments[i + 1];
        if (arguments[i] == "-target" || arguments[i] == "-tgt") cible = arguments[i + 1];
    }
    if (paquet.empty() || cible.empty()) return resultat(1, "Usage: installer -pkg <pathToPackage> -target <device>\n");
    if (!existe(paquet))
        return resultat(1, "installer: Error the package path specified was invalid: '" + paquet + "'.\n");
    auto p = lirePaquetSimule(paquet);
    std::string sortie = "installer: Package name is Sentrelle\ninstaller: Installing at base path " + cible + "\n";
    int statut = p ? p->statutInstallation : 1;
    if (statut != 0)
        return resultat(statut, sortie + "installer: The install failed. (The Installer encountered an error that "
                                         "caused the installation to fail. Contact the software manufacturer for "
                                         "assistance. An error occurred while running scripts from the package "
                                         "\"" + nomFichier(paquet) + "\".)\n");
    return resultat(0, sortie + "installer: The install was successful.\n");
}

void ajouterOutilsPaquets(const std::function<void(const std::string&, OutilSimule)>& ajouter) {
    ajouter("/usr/sbin/pkgutil", simulerPkgutil);
    ajouter("/usr/sbin/spctl", simulerSpctl);
    ajouter("/usr/sbin/installer", simulerInstaller);
}

void ajouterOutilsPaquets(SimulationMac& mac) {
    ajouterOutilsPaquets([&mac](const std::string& programme, OutilSimule outil) {
        mac.ajouterOutil(programme, std::move(outil));
    });
}

}  // namespace sentrelle::plateforme
