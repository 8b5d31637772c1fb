#pragma once
// The suggestions panel under a browser window's address field: up to six rows from the favourites and the
// history, a selection moved with the arrow keys that wraps at both ends, and a click that opens a row.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navigateur/DonneesNavigateur.hpp"
#include "plateforme/InterfaceApplication.hpp"
#include "plateforme/InterfaceFenetres.hpp"

namespace sentrelle::navigateur {

class PanneauSuggestions {
public:
    explicit PanneauSuggestions(std::shared_ptr<plateforme::Application> application);
    ~PanneauSuggestions();

    std::function<void(const std::string&)> surChoix;

    // Shows the rows under the field (its frame in screen coordinates), attached to `fenetre`; an empty list
    // hides the panel.
    void afficher(const std::vector<DonneesNavigateur::Suggestion>& suggestions, const plateforme::Rect& champ,
                  const std::shared_ptr<plateforme::Fenetre>& fenetre);
    void masquer();
    bool visible() const;
    void deplacerSelection(int pas);
    // The URL of the selected row, when one is selected.
    std::optional<std::string> urlSelectionnee() const;
    // A click on a row.
    void clic(size_t ligne);

    struct Ligne {
        std::string url;
        std::shared_ptr<plateforme::Bouton> vue;
    };
    const std::vector<Ligne>& lignes() const { return lignes_; }
    std::optional<size_t> indice() const { return indice_; }
    std::shared_ptr<plateforme::Fenetre> panneau() const { return panneau_; }

private:
    void construire();

    std::weak_ptr<plateforme::Application> application_;
    std::shared_ptr<plateforme::Fenetre> panneau_;
    std::shared_ptr<plateforme::Pile> pile_;
    std::vector<Ligne> lignes_;
    std::optional<size_t> indice_;
};

// The panel's frame for `n` rows under a field: 30 points a row plus 12, 4 points under the field, at least
// 360 points wide. (Screen coordinates, y growing upwards.)
plateforme::Rect cadrePanneau(const plateforme::Rect& champ, size_t n);

}  // namespace sentrelle::navigateur
