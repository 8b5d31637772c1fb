#include "plateforme/base/Reglages.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace sentrelle::plateforme {

namespace {
std::mutex verrou;
std::optional<Reglages> courants;

std::string sansBarreFinale(std::string r) {
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}
}  // namespace

std::string Reglages::chemin(std::string_view cheminSysteme) const {
    std::string base = sansBarreFinale(racine.empty() ? "/" : racine);
    if (base == "/") return std::string(cheminSysteme);
    if (!cheminSysteme.empty() && cheminSysteme.front() != '/') return base + "/" + std::string(cheminSysteme);
    return base + std::string(cheminSysteme);
}

Reglages reglagesDepuisEnvironnement(const char* (*lire)(const char*)) {
    Reglages r;
    auto texte = [&](const char* nom, std::string& cible) {
        const char* v = lire(nom);
        if (v && *v) cible = v;
    };
    texte("SENTRELLE_RACINE", r.racine);
    texte("SENTRELLE_API", r.baseAPI);
    texte("SENTRELLE_DOH", r.baseDoH);
    texte("SENTRELLE_SECOURS", r.urlSecours);
    texte("SENTRELLE_CA", r.fichierCA);
    texte("SENTRELLE_EQUIPE", r.equipeDeveloppeur);
    texte("SENTRELLE_EXECUTEUR", r.executeur);
    texte("SENTRELLE_SIMULATION", r.dossierSimulation);
    if (const char* p = lire("SENTRELLE_PORT_DNS"); p && *p) {
        char* fin = nullptr;
        long n = std::strtol(p, &fin, 10);
        if (fin && *fin == '\0' && n > 0 && n < 65536) r.portDNS = static_cast<uint16_t>(n);
    }
    return r;
}

const Reglages& reglages() {
    std::lock_guard<std::mutex> g(verrou);
    if (!courants) courants = reglagesDepuisEnvironnement([](const char* n) -> const char* { return std::getenv(n); });
    return *courants;
}

void definirReglages(const Reglages& r) {
    std::lock_guard<std::mutex> g(verrou);
    courants = r;
}

std::string cheminSysteme(std::string_view p) { return reglages().chemin(p); }

}  // namespace sentrelle::plateforme
