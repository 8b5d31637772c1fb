// The lock screen on the headless toolkit and the manual clock: texts, one window per screen, refresh,
// hiding, the keep-in-front timer, the grant request and its answer, and screens that come and go.
#include "agent/EcranVerrou.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "agent/Delegue.hpp"
#include "agent/Remplacants.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/interface/InterfaceGestes.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "support/PairService.hpp"
#include "support/Pompe.hpp"
#include "support/Racine.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;
using namespace sentrelle::plateforme;

namespace {

OptionsPresentation optionsVerrou() {
    OptionsPresentation o;
    o.masquerDock = o.masquerBarreMenus = o.interdireChangementProcessus = o.interdireForcerQuitter = o.interdireMasquage = true;
    return o;
}

const Ecran kGauche{1, {0, 0, 1440, 900}};
const Ecran kDroite{2, {1440, 0, 1920, 1080}};

class EcranVerrouTest : public ::testing::Test {
protected:
    EcranVerrouTest() {
        app->definirEcrans({kGauche, kDroite}, 2);
        verrou.definirSurDemandeDeblocage([this](const std::string& code, int64_t minutes) { demandes.emplace_back(code, minutes); });
    }
    void afficherLimite() { verrou.afficher("limite", 61, 60, std::nullopt); }
    std::shared_ptr<Application> app = Application::creer();
    std::shared_ptr<FileManuelle> file = std::make_shared<FileManuelle>("principale");
    EcranVerrou verrou{app, file};
    std::vector<std::pair<std::string, int64_t>> demandes;
};

}  // namespace

TEST(EcranVerrouTextes, SelonLaRaison) {
    struct Cas {
        std::string raison;
        int64_t minutes;
        std::optional<int64_t> limite;
        std::optional<std::string> fin;
        std::string titre, detail;
    };
    const std::string limite = "Temps d'écran terminé pour aujourd'hui";
    const std::string coucher = "C'est l'heure de faire une pause";
    const Cas cas[] = {
        {"coucher", 0, std::nullopt, "07:00", coucher, "L'ordinateur est en pause jusqu'à 07:00."},
        {"coucher", 30, 60, std::nullopt, coucher, "L'ordinateur est en pause jusqu'à demain matin."},
        {"limite", 61, 60, std::nullopt, limite, "61 min utilisées sur 60 min. À demain !"},
        {"limite", 120, std::nullopt, "07:00", limite, "120 min utilisées. À demain !"},
        {"x", 5, 10, std::nullopt, limite, "5 min utilisées sur 10 min. À demain !"},
    };
    for (auto& c : cas) {
        auto [titre, detail] = EcranVerrou::textes(c.raison, c.minutes, c.limite, c.fin);
        EXPECT_EQ(titre, c.titre) << c.raison;
        EXPECT_EQ(detail, c.detail) << c.raison;
    }
}

