// The toolkit's save panel as a sheet on a window, answered by a person's gestures: the proposed name in
// its folder, a typed name or a full path, the allowed type's extension added, names that cannot name a
// file refused with the panel left open, one sheet per window, and a cancel.
#include "plateforme/interface/InterfacePanneaux.hpp"

#include <gtest/gtest.h>

#include "plateforme/interface/InterfaceApplication.hpp"
#include "plateforme/interface/InterfaceGestes.hpp"

using namespace sentrelle::plateforme;

TEST(InterfacePanneaux, FeuilleEnregistrerParGestes) {
    auto app = Application::creer();
    auto fenetre = app->creerFenetre({0, 0, 800, 600}, StyleFenetre::dialogue());
    fenetre->rendreCleEtDevant();
    auto geste = [&](const std::string& ligne) { return executerGeste(*app, ligne); };
    EXPECT_EQ(geste("enregistrer").texte, "aucun panneau d'enregistrement sur la fenêtre clé");

    std::vector<std::optional<std::string>> reponses;
    auto ouvrir = [&] {
        auto p = PanneauEnregistrement::creer();
        p->nomPropose = "Le Journal.pdf";
        p->dossier = "/home/u/Documents";
        p->extensions = {"pdf"};
        return p->commencerFeuille(fenetre, [&](std::optional<std::string> c) { reponses.push_back(c); });
    };
    ASSERT_TRUE(ouvrir());
    EXPECT_FALSE(ouvrir());  // one sheet at a time on a window
    EXPECT_EQ(geste("feuille").texte, "Enregistrer « Le Journal.pdf » dans /home/u/Documents (pdf)");

    struct Cas {
        std::string ligne;
        std::optional<std::string> chemin;  // none: refused, the panel stays open
    };
    std::vector<Cas> cas{
        {"enregistrer", "/home/u/Documents/Le Journal.pdf"},
        {"enregistrer notes", "/home/u/Documents/notes.pdf"},
        {"enregistrer Notes.PDF", "/home/u/Documents/Notes.PDF"},
        {"enregistrer image.png", "/home/u/Documents/image.png.pdf"},
        {"enregistrer /tmp/sortie/page.pdf", "/tmp/sortie/page.pdf"},
        {"enregistrer /racine.pdf", "/racine.pdf"},
        {"enregistrer ..", std::nullopt},
        {"enregistrer a/b.pdf", std::nullopt},
        {"enregistrer /tmp/", std::nullopt},
    };
    for (const auto& c : cas) {
        if (!PanneauEnregistrement::feuilleDe(*fenetre)) ASSERT_TRUE(ouvrir());
        reponses.clear();
        auto r = geste(c.ligne);
        EXPECT_EQ(r.ok, c.chemin.has_value()) << c.ligne << " : " << r.texte;
        if (c.chemin) EXPECT_EQ(reponses, std::vector<std::optional<std::string>>{c.chemin}) << c.ligne;
        else EXPECT_TRUE(reponses.empty() && PanneauEnregistrement::feuilleDe(*fenetre)) << c.ligne;
    }
    reponses.clear();
    EXPECT_TRUE(geste("annuler").ok);
    EXPECT_EQ(reponses, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_FALSE(geste("annuler").ok);

    // A sheet whose window goes away is answered as cancelled.
    ASSERT_TRUE(ouvrir());
    reponses.clear();
    auto autre = app->creerFenetre({0, 0, 100, 100}, StyleFenetre::dialogue());
    fenetre.reset();
    EXPECT_FALSE(PanneauEnregistrement::feuilleDe(*autre));
    EXPECT_EQ(reponses, std::vector<std::optional<std::string>>{std::nullopt});
}
