#include "socle/Application.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "plateforme/systeme/Processus.hpp"

#ifndef SENTRELLE_VERSION
#define SENTRELLE_VERSION ""
#endif

namespace sentrelle::agent {

std::string versionDepuis(std::optional<std::string> versionCourte) {
    if (!versionCourte || versionCourte->empty()) return "1.0";
    return *versionCourte;
}

const std::string& versionApp() {
    static const std::string v = versionDepuis(std::string(SENTRELLE_VERSION));
    return v;
}

std::optional<std::string> encoderMessage(const MessageAgent& message) {
    try {
        return message.versTexte() + "\n";
    } catch (...) {
        return std::nullopt;
    }
}

std::string adapterLogoBlanc(std::string_view svg) {
    static constexpr std::string_view motif = "<svg";
    static constexpr std::string_view remplacement = "<svg width=\"200\" style=\"display:block\"";
    std::string r;
    size_t debut = 0;
    for (;;) {
        size_t i = svg.find(motif, debut);
        if (i == std::string_view::npos) break;
        r.append(svg.substr(debut, i - debut));
        r.append(remplacement);
        debut = i + motif.size();
    }
    r.append(svg.substr(debut));
    return r;
}

const std::string& logoBlancSVG() {
    static const std::string logo = [] {
        std::ifstream f(reglagesApplication().chemin(reglagesApplication().dossierRessources + "/logo-blanc.svg"),
                        std::ios::binary);
        if (!f) return std::string();
        std::ostringstream contenu;
        contenu << f.rdbuf();
        if (!f.good() && !f.eof()) return std::string();
        return adapterLogoBlanc(contenu.str());
    }();
    return logo;
}

std::optional<Identifiants>& identifiantsDemandes() {
    static std::optional<Identifiants> identifiants;
    return identifiants;
}

std::function<void(const std::string&)>& signalerBlocage() {
    static std::function<void(const std::string&)> rappel;
    return rappel;
}

std::string ReglagesApplication::chemin(std::string_view cheminSysteme) const {
    std::string base = racine;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || base == "/") return std::string(cheminSysteme);
    return base + std::string(cheminSysteme);
}

ReglagesApplication reglagesPourExecutable(std::string_view cheminExecutable) {
    ReglagesApplication r;
    if (cheminExecutable.size() > cheminApplicationOfficielle.size() &&
        cheminExecutable.substr(cheminExecutable.size() - cheminApplicationOfficielle.size()) ==
            cheminApplicationOfficielle) {
        r.racine = std::string(cheminExecutable.substr(0, cheminExecutable.size() - cheminApplicationOfficielle.size()));
        if (r.racine.empty()) r.racine = "/";
        if (r.racine != "/") {
            r.fichierCA = r.chemin("/Library/Application Support/Sentrelle/ca.pem");
            r.fichierSimulationBureau = r.chemin("/Library/Application Support/Sentrelle/simulation-bureau.json");
        }
    }
    r.cheminSocket = r.chemin("/var/run/sentrelle.sock");
    return r;
}

namespace {
std::mutex verrouReglages;
std::optional<ReglagesApplication> reglagesCourants;
}  // namespace

const ReglagesApplication& reglagesApplication() {
    std::lock_guard<std::mutex> g(verrouReglages);
    if (!reglagesCourants) reglagesCourants = reglagesPourExecutable(plateforme::cheminExecutableCourant());
    return *reglagesCourants;
}

void definirReglagesApplication(const ReglagesApplication& r) {
    std::lock_guard<std::mutex> g(verrouReglages);
    reglagesCourants = r;
}

}  // namespace sentrelle::agent
