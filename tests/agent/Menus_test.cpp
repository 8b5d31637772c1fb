// The status menu for the states that matter, and the main menu's keys and actions.
#include "agent/Menus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "agent/Delegue.hpp"
#include "agent/Remplacants.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "support/PairService.hpp"
#include "support/Pompe.hpp"
#include "support/Racine.hpp"
#include "support/Temps.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;
using plateforme::Couleur;
using sentrelle::tests::PairService;

namespace {

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        plateforme::definirHorloge(horloge);
        auto c = Composants::remplacants();
        analyse = static_cast<AnalyseInactive*>(c.analyseur.get());
        navigateurs = std::static_pointer_cast<NavigateursInactifs>(c.navigateurs);
        LienService::Reglage lien;
        lien.chemin = racine.sous("/service.sock");
        lien.uidService = plateforme::uidEffectif();
        lien.attenteEchec = 0.02;
        lien.attenteFin = 0.02;
        app->definirPreferences(plateforme::creerPreferencesMemoire());
        delegue = std::make_unique<Delegue>(file, app, lien, std::move(c), ReglagesApplication{});
    }
    void TearDown() override {
        delegue.reset();
        plateforme::definirHorloge(nullptr);
    }
    void lancer(bool service) {
        if (service) pair = std::make_unique<PairService>(racine.sous("/service.sock"));
        delegue->applicationDidFinishLaunching();
        if (service) {
            ASSERT_GE(pair->accepter(), 0);
            // Up on the link's thread first; the delegate hears of it (and updates the menu) on the main queue after.
            ASSERT_TRUE(tests::pomperJusqua(*file, [&] { return delegue->serviceJoignable() && !delegue->serviceAbsentDepuis(); }));
        }
    }
    // The status menu's lines: title, and for text lines their colour and weight.
    std::vector<std::string> lignes() {
        std::vector<std::string> r;
        for (auto& e : app->elementsBarreEtat()[0]->menu->elements) {
            if (e->estSeparateur()) {
                r.push_back("---");
                continue;
            }
            std::string l = e->titre;
            if (!e->titreEnrichi.empty()) {
                const auto& f = e->titreEnrichi[0];
                l += " [" + f.couleur->texte() + (f.police->graisse == plateforme::Police::Graisse::grasse ? " gras" : "") + "]";
            } else {
                l += e->actif ? " {" + e->action + "}" : " {" + e->action + ", inactif}";
            }
            r.push_back(l);
        }
        return r;
    }
    double opaciteIcone() { return app->elementsBarreEtat()[0]->bouton->image->opacite; }
    MessageService etatProtege() {
        MessageService m;
        m.type = "etat";
        m.active = true;
        m.protege = true;
        m.politique = PolitiqueMac{};
        return m;
    }

    tests::FuseauTemporaire fuseau{"UTC"};
    tests::RacineTemporaire racine;
    std::shared_ptr<plateforme::HorlogeManuelle> horloge = std::make_shared<plateforme::HorlogeManuelle>(1'800'000'000);
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>("principale");
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::unique_ptr<PairService> pair;
    std::unique_ptr<Delegue> delegue;
    AnalyseInactive* analyse = nullptr;
    std::shared_ptr<NavigateursInactifs> navigateurs;
};

}  // namespace

TEST_F(MenusTest, ServiceInjoignableApresUnEtatActif) {
    lancer(false);
    delegue->traiterMessage(etatProtege());
    EXPECT_EQ(lignes(), (std::vector<std::string>{
                            "⚠️ Service de protection injoignable [orange gras]",
                            "---",
                            "Ouvrir le navigateur Sentrelle {nouvelleFenetre:}",
                            "Demander un site… {demanderSite:}",  // enrolled: still enabled
                            "Code admin… {ouvrirCodeAdmin, inactif}",
                            "---",
                            "Autoriser l'enregistrement de l'écran… {ouvrirReglages}",
                            "---",
                            "Version " + versionApp() + " [secondaire]",
                        }));
    EXPECT_DOUBLE_EQ(opaciteIcone(), 0.35);
}

