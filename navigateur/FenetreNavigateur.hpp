#pragma once
// One browser window, always exactly one tab: it owns the tab's engine, builds the toolbar and the content
// (page, banner, progress bar, find bar, block card), keeps the controls in step with the engine, and carries
// the window actions the main menu sends along the responder chain.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "navigateur/CarteBlocage.hpp"
#include "navigateur/ChampAdresse.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/PagesInternes.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"
#include "plateforme/interface/InterfaceFenetres.hpp"
#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::navigateur {

class Navigateurs;

// The page zoom after a step (+0.1, -0.1; 0 for actual size): rounded to hundredths, within [0.5, 3.0].
double zoomApresPas(double courant, double pas);
// The proposed PDF file name for a page title: one line of at most 80 characters, no path separators,
// control nor invisible format characters; "Page" when nothing is left; then ".pdf"; at most 255 bytes.
std::string nomPDF(const std::string& titre);

// The page's place in the window's content (the web view is drawn by the engine, outside the toolkit).
class VuePage : public plateforme::Vue {
public:
    std::string type() const override { return "VuePage"; }
};

class FenetreNavigateur : public plateforme::Repondeur, public std::enable_shared_from_this<FenetreNavigateur> {
public:
    struct Services {
        std::shared_ptr<plateforme::Application> application;
        std::shared_ptr<plateforme::FileSerie> file;
        DonneesNavigateur* donnees = nullptr;
        plateforme::ImageInterface logo;
        // The site-request window, with the host filled in.
        std::function<void(const std::string&)> demanderSite;
        // Where a PDF of the page goes, for a proposed name: `fini(chemin)`, none when cancelled. Unset: the
        // save panel, as a sheet on the window.
        std::function<void(const std::string& nom, std::function<void(std::optional<std::string>)> fini)> choisirPDF;
        // The "+" of the tab bar.
        std::function<void()> nouvelOnglet;
    };
    // Builds the window and its engine (`dependances` completed with the window's own hooks).
    static std::shared_ptr<FenetreNavigateur> creer(const Filtre& filtre, Services services,
                                                    MoteurNavigateur::Dependances dependances);
    ~FenetreNavigateur() override;

    const std::shared_ptr<MoteurNavigateur>& moteur() const { return moteur_; }
    const std::shared_ptr<plateforme::Fenetre>& fenetre() const { return fenetre_; }
    bool estPageInterne() const;

    void mettreAJour();
    void actionNavigation(int segment);
    void actionAccueil();
    void basculerFavori();
    void afficherHistorique();
    void actionRecharger();
    void afficherBlocage(const std::string& titre, const std::string& texte, const std::optional<std::string>& recherche);
    void afficherSiteFiltre(const std::string& hote, bool introuvable);
    void rechercherDansPage();
    void changerZoom(double pas);
    void imprimerPage();
    void exporterPDF();
    // The address field.
    void preparerEdition();
    void activerAdresse();
    void ouvrirSaisie(const std::string& texte);
    bool commandeAdresse(const std::string& commande);
    void saisieChangee();
    void finEdition();

    // Menu actions sent along the responder chain.
    bool executerAction(const std::string& action, plateforme::ElementMenu* emetteur) override;

    // Controls (for the window set and for tests).
    std::shared_ptr<ChampAdresse> adresse;
    std::shared_ptr<plateforme::Segments> navigation;
    std::shared_ptr<plateforme::Bouton> recharger, boutonAccueil, boutonFavori;
    std::shared_ptr<plateforme::Etiquette> compteur, bandeau;
    std::shared_ptr<plateforme::IndicateurProgression> progression;
    std::shared_ptr<CarteBlocage> carte;
    std::shared_ptr<BarreRecherchePage> recherchePage;
    std::shared_ptr<VuePage> page;
    std::unique_ptr<PanneauSuggestions> suggestions;
    std::string derniereSaisie;
    std::optional<std::string> rechercheAReprendre;
    // The web view's top sits under the banner while the banner shows.
    bool sousBandeau = false;

private:
    FenetreNavigateur(Services services);
    void construireInterface();
    // Places the content's views as their constraints say (the page under the banner while it shows) and the
    // address field in the toolbar.
    void disposer();
    plateforme::Rect cadreAdresseEcran() const;
    static constexpr double hauteurBandeau = 16;
    static constexpr double hauteurBarreOutils = 52;
    bool tuilesSeules() const;
    void chargerHistorique();
    void chargerAccueilInterne();
    void bip();

    Services s_;
    std::shared_ptr<MoteurNavigateur> moteur_;
    std::shared_ptr<plateforme::Fenetre> fenetre_;
    RelaisAccueil relais_;
};

}  // namespace sentrelle::navigateur
