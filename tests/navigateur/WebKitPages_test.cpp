// A browser window on the real web view: the home page shows a favourite titled with markup as text and its
// remove mark posts the exact address through the bridge; the history page's filter and two-click clear; a
// page exported as PDF.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "navigateur/FenetreNavigateur.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 20) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

class WebKitPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sites = new tests::SitesLocaux();
        tests::PageLocale p;
        p.corps = "<!doctype html><title>Imprimable</title><h1>Bonjour</h1>";
        sites->servir("page.test", "/", p);
        // Everything goes through the sites' proxy: the tiles' icons never leave the machine.
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"page.test"})).release();
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
    }
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-pages-web-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        donnees = DonneesNavigateur::creer(dossier + "/d", plateforme::filePrincipale());
    }
    void TearDown() override {
        fenetre.reset();
        std::filesystem::remove_all(dossier);
    }
    void creer() {
        FenetreNavigateur::Services s;
        s.application = app;
        s.file = plateforme::filePrincipale();
        s.donnees = donnees.get();
        s.choisirPDF = [this](const std::string& nom, std::function<void(std::optional<std::string>)> fini) {
            fini(dossier + "/" + nom);
        };
        MoteurNavigateur::Dependances d;
        d.contexte = contexte;
        d.motsInterdits = [](const std::string&, const std::vector<std::string>&) { return false; };
        fenetre = FenetreNavigateur::creer({}, s, std::move(d));
    }
    plateforme::VueWeb& vue() { return *fenetre->moteur()->vue(); }
    // Runs a script that writes its answer into the page title behind a marker of its own, and returns the answer
    // once the view reports that title.
    std::string demander(const std::string& expression) {
        std::string marque = "#" + std::to_string(++demandes) + "#";
        vue().evaluerScript("document.title = '" + marque + "' + String(" + expression + ");", {});
        EXPECT_TRUE(attendre([&] { return vue().titre().rfind(marque, 0) == 0; })) << expression;
        std::string t = vue().titre();
        return t.rfind(marque, 0) == 0 ? t.substr(marque.size()) : t;
    }
    int demandes = 0;
    // Runs a script whose effects the test waits for itself (a click that reloads the page).
    void executer(const std::string& js) {
        bool fini = false;
        vue().evaluerScript(js, [&](bool) { fini = true; });
        EXPECT_TRUE(attendre([&] { return fini; })) << js;
    }

    static tests::SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::string dossier;
    std::shared_ptr<DonneesNavigateur> donnees;
    std::shared_ptr<FenetreNavigateur> fenetre;
};
tests::SitesLocaux* WebKitPages::sites = nullptr;
plateforme::ContexteWeb* WebKitPages::contexte = nullptr;

TEST_F(WebKitPages, FavoriBaliseEnTexteEtRetraitParLePont) {
    donnees->favoris = {{"<b>gras</b><img src=x onerror=alert(1)>", "https://fav.test/?a='1'&b=2"},
                        {"Autre", "https://autre.test/"}};
    creer();
    fenetre->actionAccueil();
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Accueil" && !vue().chargement(); }));
    EXPECT_EQ(demander("document.querySelector('h2 + .grille .nom').textContent"),
              "<b>gras</b><img src=x onerror=alert(1)>");
    EXPECT_EQ(demander("document.querySelectorAll('.grille .nom b, .grille .nom img').length"), "0");
    // The remove mark posts the exact address; the tile's link is not followed.
    demander("'avant'");  // the title changes: the page's reload shows when it is "Accueil" again
    executer("document.querySelector('.x').click()");
    ASSERT_TRUE(attendre([&] { return donnees->favoris.size() == 1; }));
    EXPECT_EQ(donnees->favoris[0].url, "https://autre.test/");
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Accueil" && !vue().chargement(); }));
    EXPECT_EQ(demander("document.querySelectorAll('.x').length"), "1");
    EXPECT_TRUE(fenetre->estPageInterne());
    // A message with no secret, as a site would post it, changes nothing: the page's next message, which the
    // window handles after it, finds the favourite still there.
    donnees->favoris.push_back({"Suivant", "https://suivant.test/"});
    executer("window.webkit.messageHandlers.sntraccueil.postMessage({action:'oublierFavori',url:'https://autre.test/'}); "
             "sntrEnvoyer({action:'oublierFavori',url:'https://suivant.test/'})");
    ASSERT_TRUE(attendre([&] { return donnees->favoris.size() == 1 && donnees->favoris[0].url != "https://suivant.test/"; }));
    EXPECT_EQ(donnees->favoris[0].url, "https://autre.test/");
}