TEST_F(MenusTest, ConnecteAvantLePremierEtat) {
    app->permissionEcran().definirAccordee(true);
    lancer(true);
    EXPECT_EQ(lignes(), (std::vector<std::string>{
                            "Sentrelle — en attente d'activation [orange gras]",
                            "Activer ce Mac… {ouvrirActivation}",
                            "---",
                            "Ouvrir le navigateur Sentrelle {nouvelleFenetre:}",
                            "Demander un site… {demanderSite:, inactif}",
                            "Code admin… {ouvrirCodeAdmin, inactif}",
                            "---",
                            "Version " + versionApp() + " [secondaire]",
                        }));
    EXPECT_DOUBLE_EQ(opaciteIcone(), 0.35);
    // The activation item reaches the delegate.
    auto activer = app->elementsBarreEtat()[0]->menu->element("Activer ce Mac…");
    ASSERT_TRUE(activer);
    EXPECT_TRUE(app->declencher(*activer));
}

TEST_F(MenusTest, ProtegeAvecLimitePauseOctroiEtCouvreFeu) {
    app->permissionEcran().definirAccordee(true);
    lancer(true);
    struct Cas {
        std::function<void(MessageService&)> preparer;
        std::vector<std::string> attendu;  // the lines between the header and the first separator
    };
    const double t = horloge->maintenant();  // 2027-01-15T08:00:00Z
    const Cas cas[] = {
        {[](MessageService&) {},
         {"ADA : active (0 masqué·s) [etiquette]", "Temps d'écran aujourd'hui : 0 min (sans limite) [etiquette]"}},
        {[&](MessageService& m) {
             m.politique->filtre.adaPlus = true;
             analyse->blocages_ = 3;
             m.minutesUtilisees = 59;
             m.limiteMinutes = 60;
             m.secoursDNS = true;
         },
         {"Filtre de secours (ControlD injoignable) [orange]", "ADA+ : active (3 masqué·s) [etiquette]",
          "Temps d'écran aujourd'hui : 59 min sur 1 h [etiquette]"}},
        {[&](MessageService& m) {
             m.politique->filtre.nsfwDetectionEnabled = false;
             m.pauseADAJusqua = t + 1800;
             m.minutesUtilisees = 125;
             m.limiteMinutes = 150;
             m.deblocageJusqua = t + 3600;
             m.politique->tempsEcran.bedtime.enabled = true;
         },
         {"ADA : suspendue jusqu'à 08:30 [orange]", "Temps d'écran aujourd'hui : 2 h 05 sur 2 h 30 [etiquette]",
          "Temps accordé jusqu'à 09:00 [vert]", "Couvre-feu : 21:00 – 07:00 [etiquette]"}},
        {[&](MessageService& m) {
             m.politique->filtre.nsfwDetectionEnabled = false;
             m.deblocageJusqua = t - 1;  // a grant that ended shows nothing
             m.limiteMinutes = 65;
         },
         {"ADA : coupée [orange]", "Temps d'écran aujourd'hui : 0 min sur 1 h 5 [etiquette]"}},
        {[&](MessageService& m) { m.politique.reset(); }, {}},
    };
    for (const auto& c : cas) {
        analyse->blocages_ = 0;
        auto m = etatProtege();
        c.preparer(m);
        delegue->traiterMessage(m);
        auto l = lignes();
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l[0], "Sentrelle — protection active [etiquette gras]");
        auto separateur = std::find(l.begin(), l.end(), "---");
        EXPECT_EQ(std::vector<std::string>(l.begin() + 1, separateur), c.attendu);
        EXPECT_DOUBLE_EQ(opaciteIcone(), 1.0);
        // Protected and reachable: every request item enabled, no permission item.
        EXPECT_EQ(std::count(l.begin(), l.end(), "Code admin… {ouvrirCodeAdmin}"), 1);
        EXPECT_EQ(std::count(l.begin(), l.end(), "---"), 2);
    }
}

