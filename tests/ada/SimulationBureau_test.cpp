// The simulated desktop and its script file: screens, scenes, permission, front application, window list,
// and the trace of the application's windows.
#include "plateforme/bureau/SimulationBureau.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/Racine.hpp"

namespace sentrelle::plateforme {
namespace {

struct Monde {
    std::shared_ptr<Application> app = Application::creer();
    std::shared_ptr<CaptureEcran> capture = std::make_shared<CaptureEcran>(
        [this] {
            std::vector<EcranCapturable> e;
            for (const auto& x : app->ecrans()) e.push_back({x.numero, x.cadre.largeur, x.cadre.hauteur});
            return e;
        },
        [this] { return app->permissionEcran().preflight(); });
    std::shared_ptr<Bureau> bureau = std::make_shared<Bureau>();
    std::vector<std::string> lignes;
};

const uint8_t* pixel(const Bitmap& b, int x, int y) { return b.ligne(y) + x * 4; }

TEST(CaptureEcran, ScenesEtErreurs) {
    Monde m;
    m.app->definirEcrans({{1, {0, 0, 1000, 500}}, {4, {1000, 0, 200, 100}}}, 1);
    EXPECT_TRUE(m.capture->contenuPartageable().erreur);  // no permission
    m.app->permissionEcran().definirAccordee(true);
    auto c = m.capture->contenuPartageable();
    ASSERT_FALSE(c.erreur);
    EXPECT_EQ(c.ecrans, (std::vector<EcranCapturable>{{1, 1000, 500}, {4, 200, 100}}));
    Scene s;
    s.r = 10;
    s.rectangles.push_back({{500, 250, 100, 50}, 200, 0, 0});
    m.capture->definirScene(1, s);
    // Drawn at the requested size: the rectangle scaled with the display.
    auto i = m.capture->capturer(1, 500, 250);
    ASSERT_TRUE(i.image);
    EXPECT_EQ(pixel(*i.image, 0, 0)[0], 10);
    EXPECT_EQ(pixel(*i.image, 250, 125)[0], 200);
    EXPECT_EQ(pixel(*i.image, 299, 149)[0], 200);
    EXPECT_EQ(pixel(*i.image, 300, 150)[0], 10);
    s.erreur = "écran en veille";
    m.capture->definirScene(4, s);
    EXPECT_EQ(m.capture->capturer(4, 200, 100).erreur, "écran en veille");
    EXPECT_FALSE(m.capture->capturer(9, 200, 100).image);
    m.capture->definirErreurContenu("aucun contenu");
    EXPECT_EQ(m.capture->contenuPartageable().erreur, "aucun contenu");
}

TEST(SimulationBureau, ScriptEtTrace) {
    Monde m;
    tests::RacineTemporaire racine;
    const std::string fichier = racine.sous("/simulation-bureau.json");
    SimulationBureau sim(fichier, m.app, m.capture, m.bureau, [&](const std::string& l) { m.lignes.push_back(l); });
    EXPECT_FALSE(sim.relire());  // no file yet: nothing
    std::ofstream(fichier) << R"({"ecrans":[{"numero":3,"cadre":[0,0,800,600]},{"numero":5,"cadre":[800,0,640,480]}],
        "principal":5, "autorisationEcran":true, "accessibilite":true,
        "scenes":{"3":{"fond":[1,2,3],"rectangles":[{"zone":[0,0,400,300],"couleur":[250,0,0]}]},"5":{"erreur":"noir"}},
        "applicationFrontale":{"pid":42,"identifiant":"com.apple.Safari","nom":"Safari"},
        "fenetres":[{"proprietaire":42,"couche":0,"titre":"Accueil"},{"proprietaire":"x","couche":0.5}]})";
    EXPECT_TRUE(sim.relire());
    EXPECT_FALSE(sim.relire());  // unchanged
    ASSERT_EQ(m.app->ecrans().size(), 2u);
    EXPECT_EQ(m.app->ecranPrincipal()->numero, 5u);
    EXPECT_TRUE(m.app->permissionEcran().preflight());
    EXPECT_TRUE(m.bureau->accessibiliteAccordee());
    EXPECT_EQ(m.bureau->applicationFrontale(), (ApplicationOuverte{42, "com.apple.Safari", "Safari"}));
    EXPECT_EQ(m.bureau->fenetresALEcran(),
              (std::vector<FenetreListee>{{42, 0, "Accueil"}, {std::nullopt, std::nullopt, std::nullopt}}));
    auto i = m.capture->capturer(3, 800, 600);
    ASSERT_TRUE(i.image);
    EXPECT_EQ(pixel(*i.image, 10, 10)[0], 250);
    EXPECT_EQ(pixel(*i.image, 700, 500)[2], 3);
    EXPECT_EQ(m.capture->capturer(5, 640, 480).erreur, "noir");

    // A broken version changes nothing and says so once.
    std::ofstream(fichier) << R"({"ecrans":[{"numero":-1}]})";
    EXPECT_FALSE(sim.relire());
    EXPECT_FALSE(sim.relire());
    EXPECT_EQ(m.app->ecrans().size(), 2u);
    EXPECT_EQ(m.lignes, (std::vector<std::string>{"bureau simulé : script illisible, ignoré"}));

    // The application's windows appearing and leaving.
    m.lignes.clear();
    auto f = m.app->creerFenetre({0, 0, 100, 50}, StyleFenetre::bordureAucune());
    f->niveau = 1000;
    auto e = std::make_shared<Etiquette>("Contenu masqué par Sentrelle");
    f->definirContenu(e);
    f->devant();
    sim.suivreFenetres();
    sim.suivreFenetres();
    f->retirer();
    sim.suivreFenetres();
    EXPECT_EQ(m.lignes, (std::vector<std::string>{
                            "écran simulé : fenêtre affichée, niveau economiseur (0,0 100x50) « Contenu masqué par Sentrelle »",
                            "écran simulé : fenêtre retirée, niveau economiseur (0,0 100x50) « Contenu masqué par Sentrelle »"}));
}

}  // namespace
}  // namespace sentrelle::plateforme
