// The window set and its windows on the headless toolkit and the recording web view: tabs, restore, close,
// the controls' refresh, the block card, find, zoom, PDF names, the address field and the internal pages'
// bridge.
#include "navigateur/Navigateurs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "plateforme/web/VueWebFactice.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using plateforme::PolitiqueActivation;
using plateforme::VueWebFactice;

namespace {

class NavigateursTest : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-fenetres-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        racine = modele;
        app->definirPolitiqueActivation(PolitiqueActivation::accessoire);
        donnees = DonneesNavigateur::creer(racine + "/d", file);
    }
    void TearDown() override {
        set.reset();
        std::filesystem::remove_all(racine);
    }
    Navigateurs& ensemble() {
        if (!set) {
            Navigateurs::Dependances d;
            d.services.application = app;
            d.services.file = file;
            d.services.donnees = donnees.get();
            d.services.demanderSite = [this](const std::string& h) { demandes.push_back(h); };
            d.services.choisirPDF = [this](const std::string& nom, std::function<void(std::optional<std::string>)> fini) {
                nomsPDF.push_back(nom);
                fini(racine + "/" + nom);
            };
            d.moteur.contexte = &contexte;
            d.moteur.motsInterdits = [](const std::string&, const std::vector<std::string>&) { return false; };
            set = Navigateurs::creer(std::move(d));
        }
        return *set;
    }
    VueWebFactice& vue(size_t i) { return *contexte.vues.at(i); }
    // The page commits: the view shows the address and title, and tells the engine.
    void afficher(size_t i, const std::string& url, const std::string& titre = "") {
        vue(i).urlCourante = url;
        vue(i).titreCourant = titre;
        vue(i).delegue()->changement(plateforme::ProprieteVue::url);
        vue(i).delegue()->changement(plateforme::ProprieteVue::titre);
    }

    std::string racine;
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    std::shared_ptr<DonneesNavigateur> donnees;
    plateforme::ContexteWebFactice contexte;
    std::shared_ptr<Navigateurs> set;
    std::vector<std::string> demandes, nomsPDF;
};

TEST_F(NavigateursTest, RestaurationUneFoisPuisAccueil) {
    donnees->sauverOnglets({"https://a.fr/", "https://b.fr/", "https://c.fr/"});
    auto& n = ensemble();
    n.ouvrir(std::nullopt, false);
    ASSERT_EQ(n.fenetres.size(), 3u);
    EXPECT_EQ(app->politiqueActivation(), PolitiqueActivation::reguliere);
    EXPECT_EQ(n.fenetres[0]->fenetre()->onglets().size(), 3u);  // one window holding three tabs
    EXPECT_TRUE(n.fenetres[0]->fenetre()->barreOngletsVisible());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(vue(i).html.empty()) << i;  // no home page
        ASSERT_EQ(vue(i).chargements.size(), 1u);
    }
    EXPECT_EQ(vue(1).chargements[0], "url:https://b.fr/");
    n.ouvrir(std::nullopt, false);
    ASSERT_EQ(n.fenetres.size(), 4u);
    EXPECT_EQ(vue(3).html.size(), 1u);  // the second window: the home page
    EXPECT_EQ(n.fenetres[3]->fenetre()->onglets().size(), 1u);
    EXPECT_TRUE(n.fenetres[3]->fenetre()->barreOngletsVisible());  // even for a single tab
}

TEST_F(NavigateursTest, TuilesSeulesNiRestaurationNiSaisieNiEtoile) {
    donnees->sauverOnglets({"https://a.fr/"});
    auto& n = ensemble();
    n.filtre.navigateurTuilesSeules = true;
    n.filtre.browserHomeTiles.push_back({"D", "https://d.fr"});
    n.ouvrir(std::nullopt, false);
    ASSERT_EQ(n.fenetres.size(), 1u);
    auto& f = *n.fenetres[0];
    EXPECT_EQ(vue(0).html.size(), 1u);
    EXPECT_FALSE(f.adresse->editable);
    EXPECT_EQ(f.adresse->indication, "");
    EXPECT_TRUE(f.boutonFavori->masquee);
    f.afficherHistorique();
    EXPECT_EQ(vue(0).html.size(), 1u);  // no history in this mode
}

