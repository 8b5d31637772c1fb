// The page windows the engine draws follow their toolkit windows, under the private X server: a page never
// shows over the lock screen, nor while its window is ordered out, miniaturised or the application hidden.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/EcranVerrou.hpp"
#include "agent/NavigateursApplication.hpp"
#include "agent/Remplacants.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::plateforme;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 20) {
    return attendreAvecBoucle(condition, secondes);
}

// The engine's top-level windows with that title: how many exist, and how many are mapped.
struct Fenetres {
    size_t existantes = 0, montrees = 0;
};
Fenetres fenetresTitrees(const std::string& titre) {
    Fenetres r;
    GList* liste = gtk_window_list_toplevels();
    for (GList* l = liste; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (!t || titre != t) continue;
        ++r.existantes;
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) ++r.montrees;
    }
    g_list_free(liste);
    return r;
}
bool pageMontree(const std::string& titre) {
    // Let the toolkit run first, so that a window about to be mapped or unmapped is.
    attendre([] { return false; }, 0.05);
    auto f = fenetresTitrees(titre);
    EXPECT_EQ(f.existantes, 1u) << titre;
    return f.montrees == 1;
}

struct Titre : DelegueVue {
    int terminees = 0;
    void terminee() override { ++terminees; }
};

}  // namespace

TEST(WebKitVerrou, LaFenetreDeLaPageSuitSaFenetre) {
    auto ctx = creerContexteWebEssai({});
    auto vue = ctx->creerVue();
    Titre d;
    vue->definirDelegue(&d);
    vue->chargerHTML("<!doctype html><title>Page suivie</title><p>texte</p>");
    ASSERT_TRUE(attendre([&] { return d.terminees >= 1 && fenetresTitrees("Page suivie").existantes == 1; }));
    ASSERT_TRUE(pageMontree("Page suivie"));  // a view that follows no window is shown as before

    auto app = Application::creer();
    app->activer();
    StyleFenetre style;
    style.miniaturisable = style.redimensionnable = true;
    auto fenetre = app->creerFenetre({0, 0, 1200, 820}, style);
    vue->suivreFenetre(fenetre);
    EXPECT_FALSE(pageMontree("Page suivie"));  // its window is not shown yet
    fenetre->rendreCleEtDevant();
    EXPECT_TRUE(pageMontree("Page suivie"));

    // The lock screen covers the screens: the page goes, and comes back when the lock goes.
    auto file = std::make_shared<FileManuelle>();
    agent::EcranVerrou verrou(app, file);
    verrou.afficher("limite", 61, 60, std::nullopt);
    ASSERT_TRUE(verrou.estAffiche());
    EXPECT_FALSE(pageMontree("Page suivie"));
    verrou.maintenirDevant();  // the keep-in-front tick shows nothing of the page
    fenetre->devant();         // nor does the window coming forward under the lock
    EXPECT_FALSE(pageMontree("Page suivie"));
    verrou.masquer();
    EXPECT_TRUE(pageMontree("Page suivie"));

    // A shielding-level window that covers no whole screen hides nothing.
    auto bandeau = app->creerFenetre({0, 0, 400, 100}, StyleFenetre::bordureAucune());
    bandeau->niveau = NiveauFenetre::protection;
    bandeau->devantMalgreTout();
    EXPECT_TRUE(pageMontree("Page suivie"));
    bandeau->retirer();

    // "hide:", then the application active again.
    ASSERT_TRUE(app->envoyerAction("hide:", nullptr));
    EXPECT_FALSE(pageMontree("Page suivie"));
    app->activer();
    EXPECT_TRUE(pageMontree("Page suivie"));

    // "performMiniaturize:" on the key window, then the window brought back.
    ASSERT_TRUE(app->envoyerAction("performMiniaturize:", nullptr));
    EXPECT_FALSE(pageMontree("Page suivie"));
    fenetre->rendreCleEtDevant();
    EXPECT_TRUE(pageMontree("Page suivie"));

    // Closed, then gone: hidden.
    fenetre->fermer();
    EXPECT_FALSE(pageMontree("Page suivie"));
    fenetre->devant();
    EXPECT_TRUE(pageMontree("Page suivie"));
    fenetre.reset();
    EXPECT_FALSE(pageMontree("Page suivie"));
}

// The browser's own windows: the tab's page window is unmapped while the lock screen shows.
TEST(WebKitVerrou, LeVerrouCouvreLesPagesDuNavigateur) {
    tests::SitesLocaux sites;
    sites.servir("verrou.test", "/", tests::pageHTML("<!doctype html><title>Page du navigateur</title><p>texte</p>"));
    char modele[] = "/tmp/sentrelle-verrou-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    auto app = Application::creer();
    auto file = std::make_shared<FileManuelle>();
    agent::NavigateursApplication::Reglage r;
    r.application = app;
    r.file = file;
    r.demandesSite = std::make_shared<agent::DemandesSiteInactives>();
    r.creerContexte = [&] { return creerContexteWebEssai(sites.optionsContexte({"verrou.test"})); };
    r.creerDonnees = [&] { return navigateur::DonneesNavigateur::creer(std::string(modele) + "/d", file); };
    {
        agent::NavigateursApplication port(r);
        agent::Filtre f;
        f.navigateurTuilesSeules = false;
        f.nsfwDetectionEnabled = false;
        port.definirFiltre(f);
        port.ouvrir(std::string("https://verrou.test/"), false);
        ASSERT_TRUE(attendre([&] {
            file->executerPret();
            return fenetresTitrees("Page du navigateur").montrees == 1;
        }));
        agent::EcranVerrou verrou(app, file);
        verrou.afficher("coucher", 0, std::nullopt, std::string("07:00"));
        EXPECT_FALSE(pageMontree("Page du navigateur"));
        verrou.masquer();
        EXPECT_TRUE(pageMontree("Page du navigateur"));
    }
    std::filesystem::remove_all(modele);
}
