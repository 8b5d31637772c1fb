#include "protection/SystemeAide.hpp"

#include <cmath>

#include "commun/Json.hpp"
#include "plateforme/systeme/SystemeMac.hpp"

namespace sentrelle {

std::optional<UtilisateurConsole> utilisateurConsole() {
    auto c = plateforme::systemeMac()->utilisateurConsole();
    if (!c || c->nom.empty() || c->nom == "loginwindow" || c->uid == 0) return std::nullopt;
    return UtilisateurConsole{c->nom, c->uid};
}

double secondesInactivite() {
    auto v = plateforme::systemeMac()->proprieteHID("HIDIdleTime");
    if (!v) return 0;
    auto nanos = json::flottant(*v);
    if (!nanos || !std::isfinite(*nanos)) return 0;
    return *nanos / 1e9;
}

bool affichageMaintenu() {
    auto etat = plateforme::systemeMac()->etatAssertions();
    if (!etat || !etat->is_object()) return false;
    const Json* n = json::trouver(*etat, "PreventUserIdleDisplaySleep");
    if (!n) return false;
    auto v = json::flottant(*n);
    return v && *v > 0;
}

EspaceDisque espaceDisque() {
    auto c = plateforme::systemeMac()->capaciteVolume("/");
    if (!c) return {};
    return {static_cast<double>(c->totalOctets) / 1e9, static_cast<double>(c->disponiblesOctets) / 1e9};
}

std::string versionMacOS() {
    auto v = plateforme::systemeMac()->versionSysteme();
    return "macOS " + std::to_string(v.majeure) + "." + std::to_string(v.mineure) + "." + std::to_string(v.correctif);
}

std::string valeurSysctl(std::string_view nom) {
    auto brut = plateforme::systemeMac()->sysctl(std::string(nom));
    if (!brut || brut->empty()) return {};
    return brut->substr(0, brut->find('\0'));
}

double memoireUtilisee() {
    auto s = plateforme::systemeMac()->statistiquesMemoire();
    if (!s) return 0;
    double pages = static_cast<double>(s->pagesActives) + static_cast<double>(s->pagesCablees) +
                   static_cast<double>(s->pagesCompresseur);
    return pages * static_cast<double>(s->taillePage) / 1073741824.0;
}

uint64_t memoirePhysique() { return plateforme::systemeMac()->memoirePhysique(); }

std::string nomMachine() {
    auto systeme = plateforme::systemeMac();
    if (auto n = systeme->nomOrdinateur(); n && !n->empty()) return *n;
    if (auto n = systeme->nomLocaliseHote(); n && !n->empty()) return *n;
    return "Mac";
}

}  // namespace sentrelle