TEST_F(NavigateursTest, OngletsFermetureEtReouverture) {
    auto& n = ensemble();
    n.ouvrir(std::string("https://a.fr/"), false);
    n.ouvrir(std::string("https://b.fr/"), false);
    afficher(0, "https://a.fr/");
    afficher(1, "https://b.fr/");
    // No browser window key: a new tab joins the most recently created window.
    n.fenetres[1]->fenetre()->retirer();
    n.fenetres[0]->fenetre()->retirer();
    ASSERT_EQ(n.fenetreActive(), nullptr);
    n.ouvrir(std::string("https://c.fr/"), true);
    afficher(2, "https://c.fr/");
    auto groupe = n.fenetres[1]->fenetre()->onglets();
    ASSERT_EQ(groupe.size(), 2u);
    EXPECT_EQ(groupe[1], n.fenetres[2]->fenetre());
    EXPECT_EQ(n.urlsOnglets(), (std::vector<std::string>{"https://a.fr/", "https://b.fr/", "https://c.fr/"}));
    // Closing a tab (here by the close box of the window its page is drawn in) records it and saves the rest
    // at once.
    vue(1).delegue()->fermetureDemandee();
    EXPECT_EQ(donnees->fermes, (std::vector<std::string>{"https://b.fr/"}));
    EXPECT_EQ(donnees->ongletsSauves(), (std::vector<std::string>{"https://a.fr/", "https://c.fr/"}));
    n.rouvrirOngletFerme();
    EXPECT_EQ(vue(3).chargements.back(), "url:https://b.fr/");
    EXPECT_TRUE(donnees->fermes.empty());
    size_t bips = app->bips();
    n.rouvrirOngletFerme();
    EXPECT_EQ(app->bips(), bips + 1);
    // Closing every window: an empty list and no Dock icon.
    while (!n.fenetres.empty()) n.fenetres.front()->fenetre()->fermer();
    file->executerPret();
    EXPECT_TRUE(donnees->ongletsSauves().empty());
    EXPECT_EQ(app->politiqueActivation(), PolitiqueActivation::accessoire);
}

TEST_F(NavigateursTest, SauvegardeDifferee) {
    auto& n = ensemble();
    n.ouvrir(std::string("https://a.fr/"), false);
    afficher(0, "https://a.fr/");
    n.sauvegarderBientot();
    file->avancer(0.5);
    n.sauvegarderBientot();
    file->avancer(0.9);
    EXPECT_TRUE(donnees->ongletsSauves().empty());
    file->avancer(0.2);
    EXPECT_EQ(donnees->ongletsSauves(), (std::vector<std::string>{"https://a.fr/"}));
}

TEST_F(NavigateursTest, MiseAJourDesControles) {
    auto& n = ensemble();
    n.ouvrir(std::nullopt, false);
    auto& f = *n.fenetres[0];
    EXPECT_EQ(f.fenetre()->titre, "Sentrelle");
    EXPECT_FALSE(f.boutonFavori->actif);  // home page: internal
    donnees->favoris = {{"A", "https://a.fr/page"}};
    afficher(0, "https://a.fr/page", "Page A");
    EXPECT_EQ(f.fenetre()->titre, "Page A");
    EXPECT_EQ(f.boutonFavori->image->nom, "star.fill");
    EXPECT_EQ(f.boutonFavori->image->teinte, "jaune");
    EXPECT_TRUE(f.boutonFavori->actif);
    EXPECT_EQ(f.adresse->texte, "a.fr");
    afficher(0, "https://a.fr/page?x", "");
    EXPECT_EQ(f.boutonFavori->image->nom, "star");  // exact comparison only
    EXPECT_EQ(f.fenetre()->titre, "Sentrelle");
    vue(0).enChargement = true;
    f.mettreAJour();
    EXPECT_EQ(f.recharger->image->nom, "xmark");
    EXPECT_FALSE(f.progression->masquee);
    f.actionRecharger();
    EXPECT_EQ(vue(0).arrets, 1);
    EXPECT_TRUE(f.bandeau->masquee);
    EXPECT_FALSE(f.sousBandeau);
    EXPECT_EQ(f.page->cadre, (plateforme::Rect{0, 0, 1200, 820}));
    // No analysis can be prepared here: the banner says so, and the page moves down under it.
    file->executerPret();
    EXPECT_FALSE(f.bandeau->masquee);
    EXPECT_EQ(f.bandeau->texte, "Analyse des images indisponible : les images restent masquées.");
    EXPECT_TRUE(f.sousBandeau);
    EXPECT_EQ(f.bandeau->cadre.maxY(), 820 - 4);
    EXPECT_EQ(f.page->cadre.maxY(), f.bandeau->cadre.minY() - 4);
    EXPECT_EQ(f.page->cadre.minY(), 0);
    // Toggling the star: a web page is added, anything else beeps.
    f.basculerFavori();
    EXPECT_EQ(donnees->favoris.back().url, "https://a.fr/page?x");
    EXPECT_EQ(donnees->favoris.back().titre, "a.fr");  // the store names an untitled page by its host
    afficher(0, "about:blank");
    size_t bips = app->bips();
    f.basculerFavori();
    EXPECT_EQ(app->bips(), bips + 1);
}

