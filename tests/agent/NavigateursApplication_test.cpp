// The delegate's port onto the real window set, with the recording web context.
#include "agent/NavigateursApplication.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/Remplacants.hpp"
#include "plateforme/web/VueWebFactice.hpp"

// Leak checking (sanitizer builds): ONNX Runtime, started by image screening, keeps a few bytes of
// process-wide state it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }

using namespace sentrelle;
using namespace sentrelle::agent;

TEST(NavigateursApplication, LePortPiloteLesFenetres) {
    char modele[] = "/tmp/sentrelle-port-nav-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    auto app = plateforme::Application::creer();
    app->definirPolitiqueActivation(plateforme::PolitiqueActivation::accessoire);
    auto file = std::make_shared<plateforme::FileManuelle>();
    auto demandes = std::make_shared<DemandesSiteInactives>();
    plateforme::ContexteWebFactice* contexte = nullptr;
    NavigateursApplication::Reglage r;
    r.application = app;
    r.file = file;
    r.demandesSite = demandes;
    r.creerContexte = [&] {
        auto c = std::make_unique<plateforme::ContexteWebFactice>();
        contexte = c.get();
        return c;
    };
    auto donnees = navigateur::DonneesNavigateur::creer(std::string(modele) + "/d", file);
    donnees->favoris = {{"A", "https://a.fr/"}};
    r.creerDonnees = [&] { return donnees; };
    NavigateursApplication port(r);
    EXPECT_FALSE(port.aDesFenetres());
    EXPECT_FALSE(port.fenetreActive());
    EXPECT_FALSE(port.ensembleCree());  // no web engine before a window is wanted
    ASSERT_EQ(port.favoris().size(), 1u);
    EXPECT_EQ(port.favoris()[0].url, "https://a.fr/");
    // No window: nothing is loaded, and neither a window nor the engine is made for it.
    port.chargerDansFenetreActive("https://x.fr/");
    port.accueilDansFenetreActive();
    EXPECT_FALSE(port.aDesFenetres());
    EXPECT_FALSE(port.ensembleCree());
    EXPECT_EQ(contexte, nullptr);
    Filtre f;
    f.navigateurTuilesSeules = false;
    port.definirFiltre(f);
    port.ouvrir(std::string("https://b.fr/"), false);
    ASSERT_NE(contexte, nullptr);
    EXPECT_TRUE(port.aDesFenetres());
    EXPECT_TRUE(port.fenetreActive());
    EXPECT_EQ(app->politiqueActivation(), plateforme::PolitiqueActivation::reguliere);
    auto& vue = *contexte->vues.at(0);
    EXPECT_EQ(vue.chargements.back(), "url:https://b.fr/");
    // A mail link goes to the system's mail application, through the workspace.
    plateforme::ActionNavigation lien;
    lien.url = "mailto:parent@exemple.fr";
    EXPECT_EQ(vue.delegue()->deciderAction(lien), plateforme::DecisionWeb::annuler);
    file->executerPret();
    ASSERT_FALSE(app->espaceTravail().appels().empty());
    EXPECT_EQ(app->espaceTravail().appels().back(),
              (plateforme::AppelEspaceTravail{"ouvrirURL", {"mailto:parent@exemple.fr"}}));
    port.chargerDansFenetreActive("c.fr");
    EXPECT_EQ(vue.chargements.back(), "url:https://c.fr");
    port.accueilDansFenetreActive();
    EXPECT_EQ(vue.html.size(), 1u);
    EXPECT_TRUE(port.bloqueurPubsActif());
    app->preferences().definirBooleen("sntr.bloqueurPubs", false);
    EXPECT_FALSE(port.bloqueurPubsActif());
    port.reinstallerBloqueurPubs();
    EXPECT_EQ(vue.rechargements, 1);
    // The key window's controller answers the main menu.
    EXPECT_TRUE(app->envoyerAction("performClose:", nullptr));
    EXPECT_FALSE(port.aDesFenetres());
    // The engine stays, with no window to load in: nothing opens.
    const auto vues = contexte->vues.size();
    port.chargerDansFenetreActive("https://y.fr/");
    port.accueilDansFenetreActive();
    EXPECT_FALSE(port.aDesFenetres());
    EXPECT_EQ(contexte->vues.size(), vues);
    EXPECT_EQ(app->politiqueActivation(), plateforme::PolitiqueActivation::accessoire);
    std::filesystem::remove_all(modele);
}
