#pragma once
// The suggestions panel under a browser window's address field: up to six rows from the favourites and the
// history, a selection moved with the arrow keys that wraps at both ends, and a click that opens a row.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navigateur/DonneesNavigateur.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceFenetres.hpp"

namespace sentrelle::navigateur {

// The address field: taking the focus puts in the text to edit (avantEdition) all selected, and the first
// click after that keeps the whole selection instead of placing the caret.
class ChampAdresse : public plateforme::ChampTexte {
public:
    // `file`: the main queue, for the second selection of the whole text after the focus came.
    explicit ChampAdresse(std::shared_ptr<plateforme::FileSerie> file);

    std::function<void()> avantEdition;
    // The next click (or the first pass of the main queue) selects the whole text again.
    bool focusTout = false;

    bool cliquer() override;

private:
    void devenirPremierRepondeur();
    std::shared_ptr<plateforme::FileSerie> file_;
};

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
// A row's title: the page title in 13 points and the label colour, then an em dash and the host without "www."
// in 12 points and the secondary label colour.
plateforme::TexteEnrichi titreSuggestion(const DonneesNavigateur::Suggestion& s);

}  // namespace sentrelle::navigateur