TEST_F(NavigateursTest, ActionsDuMenuParLaChaineDesRepondeurs) {
    auto& n = ensemble();
    n.ouvrir(std::string("https://a.fr/"), false);
    n.ouvrir(std::string("https://b.fr/"), true);
    afficher(1, "https://b.fr/", "B / C");
    EXPECT_TRUE(app->envoyerAction("zoomPlus:", nullptr));
    EXPECT_TRUE(app->envoyerAction("zoomPlus:", nullptr));
    EXPECT_DOUBLE_EQ(vue(1).zoomCourant, 1.2);
    EXPECT_DOUBLE_EQ(vue(0).zoomCourant, 1.0);  // only the key window
    EXPECT_DOUBLE_EQ(donnees->zoom(std::string("https://b.fr/x")), 1.2);
    EXPECT_TRUE(app->envoyerAction("zoomReel:", nullptr));
    EXPECT_EQ(donnees->zooms.count("b.fr"), 0u);
    EXPECT_TRUE(app->envoyerAction("exporterPDF:", nullptr));
    EXPECT_EQ(nomsPDF, (std::vector<std::string>{"B - C.pdf"}));
    EXPECT_EQ(vue(1).fichiersPDF.size(), 1u);  // the key window's page is the one printed
    EXPECT_TRUE(vue(0).fichiersPDF.empty());
    EXPECT_TRUE(app->envoyerAction("imprimerPage:", nullptr));
    EXPECT_EQ(vue(1).impressions, 1);
    EXPECT_EQ(vue(0).impressions, 0);
    EXPECT_TRUE(app->envoyerAction("goBack:", nullptr));
    EXPECT_EQ(vue(1).reculs, 1);
    EXPECT_TRUE(app->envoyerAction("afficherHistorique:", nullptr));
    EXPECT_EQ(vue(1).html.size(), 1u);
    auto menu = vue(1).delegue()->menuContextuel({"WKMenuItemIdentifierCopyLink", "WKMenuItemIdentifierCopyImage",
                                                  "WKMenuItemIdentifierShareMenu", "WKMenuItemIdentifierDownloadImage"});
    EXPECT_EQ(menu, (std::vector<std::string>{"WKMenuItemIdentifierCopyLink", "WKMenuItemIdentifierDownloadImage"}));
    EXPECT_TRUE(app->envoyerAction("toggleTabOverview:", nullptr));
    EXPECT_TRUE(n.fenetres[0]->fenetre()->apercuOngletsVisible());  // the tab group's overview
    EXPECT_TRUE(app->envoyerAction("focaliserAdresse:", nullptr));
    EXPECT_TRUE(n.fenetres[1]->adresse->enEdition());
    EXPECT_EQ(n.fenetres[1]->adresse->texte, "https://b.fr/");
    EXPECT_TRUE(app->envoyerAction("performClose:", nullptr));
    EXPECT_EQ(n.fenetres.size(), 1u);
}

