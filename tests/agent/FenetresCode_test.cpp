// The enrolment window and the admin-code window on the headless toolkit and the manual clock.
#include <gtest/gtest.h>

#include "agent/FenetreActivation.hpp"
#include "agent/FenetreCodeAdmin.hpp"

using namespace sentrelle::agent;
using namespace sentrelle::plateforme;

namespace {

class FenetreActivationTest : public ::testing::Test {
protected:
    FenetreActivationTest() {
        fenetre.definirSurValidation([this](const std::string& code) { codes.push_back(code); });
    }
    std::shared_ptr<Application> app = Application::creer();
    std::shared_ptr<FileManuelle> file = std::make_shared<FileManuelle>("principale");
    FenetreActivation fenetre{app, file};
    std::vector<std::string> codes;
};

}  // namespace

TEST_F(FenetreActivationTest, SAfficheCentreeAuPremierPlanAvecLeFocusDansLeCode) {
    EXPECT_FALSE(fenetre.estVisible());
    fenetre.afficher();
    auto f = fenetre.fenetre();
    ASSERT_TRUE(f);
    EXPECT_TRUE(fenetre.estVisible());
    EXPECT_EQ(app->fenetreCle(), f);
    EXPECT_TRUE(app->active());
    EXPECT_EQ(f->niveau, NiveauFenetre::flottant);
    EXPECT_EQ(f->cadre(), (Rect{490, 285, 460, 330}));
    EXPECT_EQ(decrire(*f),
              "Fenetre \"Activer Sentrelle\" flottant visible cle (490,285 460x330)\n"
              "  Pile verticale espacement=14\n"
              "    VueImage symbole shield.lefthalf.filled 55x64\n"
              "    Etiquette \"Activer la protection de ce Mac\"\n"
              "    Etiquette \"Saisissez le code client que Sentrelle vous a communiqué. Tous les comptes de ce Mac "
              "seront protégés.\" secondaire\n"
              "    ChampTexte \"\" indication=\"Code client\" [focus]\n"
              "    Bouton \"Activer\" touche=Return\n"
              "    Etiquette \"\"\n");
    // The close box only hides; showing again brings back the same window with what it held.
    app->taper("ABC");
    EXPECT_TRUE(f->boutonFermer());
    EXPECT_FALSE(fenetre.estVisible());
    fenetre.afficher();
    EXPECT_EQ(fenetre.fenetre(), f);
    EXPECT_EQ(fenetre.champCode()->texte, "ABC");
    fenetre.fermer();
    EXPECT_FALSE(fenetre.estVisible());
}

TEST_F(FenetreActivationTest, LeCodeClientEstRogneDeTousLesBlancs) {
    struct Cas { const char* saisi; const char* envoye; };
    const Cas cas[] = {
        {"  ABC-1 \n", "ABC-1"},
        {"\u00a0ABC-2\u3000", "ABC-2"},  // no-break and ideographic spaces
        {"A B", "A B"},
    };
    fenetre.afficher();
    for (auto& c : cas) {
        codes.clear();
        fenetre.champCode()->texte = c.saisi;
        fenetre.valider();
        ASSERT_EQ(codes, std::vector<std::string>{c.envoye}) << c.saisi;
        EXPECT_FALSE(fenetre.bouton()->actif);
        EXPECT_EQ(fenetre.message()->texte, "Vérification…");
        EXPECT_EQ(fenetre.message()->couleur, Couleur::etiquetteSecondaire());
        fenetre.afficherResultat(false, "Code client inconnu.");
    }
    // Only blanks: nothing at all.
    codes.clear();
    fenetre.champCode()->texte = " \t\n\u00a0";
    fenetre.valider();
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(fenetre.bouton()->actif);
    EXPECT_EQ(fenetre.message()->texte, "Code client inconnu.");
}

TEST_F(FenetreActivationTest, UnRetourDansLeChampFaitUneSeuleDemande) {
    fenetre.afficher();
    app->taper("ABC-1");
    EXPECT_TRUE(app->appuyerEntree());
    EXPECT_EQ(codes.size(), 1u);
}