// Internal pages are loaded as text and never enter the view's back and forward list: Back and Forward never
// bring one back, so none can come back with an earlier load's secret.
TEST_F(WebKitPages, UnePageInterneNeRevientPasParPrecedente) {
    creer();
    fenetre->actionAccueil();
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Accueil" && !vue().chargement(); }));
    fenetre->afficherHistorique();
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Historique" && !vue().chargement(); }));
    EXPECT_FALSE(vue().peutReculer());
    fenetre->moteur()->charger("https://page.test/");
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Imprimable" && !vue().chargement(); }));
    EXPECT_FALSE(vue().peutReculer());
    fenetre->moteur()->charger("https://page.test/?suite");
    ASSERT_TRUE(attendre([&] { return vue().url() == "https://page.test/?suite" && !vue().chargement(); }));
    EXPECT_TRUE(vue().peutReculer());
    vue().reculer();
    ASSERT_TRUE(attendre([&] { return vue().url() == "https://page.test/" && !vue().chargement(); }));
    EXPECT_FALSE(vue().peutReculer());
    EXPECT_FALSE(fenetre->estPageInterne());
}

TEST_F(WebKitPages, HistoriqueFiltreEtEffacementEnDeuxClics) {
    donnees->noterVisite("Chats mignons", "https://chats.test/");
    donnees->noterVisite("Recettes", "https://cuisine.test/");
    creer();
    fenetre->afficherHistorique();
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Historique" && !vue().chargement(); }));
    auto visibles = "[...document.querySelectorAll('.l')].filter(l => l.style.display !== 'none').length";
    EXPECT_EQ(demander(visibles), "2");
    demander("(() => { const f = document.getElementById('f'); f.value = 'CHATS'; "
             "f.dispatchEvent(new Event('input')); return 'ok'; })()");
    EXPECT_EQ(demander(visibles), "1");
    EXPECT_EQ(demander("(document.getElementById('e').click(), document.getElementById('e').textContent)"),
              "Confirmer : tout effacer");
    EXPECT_EQ(donnees->historique.size(), 2u);
    demander("'avant'");
    executer("document.getElementById('e').click()");
    ASSERT_TRUE(attendre([&] { return donnees->historique.empty(); }));
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Historique" && !vue().chargement(); }));
    EXPECT_EQ(demander("document.querySelector('.vide').textContent"), "Aucune page visitée pour l'instant.");
}

TEST_F(WebKitPages, ExportPDF) {
    creer();
    fenetre->moteur()->charger("https://page.test/");
    ASSERT_TRUE(attendre([&] { return vue().titre() == "Imprimable" && !vue().chargement(); }));
    fenetre->executerAction("exporterPDF:", nullptr);
    std::string chemin = dossier + "/Imprimable.pdf";
    ASSERT_TRUE(attendre([&] {
        auto t = plateforme::lireFichier(chemin);
        return t && t->size() > 100;
    }));
    EXPECT_EQ(plateforme::lireFichier(chemin)->substr(0, 4), "%PDF");
    // The drawn page takes no event while the block card covers it.
    fenetre->afficherSiteFiltre("www.bloque.test", false);
    EXPECT_FALSE(vue().sensible());
    EXPECT_TRUE(fenetre->carte->boutonRetour->cliquer());
    EXPECT_TRUE(vue().sensible());
}

}  // namespace