// The edit menu: the focused address field answers it; once the page has the focus, the web view does.
TEST_F(NavigateursTest, EditionDansLeChampPuisDansLaPage) {
    auto& n = ensemble();
    n.ouvrir(std::string("https://a.fr/x"), false);
    afficher(0, "https://a.fr/x");
    auto& f = *n.fenetres[0];
    using plateforme::CommandeEdition;
    f.activerAdresse();
    EXPECT_TRUE(app->envoyerAction("copy:", nullptr));
    EXPECT_EQ(app->pressePapiers, "https://a.fr/x");
    EXPECT_TRUE(app->envoyerAction("cut:", nullptr));
    EXPECT_EQ(f.adresse->texte, "");
    EXPECT_TRUE(app->envoyerAction("undo:", nullptr));
    EXPECT_EQ(f.adresse->texte, "https://a.fr/x");
    EXPECT_TRUE(app->envoyerAction("redo:", nullptr));
    EXPECT_EQ(f.adresse->texte, "");
    EXPECT_TRUE(app->envoyerAction("paste:", nullptr));
    EXPECT_EQ(f.adresse->texte, "https://a.fr/x");
    EXPECT_TRUE(vue(0).commandesEdition.empty());
    f.fenetre()->rendrePremierRepondeur(f.page);
    for (auto a : {"undo:", "redo:", "cut:", "copy:", "paste:", "selectAll:"}) EXPECT_TRUE(app->envoyerAction(a, nullptr)) << a;
    EXPECT_EQ(vue(0).commandesEdition,
              (std::vector<CommandeEdition>{CommandeEdition::annuler, CommandeEdition::retablir, CommandeEdition::couper,
                                            CommandeEdition::copier, CommandeEdition::coller,
                                            CommandeEdition::toutSelectionner}));
    EXPECT_EQ(app->pressePapiers, "https://a.fr/x");  // the page's copy is the engine's, not the field's
}

TEST(ReglesFenetre, PasDeZoom) {
    struct Cas {
        double depart, pas, attendu;
    } cas[] = {{1.0, 0.1, 1.1}, {1.1, 0.1, 1.2}, {1.2, 0.1, 1.3}, {2.95, 0.1, 3.0}, {3.0, 0.1, 3.0},
               {0.55, -0.1, 0.5}, {0.5, -0.1, 0.5}, {1.3, 0, 1.0}, {0.7, -0.1, 0.6}};
    for (const auto& c : cas) EXPECT_EQ(zoomApresPas(c.depart, c.pas), c.attendu) << c.depart << " " << c.pas;
    double z = 1.0;
    for (int i = 0; i < 3; ++i) z = zoomApresPas(z, 0.1);
    EXPECT_EQ(z, 1.3);
}

TEST(ReglesFenetre, NomsPDF) {
    struct Cas {
        std::string titre, attendu;
    } cas[] = {
        {"", "Page.pdf"},
        {"a/b", "a-b.pdf"},
        {"../../etc/passwd", "..-..-etc-passwd.pdf"},
        {"x\\y:z", "x-y-z.pdf"},
        {std::string("a\0b\nc", 5), "a b c.pdf"},
        {"..", "Page.pdf"},
        {std::string(79, 'a') + "é" + "zz", std::string(79, 'a') + "é.pdf"},  // cut on a character
    };
    for (const auto& c : cas) EXPECT_EQ(nomPDF(c.titre), c.attendu) << c.titre;
}

