#pragma once
// The block card over the page, and the find bar of a browser window.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plateforme/InterfaceVues.hpp"
#include "plateforme/VueWeb.hpp"

namespace sentrelle::navigateur {

// Covers the page when the engine refuses a page, a search or a site. Hidden at first.
class CarteBlocage : public plateforme::Vue {
public:
    explicit CarteBlocage(plateforme::ImageInterface logo);
    std::string type() const override { return "CarteBlocage"; }

    std::function<void()> surRetour;
    std::function<void()> surNouvelleRecherche;
    std::function<void(const std::string&)> surDemande;

    // With a host: "Demander l'accès" instead of "Nouvelle recherche".
    void afficher(const std::string& titre, const std::string& texte, const std::optional<std::string>& hote);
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
};

}  // namespace sentrelle::navigateur
