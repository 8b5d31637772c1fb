#pragma once
// The browser's two internal pages, the home page and the history page: HTML generated from the filter and
// the user's data, loaded with no base address. They talk back through the handler "sntraccueil"; every page
// carries a secret of its own load, and a message is taken only with the secret of the page on show, so a
// site never drives these pages' actions.
#include <optional>
#include <string>
#include <vector>

#include "commun/Balisage.hpp"
#include "commun/Json.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"

namespace sentrelle::navigateur {

// "&", "<", ">", double quote and apostrophe as entities.
inline std::string echapperHTML(const std::string& texte) { return echapperBalisage(texte); }
// One tile; empty text unless the address is an http or https one.
std::string tuileHTML(const std::string& titre, const std::string& url, const std::string& emoji, bool amovible);
// The home page. Tiles from the policy (first 24) or the built-in ones; the favourites (first 24) unless
// tiles-only. `jeton` is the load's secret.
std::string pageAccueilHTML(const Filtre& filtre, const std::vector<DonneesNavigateur::Favori>& favoris,
                            const std::string& jeton);
// The history page: the first 600 visits grouped by local day.
std::string pageHistoriqueHTML(const std::vector<DonneesNavigateur::Visite>& historique, const std::string& jeton);
// "Lundi 3 Mars" and "09:05" in the local time zone.
std::string jourFrancais(double date);
std::string heureFrancaise(double date);

// The bridge of one tab's internal pages: makes each load's secret and judges the messages.
class RelaisAccueil {
public:
    // A fresh secret for the page about to be loaded; the previous one stops being valid.
    std::string nouveauJeton();
    // The body of a page message when it carries the current secret and is acceptable (a text of 1 to 2000
    // characters, or an object); none otherwise.
    std::optional<Json> accepter(const std::string& corpsJSON) const;

private:
    std::string jeton_;
};

// Acts on an accepted body: a text is opened; "oublierFavori" and "effacerHistorique" change the data and
// reload the page through the given loaders.
struct ActionsPagesInternes {
    std::function<void(const std::string&)> ouvrirTexte;
    std::function<void()> rechargerAccueil;
    std::function<void()> rechargerHistorique;
};
void traiterMessageAccueil(const Json& corps, DonneesNavigateur& donnees, const ActionsPagesInternes& actions);

}  // namespace sentrelle::navigateur