TEST_F(NavigateursTest, CarteDeBlocage) {
    auto& n = ensemble();
    n.ouvrir(std::nullopt, false);
    auto& f = *n.fenetres[0];
    EXPECT_TRUE(f.carte->masquee);
    EXPECT_EQ(f.carte->cadre, (plateforme::Rect{0, 0, 1200, 820}));  // over the whole content
    EXPECT_EQ(f.fenetre()->contenu()->enfants().back(), f.carte);   // in front of everything
    f.afficherSiteFiltre("www.bloque.fr", false);
    EXPECT_FALSE(f.carte->masquee);
    EXPECT_EQ(f.carte->titre->texte, "Site bloqué par ton filtre");
    EXPECT_EQ(f.carte->texte->texte,
              "« bloque.fr » est bloqué par la protection de ce Mac. S'il t'est utile, demande l'accès : le support "
              "vérifie et te répond.");
    // The card swallows what was meant for the page: nothing under it takes a click, the page view is insensitive.
    EXPECT_FALSE(vue(0).sensible());
    vue(0).historiqueArriere = true;
    f.mettreAJour();
    auto pageVue = std::make_shared<plateforme::Bouton>("Sous la carte");
    f.page->ajouter(pageVue);
    int clics = 0;
    pageVue->action = [&] { ++clics; };
    EXPECT_FALSE(pageVue->cliquer());
    f.recherchePage->masquee = false;
    EXPECT_FALSE(f.recherchePage->fermerBouton->cliquer());
    f.recherchePage->masquee = true;
    EXPECT_TRUE(f.navigation->choisir(0));  // the toolbar is not under the card
    EXPECT_TRUE(f.carte->masquee);
    EXPECT_TRUE(vue(0).sensible());
    EXPECT_TRUE(pageVue->cliquer());
    EXPECT_EQ(clics, 1);
    f.afficherSiteFiltre("www.bloque.fr", false);
    EXPECT_FALSE(f.carte->boutonDemande->masquee);
    EXPECT_TRUE(f.carte->boutonRecherche->masquee);
    f.carte->boutonDemande->cliquer();
    EXPECT_EQ(demandes, (std::vector<std::string>{"bloque.fr"}));
    EXPECT_TRUE(f.carte->masquee);
    EXPECT_TRUE(vue(0).sensible());
    f.afficherSiteFiltre("www.perdu.fr", true);
    EXPECT_EQ(f.carte->titre->texte, "Site introuvable ou bloqué");
    EXPECT_EQ(f.carte->texte->texte,
              "« perdu.fr » ne répond pas : l'adresse est peut-être mal écrite, ou le site est bloqué par la protection "
              "de ce Mac. S'il t'est utile, demande l'accès : le support vérifie et te répond.");
    EXPECT_EQ(f.carte->hoteDemande, "perdu.fr");
    // A blocked search: "Nouvelle recherche" puts the text back in the field, all selected.
    f.afficherBlocage("Recherche bloquée", "…", std::string("mot refusé"));
    EXPECT_TRUE(f.carte->boutonDemande->masquee);
    EXPECT_FALSE(f.carte->boutonRecherche->masquee);
    f.carte->boutonRecherche->cliquer();
    EXPECT_TRUE(f.carte->masquee);
    EXPECT_TRUE(f.adresse->enEdition());
    EXPECT_EQ(f.adresse->texte, "mot refusé");
    EXPECT_TRUE(f.adresse->toutSelectionne);
    EXPECT_FALSE(f.rechercheAReprendre);
    // Without a search text, the last typed text is offered.
    f.ouvrirSaisie("  autre texte ");
    EXPECT_EQ(f.derniereSaisie, "autre texte");
    f.afficherBlocage("Bloqué", "…", std::nullopt);
    EXPECT_EQ(f.rechercheAReprendre, "autre texte");
    EXPECT_FALSE(vue(0).sensible());
    f.carte->boutonRetour->cliquer();
    EXPECT_TRUE(f.carte->masquee);
    EXPECT_TRUE(vue(0).sensible());
}

TEST_F(NavigateursTest, RechercheDansLaPage) {
    auto& n = ensemble();
    n.ouvrir(std::nullopt, false);
    auto& f = *n.fenetres[0];
    size_t bips = app->bips();
    f.rechercherDansPage();  // internal page
    EXPECT_EQ(app->bips(), bips + 1);
    EXPECT_TRUE(f.recherchePage->masquee);
    afficher(0, "https://a.fr/");
    f.rechercherDansPage();
    EXPECT_FALSE(f.recherchePage->masquee);
    EXPECT_TRUE(f.recherchePage->champ->enEdition());
    f.recherchePage->champ->taper("absent");
    EXPECT_EQ(f.recherchePage->resultat->texte, "Aucun résultat");
    vue(0).rechercheTrouve = true;
    f.recherchePage->champ->taper("x");
    EXPECT_EQ(f.recherchePage->resultat->texte, "");
    EXPECT_EQ(vue(0).recherches.size(), 2u);
    // Return searches forwards, Shift+Return backwards.
    EXPECT_TRUE(app->appuyerEntree());
    EXPECT_TRUE(app->appuyerRaccourci(plateforme::Raccourci{"\r", false, true}));
    EXPECT_EQ(vue(0).recherchesArriere, (std::vector<bool>{false, false, false, true}));
    // Only the latest search's answer shows, whatever order the answers come in.
    vue(0).differerRecherches = true;
    f.recherchePage->champ->taper("y");
    f.recherchePage->champ->taper("z");
    ASSERT_EQ(vue(0).reponsesRecherche.size(), 2u);
    vue(0).reponsesRecherche[1](true);
    vue(0).reponsesRecherche[0](false);
    EXPECT_EQ(f.recherchePage->resultat->texte, "");
    f.recherchePage->champ->taper("w");
    vue(0).reponsesRecherche[2](false);
    EXPECT_EQ(f.recherchePage->resultat->texte, "Aucun résultat");
    // The bar's frame: 8 points under the content's top, 16 points in from its trailing edge.
    EXPECT_EQ(f.recherchePage->cadre.maxY(), 820 - 8);
    EXPECT_EQ(f.recherchePage->cadre.maxX(), 1200 - 16);
    EXPECT_EQ(f.progression->cadre, (plateforme::Rect{0, 817, 1200, 3}));
    f.recherchePage->champ->commande("cancelOperation:");
    EXPECT_TRUE(f.recherchePage->masquee);
    EXPECT_EQ(f.fenetre()->premierRepondeur(), f.page);
    f.recherchePage->champ->taper("v");  // an answer after closing shows nothing
    f.recherchePage->fermer();
    vue(0).reponsesRecherche.back()(false);
    EXPECT_EQ(f.recherchePage->resultat->texte, "");
}