TEST_F(FenetreActivationTest, ReussiteEnVertPuisFermetureApresDeuxSecondesEtDemie) {
    fenetre.afficher();
    app->taper("ABC-1");
    app->appuyerEntree();
    fenetre.afficherResultat(true, "Mac activé pour « Famille Martin ».");
    EXPECT_TRUE(fenetre.bouton()->actif);
    EXPECT_EQ(fenetre.message()->texte, "✅ Mac activé pour « Famille Martin ». La protection démarre…");
    EXPECT_EQ(fenetre.message()->couleur, Couleur::vert());
    file->avancer(2.4);
    EXPECT_TRUE(fenetre.estVisible());
    file->avancer(0.1);
    EXPECT_FALSE(fenetre.estVisible());
}

TEST_F(FenetreActivationTest, EchecEnRougeLaFenetreEtLeCodeRestent) {
    fenetre.afficher();
    app->taper("ABC-9");
    app->appuyerEntree();
    fenetre.afficherResultat(false, "Code client inconnu.");
    EXPECT_TRUE(fenetre.bouton()->actif);
    EXPECT_EQ(fenetre.message()->texte, "Code client inconnu.");
    EXPECT_EQ(fenetre.message()->couleur, Couleur::rouge());
    EXPECT_EQ(fenetre.champCode()->texte, "ABC-9");
    file->avancer(10);
    EXPECT_TRUE(fenetre.estVisible());
}

TEST_F(FenetreActivationTest, UneReponseAvantToutAffichageNeCassePas) {
    fenetre.afficherResultat(true, "Mac activé.");
    file->avancer(3);
    EXPECT_FALSE(fenetre.estVisible());
    fenetre.afficher();
    EXPECT_EQ(fenetre.message()->texte, "✅ Mac activé. La protection démarre…");
}

// --- admin code

namespace {

using Action = PortFenetreCodeAdmin::Action;

struct Demande {
    Action action;
    std::string code;
    int64_t minutes;
    bool operator==(const Demande&) const = default;
};

class FenetreCodeAdminTest : public ::testing::Test {
protected:
    FenetreCodeAdminTest() {
        fenetre.definirSurValidation(
            [this](Action a, const std::string& code, int64_t minutes) { demandes.push_back({a, code, minutes}); });
    }
    std::shared_ptr<Application> app = Application::creer();
    std::shared_ptr<FileManuelle> file = std::make_shared<FileManuelle>("principale");
    FenetreCodeAdmin fenetre{app, file};
    std::vector<Demande> demandes;
};

const std::string kAideTemps = "Accorde du temps d'écran, même si la limite du jour ou le couvre-feu est atteint.";
const std::string kAidePause =
    "Met en pause l'analyse des images à l'écran (pour un faux positif, par exemple). Le filtre internet reste actif et "
    "le support est prévenu.";

}  // namespace

TEST_F(FenetreCodeAdminTest, PresenterMontreLeTempsDEcranAvecTrenteMinutes) {
    fenetre.presenter();
    auto f = fenetre.fenetre();
    ASSERT_TRUE(f);
    EXPECT_EQ(app->fenetreCle(), f);
    EXPECT_TRUE(fenetre.champCode()->enEdition());
    EXPECT_EQ(decrire(*f),
              "Fenetre \"Code admin\" flottant visible cle (500,300 440x300)\n"
              "  Pile verticale espacement=12\n"
              "    VueImage symbole shield.lefthalf.filled 38x44\n"
              "    Etiquette \"Code admin\"\n"
              "    Segments [*Temps d'écran en plus | Suspendre l'analyse d'écran]\n"
              "    Etiquette \"" + kAideTemps + "\" secondaire\n"
              "    Pile horizontale espacement=8\n"
              "      ChampTexte securise \"\" indication=\"Code admin\" [focus]\n"
              "      ListeDeroulante [15 min | *30 min | 1 h | 2 h]\n"
              "      Bouton \"Valider\" touche=Return\n"
              "    Etiquette \"\"\n");
}

