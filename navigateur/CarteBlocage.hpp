#pragma once
// The block card over the page, and the find bar of a browser window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plateforme/interface/InterfaceVues.hpp"
#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::navigateur {

// Covers the page when the engine refuses a page, a search or a site. Hidden at first.
class CarteBlocage : public plateforme::Vue {
public:
    explicit CarteBlocage(plateforme::ImageInterface logo);
    std::string type() const override { return "CarteBlocage"; }

    std::function<void()> surRetour;
    std::function<void()> surNouvelleRecherche;
    std::function<void(const std::string&)> surDemande;
    // The card shows (true) or hides (false): the page under it is made insensitive while it shows.
    std::function<void(bool visible)> surVisibilite;

    // With a host: "Demander l'accès" instead of "Nouvelle recherche".
    void afficher(const std::string& titre, const std::string& texte, const std::optional<std::string>& hote);
    void masquer();
    // Shown, it takes every click meant for the page and the views under it.
    bool arreteLesClics() const override { return true; }
    void actionRetour();
    void actionRecherche();
    void actionDemande();

    std::shared_ptr<plateforme::Etiquette> titre, texte;
    std::shared_ptr<plateforme::Bouton> boutonRetour, boutonRecherche, boutonDemande;
    std::optional<std::string> hoteDemande;
};

// Find in page. Hidden at first; shown by a search.
class BarreRecherchePage : public plateforme::VueEffet {
public:
    BarreRecherchePage();
    std::string type() const override { return "BarreRecherchePage"; }

    std::weak_ptr<plateforme::VueWeb> vue;
    std::function<void()> surFermeture;
    std::shared_ptr<plateforme::ChampTexte> champ;
    std::shared_ptr<plateforme::Etiquette> resultat;
    std::shared_ptr<plateforme::Bouton> precedente, suivante, fermerBouton;

    void rechercher(bool arriere);
    void fermer();
    // The bar's own size (its field, result and buttons in a row).
    static constexpr plateforme::Taille taille{372, 34};

private:
    // Each search is numbered: only the answer to the latest one shows.
    uint64_t derniereDemande_ = 0;
};

}  // namespace sentrelle::navigateur