TEST_F(NavigateursTest, ChampAdresseEtSuggestions) {
    donnees->favoris = {{"Chats", "https://chats.fr/"}};
    donnees->noterVisite("Chatons", "https://chatons.fr/");
    donnees->noterVisite("Chaton bleu", "https://bleu.chatons.fr/");
    auto& n = ensemble();
    n.ouvrir(std::string("https://a.fr/x"), false);
    afficher(0, "https://a.fr/x");
    auto& f = *n.fenetres[0];
    EXPECT_EQ(f.adresse->texte, "a.fr");
    f.activerAdresse();
    EXPECT_EQ(f.adresse->texte, "https://a.fr/x");  // the full address, all selected
    EXPECT_TRUE(f.adresse->toutSelectionne);
    EXPECT_FALSE(f.adresse->commande("moveDown:"));  // no panel: left to the field
    f.adresse->taper("chat");
    ASSERT_TRUE(f.suggestions->visible());
    size_t n3 = f.suggestions->lignes().size();
    ASSERT_EQ(n3, 3u);
    // Under the field, in screen coordinates: its left edge, 4 points under its bottom, as wide as the field.
    plateforme::Rect w = f.fenetre()->cadre();
    plateforme::Rect champ{w.x + f.adresse->cadre.x, w.y + f.adresse->cadre.y, f.adresse->cadre.largeur,
                           f.adresse->cadre.hauteur};
    EXPECT_EQ(champ.largeur, 720);
    EXPECT_EQ(champ.x, w.x + (1200 - 720) / 2);  // the toolbar's centred item
    EXPECT_GT(champ.minY(), w.y + 820 - 1);      // above the content
    auto panneau = f.suggestions->panneau()->cadre();
    EXPECT_EQ(panneau, (plateforme::Rect{champ.x, champ.y - (30 * 3 + 12) - 4, 720, 30 * 3 + 12}));
    EXPECT_EQ(f.suggestions->panneau()->fenetreParente(), f.fenetre());
    // Rows: the stack's width minus 12; titles in two styles.
    auto& premiere = *f.suggestions->lignes()[0].vue;
    EXPECT_EQ(premiere.disposition.largeur, 720 - 12);
    EXPECT_EQ(premiere.titre, "");
    EXPECT_EQ(premiere.titreEnrichi, (plateforme::TexteEnrichi{
                                         {"  Chats", plateforme::Couleur::etiquette(), plateforme::Police::systeme(13)},
                                         {"  —  chats.fr", plateforme::Couleur::etiquetteSecondaire(),
                                          plateforme::Police::systeme(12)}}));
    EXPECT_TRUE(f.adresse->commande("moveUp:"));
    EXPECT_EQ(f.suggestions->indice(), 2u);  // Up selects the last
    EXPECT_TRUE(f.adresse->commande("moveDown:"));
    EXPECT_EQ(f.suggestions->indice(), 0u);  // wraps to the first
    std::string choisie = f.suggestions->lignes()[0].url;
    EXPECT_TRUE(f.adresse->entree());
    EXPECT_FALSE(f.suggestions->visible());
    EXPECT_EQ(vue(0).chargements.back(), "url:" + choisie);
    EXPECT_EQ(f.fenetre()->premierRepondeur(), f.page);
    EXPECT_EQ(f.adresse->texte, "a.fr");  // editing ended: the host again
    // Escape: first hides the panel, then leaves the field.
    f.activerAdresse();
    f.adresse->taper("chat");
    EXPECT_TRUE(f.adresse->commande("cancelOperation:"));
    EXPECT_FALSE(f.suggestions->visible());
    EXPECT_TRUE(f.adresse->enEdition());
    EXPECT_TRUE(f.adresse->commande("cancelOperation:"));
    EXPECT_FALSE(f.adresse->enEdition());
    // A click into the field at rest selects the whole full address; a second click places the caret.
    f.fenetre()->rendrePremierRepondeur(f.page);
    EXPECT_EQ(f.adresse->texte, "a.fr");
    EXPECT_TRUE(f.adresse->cliquer());
    EXPECT_TRUE(f.adresse->enEdition());
    EXPECT_EQ(f.adresse->texte, "https://a.fr/x");
    EXPECT_TRUE(f.adresse->toutSelectionne);
    file->executerPret();
    EXPECT_TRUE(f.adresse->toutSelectionne);
    EXPECT_TRUE(f.adresse->cliquer());
    EXPECT_FALSE(f.adresse->toutSelectionne);
    // Focus by the keyboard: once the main queue has passed, a click places the caret.
    f.fenetre()->rendrePremierRepondeur(f.page);
    f.activerAdresse();
    file->executerPret();
    EXPECT_TRUE(f.adresse->toutSelectionne);
    EXPECT_TRUE(f.adresse->cliquer());
    EXPECT_FALSE(f.adresse->toutSelectionne);
    // Blanks only: no panel, and Enter opens nothing.
    f.activerAdresse();
    f.adresse->taper("   ");
    EXPECT_FALSE(f.suggestions->visible());
    size_t avant = vue(0).chargements.size();
    f.adresse->entree();
    EXPECT_EQ(vue(0).chargements.size(), avant);
}