TEST_F(FenetreCodeAdminTest, ChangerDActionApresUnEchec) {
    fenetre.presenter();
    app->taper("0000");
    app->appuyerEntree();
    fenetre.afficherResultat(false, "Code admin incorrect.");
    ASSERT_TRUE(fenetre.choix()->choisir(1));
    EXPECT_EQ(fenetre.duree()->titres, (std::vector<std::string>{"5 min", "15 min", "30 min", "1 h"}));
    EXPECT_EQ(fenetre.duree()->titreSelectionne(), "15 min");
    EXPECT_EQ(fenetre.explication()->texte, kAidePause);
    EXPECT_EQ(fenetre.message()->texte, "");
    fenetre.choix()->choisir(0);
    EXPECT_EQ(fenetre.duree()->titreSelectionne(), "30 min");
    EXPECT_EQ(fenetre.explication()->texte, kAideTemps);
}

TEST_F(FenetreCodeAdminTest, ValiderEnvoieLActionLeCodeTelQueTapeEtLesMinutes) {
    struct Cas { int segment; int duree; std::string code; std::optional<Demande> attendu; };
    const Cas cas[] = {
        {0, 3, "1234", Demande{Action::tempsEcran, "1234", 120}},
        {1, 3, "1234", Demande{Action::pauseADA, "1234", 60}},
        {1, 0, " 12 ", Demande{Action::pauseADA, " 12 ", 5}},
        {0, 1, "", std::nullopt},
    };
    fenetre.presenter();
    for (auto& c : cas) {
        demandes.clear();
        fenetre.choix()->choisir(c.segment);
        fenetre.duree()->choisir(c.duree);
        fenetre.champCode()->texte = c.code;
        fenetre.valider();
        if (c.attendu) {
            ASSERT_EQ(demandes, std::vector<Demande>{*c.attendu}) << c.segment << " " << c.duree;
            EXPECT_EQ(fenetre.message()->texte, "Vérification…");
            EXPECT_EQ(fenetre.message()->couleur, Couleur::etiquetteSecondaire());
        } else {
            EXPECT_TRUE(demandes.empty());
            EXPECT_EQ(fenetre.message()->texte, "");
        }
    }
    // One Return in the field, one request.
    demandes.clear();
    fenetre.champCode()->texte.clear();
    app->taper("9999");
    app->appuyerEntree();
    EXPECT_EQ(demandes.size(), 1u);
}

TEST_F(FenetreCodeAdminTest, ReussiteEtEchecVidentLeCodeSeuleLaReussiteFerme) {
    fenetre.presenter();
    app->taper("1234");
    fenetre.afficherResultat(false, "Code admin incorrect.");
    EXPECT_EQ(fenetre.message()->couleur, Couleur::rouge());
    EXPECT_EQ(fenetre.champCode()->texte, "");
    file->avancer(5);
    EXPECT_TRUE(fenetre.fenetre()->visible());

    app->taper("1234");
    fenetre.afficherResultat(true, "30 min accordées.");
    EXPECT_EQ(fenetre.message()->texte, "30 min accordées.");
    EXPECT_EQ(fenetre.message()->couleur, Couleur::vert());
    EXPECT_EQ(fenetre.champCode()->texte, "");
    file->avancer(1.4);
    EXPECT_TRUE(fenetre.fenetre()->visible());
    file->avancer(0.1);
    EXPECT_FALSE(fenetre.fenetre()->visible());
}

TEST_F(FenetreCodeAdminTest, PresenterApresUnEchecOublieCodeEtResultatMaisPasLeChoix) {
    fenetre.presenter();
    fenetre.choix()->choisir(1);
    fenetre.duree()->choisir(3);
    app->taper("12");
    fenetre.afficherResultat(false, "Code admin incorrect.");
    app->taper("34");
    fenetre.fenetre()->boutonFermer();
    fenetre.presenter();
    EXPECT_EQ(fenetre.champCode()->texte, "");
    EXPECT_EQ(fenetre.message()->texte, "");
    EXPECT_EQ(fenetre.choix()->selection, 1);
    EXPECT_EQ(fenetre.duree()->titreSelectionne(), "1 h");
    EXPECT_TRUE(fenetre.fenetre()->visible());
    EXPECT_EQ(app->fenetres().size(), 1u) << "built once";
}
