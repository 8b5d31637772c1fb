// The workspace: recorded, nothing is launched.
#include "plateforme/interface/EspaceTravail.hpp"

namespace sentrelle::plateforme {

namespace {
constexpr size_t kAppelsGardes = 1000;
}

bool EspaceTravail::noter(std::string operation, std::vector<std::string> arguments) {
    appels_.push_back({std::move(operation), std::move(arguments)});
    while (appels_.size() > kAppelsGardes) appels_.pop_front();
    return reussite;
}

bool EspaceTravail::ouvrirURL(const std::string& url) { return noter("ouvrirURL", {url}); }

bool EspaceTravail::ouvrirReglages(const std::string& panneau, const std::string& ancre) {
    return noter("ouvrirReglages", {panneau, ancre});
}

bool EspaceTravail::definirNavigateurParDefaut(const std::string& schema) {
    return noter("navigateurParDefaut", {schema});
}

bool EspaceTravail::montrerFichier(const std::string& chemin) { return noter("montrerFichier", {chemin}); }

}  // namespace sentrelle::plateforme