TEST_F(EcranVerrouTest, CouvreChaqueEcranEtMetLePanneauSurLEcranPrincipal) {
    afficherLimite();
    ASSERT_TRUE(verrou.estAffiche());
    auto& fenetres = verrou.fenetres();
    ASSERT_EQ(fenetres.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto& f = fenetres[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(f->cadre(), (i == 0 ? kGauche : kDroite).cadre);
        EXPECT_EQ(f->niveau, NiveauFenetre::protection);
        EXPECT_TRUE(f->style.sansBordure);
        EXPECT_TRUE(f->visible());
        EXPECT_EQ(f->fond, Couleur::rgba(0.04, 0.09, 0.18, 1));
        EXPECT_EQ(f->comportement, (ComportementFenetre{true, true, true, false}));
    }
    EXPECT_EQ(fenetres[0]->contenu(), nullptr) << "plain navy on the other screens";
    EXPECT_EQ(verrou.fenetrePrincipale(), fenetres[1]);
    EXPECT_EQ(app->fenetreCle(), fenetres[1]);
    EXPECT_TRUE(verrou.champPin()->enEdition());
    EXPECT_TRUE(app->active());
    EXPECT_EQ(app->optionsPresentation(), optionsVerrou());
    EXPECT_EQ(file->nombreMinuteurs(), 1u);
    EXPECT_EQ(decrire(*fenetres[1]),
              "Fenetre \"\" protection sans-bordure visible cle (1440,0 1920x1080) fond=rgba(0.04,0.09,0.18,1)\n"
              "  Vue\n"
              "    Pile verticale espacement=16\n"
              "      VueImage symbole shield.lefthalf.filled 82x96\n"
              "      Etiquette \"Temps d'écran terminé pour aujourd'hui\" blanc\n"
              "      Etiquette \"61 min utilisées sur 60 min. À demain !\" blanc@0.75\n"
              "      Etiquette \"Un administrateur peut accorder du temps avec le code admin :\" blanc@0.6\n"
              "      Pile horizontale espacement=10\n"
              "        ChampTexte securise \"\" indication=\"Code admin\" [focus]\n"
              "        ListeDeroulante [15 min | *30 min | 1 h | 2 h]\n"
              "        Bouton \"Accorder\" touche=Return\n"
              "      Etiquette \"\" rouge\n");
}

TEST_F(EcranVerrouTest, UnSecondAffichageNeChangeQueLesTextes) {
    afficherLimite();
    app->taper("12");
    verrou.choixDuree()->choisir(3);
    auto fenetres = verrou.fenetres();
    verrou.afficher("coucher", 0, std::nullopt, "07:00");
    EXPECT_EQ(verrou.fenetres(), fenetres);
    EXPECT_EQ(app->fenetres().size(), 2u);
    EXPECT_EQ(file->nombreMinuteurs(), 1u);
    EXPECT_EQ(verrou.titre()->texte, "C'est l'heure de faire une pause");
    EXPECT_EQ(verrou.detail()->texte, "L'ordinateur est en pause jusqu'à 07:00.");
    EXPECT_EQ(verrou.champPin()->texte, "12");
    EXPECT_EQ(verrou.choixDuree()->selection, 3);
}

TEST_F(EcranVerrouTest, MasquerRendLesOptionsEtArreteLeMinuteurPuisUnNouvelAffichageRepartDeZero) {
    afficherLimite();
    app->taper("12");
    auto anciennes = verrou.fenetres();
    verrou.masquer();
    EXPECT_FALSE(verrou.estAffiche());
    EXPECT_TRUE(app->optionsPresentation().aucune());
    EXPECT_EQ(file->nombreMinuteurs(), 0u);
    for (auto& f : anciennes) EXPECT_FALSE(f->visible());
    verrou.masquer();  // hidden: nothing
    EXPECT_TRUE(app->optionsPresentation().aucune());

    afficherLimite();
    EXPECT_EQ(verrou.champPin()->texte, "");
    EXPECT_EQ(verrou.choixDuree()->titreSelectionne(), "30 min");
    EXPECT_EQ(file->nombreMinuteurs(), 1u);
}

TEST_F(EcranVerrouTest, ToutesLesDeuxSecondesLeVerrouRevientDevant) {
    afficherLimite();
    auto autre = app->creerFenetre({0, 0, 500, 500}, StyleFenetre::dialogue());
    app->desactiver();
    autre->devantMalgreTout();
    file->avancer(1.9);
    EXPECT_FALSE(app->active());
    file->avancer(0.1);
    EXPECT_TRUE(app->active());
    for (auto& f : verrou.fenetres()) EXPECT_GT(f->rangDevant(), autre->rangDevant());
}

TEST_F(EcranVerrouTest, ValiderEnvoieLeCodeEtLaDuree) {
    afficherLimite();
    verrou.valider();
    EXPECT_TRUE(demandes.empty()) << "empty code";
    EXPECT_EQ(verrou.message()->texte, "");

    struct Cas { int choix; int64_t minutes; };
    for (Cas c : {Cas{0, 15}, Cas{3, 120}, Cas{1, 30}}) {
        demandes.clear();
        verrou.choixDuree()->choisir(c.choix);
        verrou.champPin()->texte = " 1234";  // taken as typed
        verrou.valider();
        ASSERT_EQ(demandes.size(), 1u);
        EXPECT_EQ(demandes[0], (std::pair<std::string, int64_t>{" 1234", c.minutes}));
    }
    EXPECT_EQ(verrou.message()->texte, "Vérification…");
    EXPECT_EQ(verrou.message()->couleur, Couleur::blanc(0.6));
}

TEST_F(EcranVerrouTest, UnRetourOuUnClicFontUneSeuleDemande) {
    afficherLimite();
    app->taper("1234");
    EXPECT_TRUE(app->appuyerEntree());
    EXPECT_EQ(demandes.size(), 1u) << "Return in the field";
    verrou.fenetrePrincipale()->rendrePremierRepondeur(nullptr);
    EXPECT_TRUE(app->appuyerEntree());
    EXPECT_EQ(demandes.size(), 2u) << "Return with the focus elsewhere: the default button";
    EXPECT_TRUE(verrou.boutonAccorder()->cliquer());
    EXPECT_EQ(demandes.size(), 3u);
}

TEST_F(EcranVerrouTest, ResultatEnSarcelleOuEnRougeAvecLeChampVide) {
    verrou.afficherResultat(false, "ignoré");  // hidden: nothing to show it in
    afficherLimite();
    EXPECT_EQ(verrou.message()->texte, "");
    app->taper("0000");
    verrou.afficherResultat(false, "Code admin incorrect.");
    EXPECT_EQ(verrou.message()->texte, "Code admin incorrect.");
    EXPECT_EQ(verrou.message()->couleur, Couleur::rouge());
    EXPECT_EQ(verrou.champPin()->texte, "");
    app->taper("1234");
    verrou.afficherResultat(true, "30 min accordées.");
    EXPECT_EQ(verrou.message()->couleur, Couleur::rgba(0.25, 0.85, 0.8, 1));
    EXPECT_EQ(verrou.champPin()->texte, "1234");
    EXPECT_TRUE(verrou.estAffiche()) << "the lock goes only with the next etat";
    // A late answer once hidden reaches nothing, and the next showing starts blank.
    verrou.masquer();
    verrou.afficherResultat(false, "Trop tard.");
    EXPECT_FALSE(verrou.message());
    afficherLimite();
    EXPECT_EQ(verrou.message()->texte, "");
    EXPECT_EQ(verrou.champPin()->texte, "");
}

TEST_F(EcranVerrouTest, SansEcranRienNEstRestreintEtLesEcransQuiArriventSontCouverts) {
    app->definirEcrans({}, std::nullopt);
    afficherLimite();
    afficherLimite();
    EXPECT_FALSE(verrou.estAffiche());
    EXPECT_TRUE(app->optionsPresentation().aucune());
    EXPECT_EQ(file->nombreMinuteurs(), 0u);
    EXPECT_EQ(app->activations(), 0u);

    // Still wanted: a screen that appears is covered at once.
    app->definirEcrans({kGauche}, 1);
    EXPECT_TRUE(verrou.estAffiche());
    EXPECT_EQ(app->optionsPresentation(), optionsVerrou());
    EXPECT_EQ(file->nombreMinuteurs(), 1u);
    verrou.masquer();
    EXPECT_TRUE(app->optionsPresentation().aucune());
    EXPECT_EQ(file->nombreMinuteurs(), 0u);
    // Hidden by the delegate: a new screen changes nothing.
    app->definirEcrans({kGauche, kDroite}, 1);
    EXPECT_FALSE(verrou.estAffiche());
}

TEST_F(EcranVerrouTest, SansEcranPrincipalLePanneauVaSurLePremier) {
    app->definirEcrans({kGauche, kDroite}, 9);
    afficherLimite();
    ASSERT_EQ(verrou.fenetres().size(), 2u);
    EXPECT_EQ(verrou.fenetrePrincipale(), verrou.fenetres()[0]);
    EXPECT_NE(verrou.fenetres()[0]->contenu(), nullptr);
    EXPECT_EQ(verrou.fenetres()[1]->contenu(), nullptr);
    EXPECT_TRUE(verrou.champPin()->enEdition());
}

TEST_F(EcranVerrouTest, UnEcranBrancheOuDebrancheGardeLePanneauEtLaSaisie) {
    app->definirEcrans({kGauche}, 1);
    afficherLimite();
    app->taper("12");
    auto panneau = verrou.fenetrePrincipale();

    // A second display plugged in is covered too.
    app->definirEcrans({kGauche, kDroite}, 1);
    ASSERT_EQ(verrou.fenetres().size(), 2u);
    EXPECT_EQ(verrou.fenetres()[0], panneau);
    EXPECT_EQ(verrou.fenetres()[1]->niveau, NiveauFenetre::protection);
    EXPECT_TRUE(verrou.fenetres()[1]->visible());
    EXPECT_EQ(verrou.fenetres()[1]->cadre(), kDroite.cadre);
    EXPECT_EQ(file->nombreMinuteurs(), 1u);

    // The panel's display unplugged: the panel moves, with what was typed and the focus.
    app->definirEcrans({kDroite}, 2);
    ASSERT_EQ(verrou.fenetres().size(), 1u);
    EXPECT_FALSE(panneau->visible());
    EXPECT_EQ(verrou.fenetrePrincipale(), verrou.fenetres()[0]);
    EXPECT_TRUE(verrou.champPin()->enEdition());
    app->taper("34");
    EXPECT_EQ(verrou.champPin()->texte, "1234");

    // Every display gone, then back: the options are given back meanwhile, then the lock returns.
    app->definirEcrans({}, std::nullopt);
    EXPECT_FALSE(verrou.estAffiche());
    EXPECT_TRUE(app->optionsPresentation().aucune());
    EXPECT_EQ(file->nombreMinuteurs(), 0u);
    app->definirEcrans({kGauche}, 1);
    EXPECT_TRUE(verrou.estAffiche());
    EXPECT_EQ(app->optionsPresentation(), optionsVerrou());
}

TEST_F(EcranVerrouTest, UnScriptDeGestesDeverrouilleCommeUnePersonne) {
    afficherLimite();
    auto dump = executerGeste(*app, "decrire");
    ASSERT_TRUE(dump.ok);
    EXPECT_NE(dump.texte.find("Temps d'écran terminé pour aujourd'hui"), std::string::npos);
    for (const char* pas : {"taper 0000", "choisir 2 h", "entree"}) EXPECT_TRUE(executerGeste(*app, pas).ok) << pas;
    verrou.afficherResultat(false, "Code admin incorrect.");
    for (const char* pas : {"taper 1234", "cliquer Accorder"}) EXPECT_TRUE(executerGeste(*app, pas).ok) << pas;
    EXPECT_EQ(demandes, (std::vector<std::pair<std::string, int64_t>>{{"0000", 120}, {"1234", 120}}));
    EXPECT_EQ(executerGeste(*app, "decrire").texte.find("1234"), std::string::npos) << "the code never shows";
}

// --- through the delegate and a scripted service

namespace {

class VerrouParLeDelegue : public ::testing::Test {
protected:
    void SetUp() override {
        definirHorloge(horloge);
        auto c = Composants::remplacants();
        auto ecran = std::make_unique<EcranVerrou>(app, file);
        verrou = ecran.get();
        c.verrou = std::move(ecran);
        LienService::Reglage lien;
        lien.chemin = racine.sous("/service.sock");
        lien.uidService = uidEffectif();
        lien.attenteEchec = 0.02;
        lien.attenteFin = 0.02;
        pair = std::make_unique<tests::PairService>(lien.chemin);
        delegue = std::make_unique<Delegue>(file, app, lien, std::move(c), ReglagesApplication{});
    }
    void TearDown() override {
        delegue.reset();
        definirHorloge(nullptr);
        signalerBlocage() = nullptr;
        identifiantsDemandes().reset();
    }
    bool pomper(const std::function<bool()>& condition, double secondes = 5) {
        return tests::pomperJusqua(*file, condition, secondes);
    }
    // The lines the service receives, while the main queue runs.
    std::vector<std::string> lignesEnPompant(int connexion, size_t n) {
        std::string recu;
        pomper([&] {
            recu += tests::PairService::lire(connexion, 0.005);
            return static_cast<size_t>(std::count(recu.begin(), recu.end(), '\n')) >= n;
        });
        std::vector<std::string> lignes;
        for (size_t debut = 0, fin; (fin = recu.find('\n', debut)) != std::string::npos; debut = fin + 1)
            lignes.push_back(recu.substr(debut, fin - debut));
        return lignes;
    }
    void envoyer(int connexion, const MessageService& m) { ASSERT_TRUE(tests::PairService::envoyer(connexion, m.versTexte() + "\n")); }

    tests::RacineTemporaire racine;
    std::shared_ptr<HorlogeManuelle> horloge = std::make_shared<HorlogeManuelle>(1'800'000'000);
    std::shared_ptr<FileManuelle> file = std::make_shared<FileManuelle>("principale");
    std::shared_ptr<Application> app = Application::creer();
    EcranVerrou* verrou = nullptr;
    std::unique_ptr<tests::PairService> pair;
    std::unique_ptr<Delegue> delegue;
};

}  // namespace

TEST_F(VerrouParLeDelegue, EtatVerrouilleOctroiReponsePuisEtatLibre) {
    delegue->applicationDidFinishLaunching();
    int c = pair->accepter();
    ASSERT_GE(c, 0);
    ASSERT_EQ(lignesEnPompant(c, 1).size(), 1u) << "bonjour";

    MessageService etat;
    etat.type = "etat";
    etat.active = true;
    etat.protege = true;
    etat.verrou = "limite";
    etat.minutesUtilisees = 61;
    etat.limiteMinutes = 60;
    envoyer(c, etat);
    ASSERT_TRUE(pomper([&] { return verrou->estAffiche(); }));
    EXPECT_EQ(verrou->detail()->texte, "61 min utilisées sur 60 min. À demain !");

    // An adult types the code and presses Return: one "deverrouiller".
    verrou->choixDuree()->choisir(2);
    app->taper("4321");
    app->appuyerEntree();
    auto lignes = lignesEnPompant(c, 1);
    ASSERT_EQ(lignes.size(), 1u);
    auto demande = MessageAgent::lire(lignes[0]);
    ASSERT_TRUE(demande);
    EXPECT_EQ(demande->type, "deverrouiller");
    EXPECT_EQ(demande->pin, "4321");
    EXPECT_EQ(demande->minutes, 60);

    MessageService reponse;
    reponse.type = "reponse";
    reponse.ok = true;
    reponse.message = "60 min accordées.";
    envoyer(c, reponse);
    ASSERT_TRUE(pomper([&] { return verrou->message()->texte == "60 min accordées."; }));
    EXPECT_EQ(verrou->message()->couleur, Couleur::rgba(0.25, 0.85, 0.8, 1));
    EXPECT_TRUE(verrou->estAffiche());

    etat.verrou.reset();
    envoyer(c, etat);
    ASSERT_TRUE(pomper([&] { return !verrou->estAffiche(); }));
    EXPECT_TRUE(app->optionsPresentation().aucune());
    EXPECT_EQ(file->nombreMinuteurs(), 1u) << "only the delegate's 30-second tick is left";
    pair->fermer(c);
}