TEST(ReglesFenetre, GeometrieDuPanneau) {
    plateforme::Rect champ{100, 700, 300, 28};
    auto c = cadrePanneau(champ, 6);
    EXPECT_EQ(c.hauteur, 192);
    EXPECT_EQ(c.largeur, 360);
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.y, 700 - 192 - 4);
    EXPECT_EQ(cadrePanneau({0, 0, 500, 28}, 1).largeur, 500);
}

TEST_F(NavigateursTest, PontDesPagesInternes) {
    donnees->favoris = {{"A", "https://a.fr/"}, {"B", "https://b.fr/"}};
    auto& n = ensemble();
    n.ouvrir(std::nullopt, false);
    auto jeton = [&] {
        std::smatch m;
        const std::string& h = vue(0).html.back();
        EXPECT_TRUE(std::regex_search(h, m, std::regex("sntrJeton=\"([0-9a-f]+)\"")));
        return m.size() > 1 ? m[1].str() : std::string();
    };
    auto poster = [&](const std::string& j, const Json& corps) {
        vue(0).delegue()->message("sntraccueil", ecrireJSON(Json{{"jeton", j}, {"corps", corps}}), {});
    };
    std::string j1 = jeton();
    poster("0000", Json{{"action", "oublierFavori"}, {"url", "https://a.fr/"}});
    EXPECT_EQ(donnees->favoris.size(), 2u);
    poster(j1, Json{{"action", "oublierFavori"}, {"url", "https://a.fr/"}});
    EXPECT_EQ(donnees->favoris.size(), 1u);
    EXPECT_EQ(vue(0).html.size(), 2u);  // the home page drawn again, with a new secret
    EXPECT_NE(jeton(), j1);
    poster(j1, Json{{"action", "oublierFavori"}, {"url", "https://b.fr/"}});  // an old load's secret
    EXPECT_EQ(donnees->favoris.size(), 1u);
    // A web page never reaches the bridge, even with the right secret.
    std::string j2 = jeton();
    afficher(0, "https://site.fr/");
    poster(j2, Json{{"action", "oublierFavori"}, {"url", "https://b.fr/"}});
    EXPECT_EQ(donnees->favoris.size(), 1u);
}

}  // namespace