TEST_F(MenusTest, CaptureManquante) {
    lancer(true);
    delegue->traiterMessage(etatProtege());
    EXPECT_EQ(lignes()[1], "ADA : autorisation manquante [orange]");
    // A capture that worked 10 s ago vouches for the permission.
    analyse->derniereCapture_ = horloge->maintenant() - 10;
    delegue->traiterMessage(etatProtege());
    EXPECT_EQ(lignes()[1], "ADA : active (0 masqué·s) [etiquette]");
}

TEST(MenuPrincipal, RaccourcisActionsEtFavoris) {
    auto navigateurs = std::make_shared<NavigateursInactifs>();
    navigateurs->bloqueur = false;
    auto menu = menuPrincipal(navigateurs);
    std::vector<std::string> titres;
    for (auto& e : menu->elements) titres.push_back(e->titre);
    EXPECT_EQ(titres, (std::vector<std::string>{"Sentrelle", "Fichier", "Édition", "Présentation", "Historique",
                                                "Favoris", "Fenêtre"}));
    struct Cas {
        std::vector<std::string> chemin;
        std::string action, touche;
    };
    const Cas cas[] = {
        {{"Sentrelle", "Masquer Sentrelle"}, "hide:", "Cmd+h"},
        {{"Fichier", "Rouvrir l'onglet fermé"}, "rouvrirOnglet:", "Shift+Cmd+T"},
        {{"Fichier", "Exporter en PDF…"}, "exporterPDF:", ""},
        {{"Édition", "Occurrence précédente"}, "occurrencePrecedente:", "Shift+Cmd+G"},
        {{"Présentation", "Agrandir"}, "zoomPlus:", "Cmd++"},
        {{"Présentation", "Plein écran"}, "toggleFullScreen:", "Ctrl+Cmd+f"},
        {{"Historique", "Page d'accueil"}, "pageAccueil:", "Shift+Cmd+H"},
        {{"Fenêtre", "Afficher tous les onglets"}, "toggleTabOverview:", "Shift+Cmd+\\"},
    };
    for (const auto& c : cas) {
        auto e = menu->chemin(c.chemin);
        ASSERT_TRUE(e) << c.chemin.back();
        EXPECT_EQ(e->action, c.action);
        EXPECT_EQ(e->touche.vide() ? "" : e->touche.texte(), c.touche) << c.chemin.back();
        EXPECT_FALSE(e->aUneCible());
    }
    EXPECT_EQ(menu->chemin({"Sentrelle", "Bloquer les publicités"})->coche, plateforme::ElementMenu::Coche::sans);
    // Ctrl-Tab and Shift-Cmd-] both go to the next tab.
    auto fenetre = menu->chemin({"Fenêtre"})->sousMenu;
    EXPECT_EQ(std::count_if(fenetre->elements.begin(), fenetre->elements.end(),
                            [](auto& e) { return e->action == "selectNextTab:"; }),
              2);

    auto favoris = menu->chemin({"Favoris"})->sousMenu;
    favoris->ouvrir();
    ASSERT_EQ(favoris->elements.size(), 1u);
    EXPECT_EQ(favoris->elements[0]->action, "basculerFavori:");
    for (int i = 0; i < 75; ++i)
        navigateurs->listeFavoris.push_back({std::string(80, 'a') + std::to_string(i), "https://f" + std::to_string(i) + ".test/"});
    navigateurs->listeFavoris[0].titre = std::string(59, 'e') + "éé";
    favoris->ouvrir();
    ASSERT_EQ(favoris->elements.size(), 62u);
    EXPECT_TRUE(favoris->elements[1]->estSeparateur());
    EXPECT_EQ(favoris->elements[2]->titre, std::string(59, 'e') + "é");
    EXPECT_EQ(favoris->elements[3]->titre, std::string(60, 'a'));
    EXPECT_EQ(favoris->elements[3]->objetTexte(), "https://f1.test/");
    EXPECT_EQ(favoris->elements[3]->infoBulle, "https://f1.test/");
    EXPECT_EQ(favoris->elements[3]->action, "ouvrirFavori:");
}
