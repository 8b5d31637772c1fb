// The delegate: what it does with the service's messages, what it sends, the service-absence alert.
#include "agent/Delegue.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "socle/Journal.hpp"
#include "agent/Remplacants.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "support/PairService.hpp"
#include "support/Pompe.hpp"
#include "support/Racine.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;
using sentrelle::tests::PairService;

namespace {

struct Alerte {
    std::string code, token, api, utilisateur;
};

class DelegueTest : public ::testing::Test {
protected:
    void SetUp() override {
        plateforme::definirHorloge(horloge);
        auto c = Composants::remplacants();
        c.menus = std::make_unique<MenusInactifs>();
        analyse = static_cast<AnalyseInactive*>(c.analyseur.get());
        titres = static_cast<FiltreTitresInactif*>(c.titres.get());
        verrou = static_cast<EcranVerrouInactif*>(c.verrou.get());
        codeAdmin = static_cast<FenetreCodeAdminInactive*>(c.codeAdmin.get());
        activation = static_cast<FenetreActivationInactive*>(c.activation.get());
        navigateurs = std::static_pointer_cast<NavigateursInactifs>(c.navigateurs);
        menus = static_cast<MenusInactifs*>(c.menus.get());
        demandes = std::static_pointer_cast<DemandesSiteInactives>(c.demandesSite);
        c.signalerServiceArrete = [this](const std::string& code, const std::string& token, const std::string& api,
                                         const std::string& utilisateur) {
            alertes.push_back({code, token, api, utilisateur});
        };
        LienService::Reglage lien;
        lien.chemin = racine.sous("/service.sock");
        lien.uidService = plateforme::uidEffectif();
        lien.attenteEchec = 0.02;
        lien.attenteFin = 0.02;
        ReglagesApplication reglages;
        reglages.baseAPI = "https://api.exemple.test";
        app->definirPreferences(plateforme::creerPreferencesMemoire());
        delegue = std::make_unique<Delegue>(file, app, lien, std::move(c), reglages);
    }
    void TearDown() override {
        delegue.reset();
        plateforme::definirHorloge(nullptr);
        signalerBlocage() = nullptr;
        identifiantsDemandes().reset();
    }
    // Launches with a service at the other end; returns the accepted connection after "bonjour".
    int lancerConnecte() {
        pair = std::make_unique<PairService>(racine.sous("/service.sock"));
        delegue->applicationDidFinishLaunching();
        int c = pair->accepter();
        EXPECT_GE(c, 0);
        EXPECT_TRUE(pomper([&] { return delegue->serviceJoignable() && menus->majs >= 2; }));
        auto lignes = PairService::lireLignes(c, 1, 2);
        EXPECT_EQ(lignes.size(), 1u);
        if (!lignes.empty()) bonjour = lignes[0];
        return c;
    }
    bool pomper(const std::function<bool()>& condition, double secondes = 5) {
        return tests::pomperJusqua(*file, condition, secondes);
    }
    static MessageService etat(std::optional<bool> active, std::optional<bool> protege,
                               std::optional<std::string> verrouRaison = std::nullopt) {
        MessageService m;
        m.type = "etat";
        m.active = active;
        m.protege = protege;
        m.verrou = std::move(verrouRaison);
        return m;
    }

    tests::RacineTemporaire racine;
    std::shared_ptr<plateforme::HorlogeManuelle> horloge = std::make_shared<plateforme::HorlogeManuelle>(1'800'000'000);
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>("principale");
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::unique_ptr<Delegue> delegue;
    std::unique_ptr<PairService> pair;
    std::string bonjour;
    AnalyseInactive* analyse = nullptr;
    FiltreTitresInactif* titres = nullptr;
    EcranVerrouInactif* verrou = nullptr;
    FenetreCodeAdminInactive* codeAdmin = nullptr;
    FenetreActivationInactive* activation = nullptr;
    std::shared_ptr<NavigateursInactifs> navigateurs;
    MenusInactifs* menus = nullptr;
    std::shared_ptr<DemandesSiteInactives> demandes;
    std::vector<Alerte> alertes;
};

}  // namespace

TEST_F(DelegueTest, EtatProposeLActivationUneFoisEtLaFermeUneFoisActive) {
    delegue->traiterMessage(etat(false, false));
    delegue->traiterMessage(etat(false, false));
    EXPECT_EQ(activation->affichages, 1);
    delegue->traiterMessage(etat(std::nullopt, std::nullopt));
    EXPECT_TRUE(activation->visible);
    // The menu still opens it.
    EXPECT_TRUE(delegue->executerAction("ouvrirActivation"));
    EXPECT_EQ(activation->affichages, 2);
    delegue->traiterMessage(etat(true, true));
    EXPECT_FALSE(activation->visible);
}

TEST_F(DelegueTest, VerrouAfficheSeulementActifProtegeEtVerrouille) {
    struct Cas {
        std::optional<bool> active, protege;
        std::optional<std::string> raison;
        bool affiche;
    };
    const Cas cas[] = {
        {true, true, "limite", true},   {true, false, "limite", false},         {false, true, "coucher", false},
        {true, true, std::nullopt, false}, {std::nullopt, true, "limite", false}, {true, std::nullopt, "coucher", false},
    };
    for (const auto& c : cas) {
        auto m = etat(c.active, c.protege, c.raison);
        m.minutesUtilisees = 61;
        m.limiteMinutes = 60;
        verrou->affiche = !c.affiche;  // each case must set it
        delegue->traiterMessage(m);
        EXPECT_EQ(verrou->affiche, c.affiche) << (c.raison ? *c.raison : "-");
        EXPECT_EQ(analyse->actif(), c.active == true && c.protege == true);
        EXPECT_EQ(titres->actif, c.active == true && c.protege == true);
        if (c.affiche) {
            EXPECT_EQ(verrou->raison, *c.raison);
            EXPECT_EQ(verrou->minutes, 61);
            EXPECT_EQ(verrou->limite, 60);
        }
    }
    // Minutes absent count as 0; limit and bedtime end stay absent.
    auto m = etat(true, true, "coucher");
    m.finCouvreFeu = "07:00";
    delegue->traiterMessage(m);
    EXPECT_EQ(verrou->minutes, 0);
    EXPECT_EQ(verrou->limite, std::nullopt);
    EXPECT_EQ(verrou->finCouvreFeu, "07:00");
}

TEST_F(DelegueTest, EtatDistribueLeFiltreLaPauseEtGardeLesIdentifiants) {
    auto m = etat(true, true);
    PolitiqueMac p;
    p.filtre.nsfwLevel = "high";
    p.filtre.adaPlus = true;
    m.politique = p;
    m.pauseADAJusqua = 1'800'000'600;
    m.clientCode = "C1";
    m.token = "T1";
    delegue->traiterMessage(m);
    EXPECT_EQ(analyse->filtre().nsfwLevel, "high");
    EXPECT_EQ(titres->filtre.nsfwLevel, "high");
    EXPECT_EQ(navigateurs->filtre.nsfwLevel, "high");
    EXPECT_EQ(analyse->pauseJusqua, 1'800'000'600);
    ASSERT_TRUE(delegue->identifiants());
    EXPECT_EQ(delegue->identifiants()->api, "https://api.exemple.test");  // no apiBase: the built-in base
    ASSERT_TRUE(identifiantsDemandes());
    EXPECT_EQ(identifiantsDemandes()->token, "T1");

    // Without a policy, the default filter; without both code and token, the credentials stay.
    auto sans = etat(true, true);
    sans.clientCode = "C2";  // no token
    delegue->traiterMessage(sans);
    EXPECT_EQ(analyse->filtre(), PolitiqueMac::Filtre{});
    EXPECT_EQ(navigateurs->filtre, PolitiqueMac::Filtre{});
    EXPECT_EQ(analyse->pauseJusqua, std::nullopt);
    EXPECT_EQ(delegue->identifiants()->code, "C1");

    auto avecBase = etat(true, true);
    avecBase.clientCode = "C3";
    avecBase.token = "T3";
    avecBase.apiBase = "https://autre.test";
    delegue->traiterMessage(avecBase);
    EXPECT_EQ(identifiantsDemandes()->code, "C3");
    EXPECT_EQ(identifiantsDemandes()->api, "https://autre.test");
}

TEST_F(DelegueTest, ReponsesActivationEtRappelRoutees) {
    MessageService r;
    r.type = "reponse";
    r.ok = true;
    r.message = "accordé";
    delegue->envoyerDeverrouillage("1234", 15);
    delegue->traiterMessage(r);
    delegue->envoyerCodeAdmin(PortFenetreCodeAdmin::Action::pauseADA, "1234", 30);
    delegue->traiterMessage(r);
    r.ok.reset();
    r.message.reset();
    delegue->traiterMessage(r);  // still to the window: only a send changes the route
    ASSERT_EQ(verrou->resultats.size(), 1u);
    EXPECT_EQ(verrou->resultats[0], std::make_pair(true, std::string("accordé")));
    ASSERT_EQ(codeAdmin->resultats.size(), 2u);
    EXPECT_EQ(codeAdmin->resultats[1], std::make_pair(false, std::string()));

    MessageService a;
    a.type = "activation";
    delegue->traiterMessage(a);
    ASSERT_EQ(activation->resultats.size(), 1u);
    EXPECT_EQ(activation->resultats[0], std::make_pair(false, std::string()));

    MessageService inconnu;
    inconnu.type = "autre";
    delegue->traiterMessage(inconnu);
    EXPECT_EQ(menus->majs, 0);
}

TEST_F(DelegueTest, MessagesEnvoyesAuService) {
    int c = lancerConnecte();
    EXPECT_EQ(bonjour, "{\"type\":\"bonjour\",\"version\":\"" + versionApp() +
                           "\",\"permissionEcran\":false,\"adaActive\":false,\"analyses\":0,\"blocages\":0}");
    EXPECT_TRUE(analyse->demarre);
    EXPECT_TRUE(titres->demarre);
    EXPECT_EQ(menus->installations, 1);
    // Every component's callbacks reach the service.
    analyse->surBlocage("image");
    titres->surBlocage("mots-clés");
    signalerBlocage()("navigateur");
    activation->surValidation("CODE-42");
    verrou->surDemandeDeblocage("1234", 15);
    codeAdmin->surValidation(PortFenetreCodeAdmin::Action::tempsEcran, "5678", 30);
    codeAdmin->surValidation(PortFenetreCodeAdmin::Action::pauseADA, "5678", 60);
    auto lignes = PairService::lireLignes(c, 7, 3);
    EXPECT_EQ(lignes, (std::vector<std::string>{
                          "{\"type\":\"blocage\",\"detail\":\"image\"}",
                          "{\"type\":\"blocage\",\"detail\":\"mots-clés\"}",
                          "{\"type\":\"blocage\",\"detail\":\"navigateur\"}",
                          "{\"type\":\"activer\",\"detail\":\"CODE-42\"}",
                          "{\"type\":\"deverrouiller\",\"pin\":\"1234\",\"minutes\":15}",
                          "{\"type\":\"deverrouiller\",\"pin\":\"5678\",\"minutes\":30}",
                          "{\"type\":\"pause\",\"pin\":\"5678\",\"minutes\":60}",
                      }));
    // The 30-second tick sends "statut".
    file->avancer(30);
    lignes = PairService::lireLignes(c, 1, 2);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].rfind("{\"type\":\"statut\"", 0), 0u);
    // The service goes away: sends are dropped (never kept for later), the menu follows.
    pair->fermer(c);
    ASSERT_TRUE(pomper([&] { return !delegue->serviceJoignable() && delegue->serviceAbsentDepuis(); }));
    analyse->surBlocage("image");
    verrou->surDemandeDeblocage("1234", 15);
    // Back: the new connection hears "bonjour" and nothing of what was sent meanwhile.
    int c2 = pair->accepter();
    ASSERT_GE(c2, 0);
    ASSERT_TRUE(pomper([&] { return delegue->serviceJoignable() && !delegue->serviceAbsentDepuis(); }));
    analyse->surBlocage("après");
    lignes = PairService::lireLignes(c2, 2, 5);
    ASSERT_EQ(lignes.size(), 2u);
    EXPECT_EQ(lignes[0].rfind("{\"type\":\"bonjour\"", 0), 0u);
    EXPECT_EQ(lignes[1], "{\"type\":\"blocage\",\"detail\":\"après\"}");
}

TEST_F(DelegueTest, EtatDeCaptureDuStatut) {
    analyse->actif_ = true;
    analyse->captureOk_ = true;
    struct Cas {
        std::optional<double> ilYA;  // last good capture, seconds ago
        bool detection;
        bool permission, adaActive;
    };
    // Without the permission, a capture under 30 s old vouches for it.
    const Cas cas[] = {
        {std::nullopt, true, false, false}, {29, true, true, true}, {31, true, false, false}, {5, false, true, false},
    };
    for (const auto& c : cas) {
        analyse->derniereCapture_ = c.ilYA ? std::optional<double>(horloge->maintenant() - *c.ilYA) : std::nullopt;
        analyse->filtre_.nsfwDetectionEnabled = c.detection;
        auto m = delegue->messageStatut("statut");
        EXPECT_EQ(m.permissionEcran, c.permission);
        EXPECT_EQ(m.adaActive, c.adaActive);
    }
}

TEST_F(DelegueTest, AlerteDeServiceAbsentUneFoisParHeure) {
    auto avecIdentifiants = etat(true, true);
    avecIdentifiants.clientCode = "C";
    avecIdentifiants.token = "T";
    // Absent since creation: 110 s, no alert; 130 s without credentials, none.
    horloge->avancer(110);
    delegue->envoyerStatut();
    horloge->avancer(20);
    delegue->envoyerStatut();
    EXPECT_TRUE(alertes.empty());
    delegue->traiterMessage(avecIdentifiants);
    delegue->envoyerStatut();
    ASSERT_EQ(alertes.size(), 1u);
    EXPECT_EQ(alertes[0].code, "C");
    EXPECT_EQ(alertes[0].api, "https://api.exemple.test");
    // Next ticks, and a reconnection then a new loss within the hour: nothing more.
    horloge->avancer(30);
    delegue->envoyerStatut();
    delegue->serviceConnecte();
    delegue->serviceDeconnecte();
    horloge->avancer(600);
    delegue->envoyerStatut();
    EXPECT_EQ(alertes.size(), 1u);
    horloge->avancer(3000);
    delegue->envoyerStatut();
    EXPECT_EQ(alertes.size(), 2u);
}

TEST_F(DelegueTest, AdressesOuvertesEtActionsDuMenu) {
    delegue->ouvrirURLs({"HTTPS://a.test/", "http://b.test/x", "file:///etc/passwd", "javascript:alert(1)", "sans-schema"});
    ASSERT_EQ(navigateurs->ouvertures.size(), 2u);
    EXPECT_EQ(navigateurs->ouvertures[0].adresse, "HTTPS://a.test/");
    EXPECT_FALSE(navigateurs->ouvertures[0].enOnglet);
    EXPECT_EQ(navigateurs->ouvertures[1].adresse, "http://b.test/x");
    EXPECT_TRUE(navigateurs->ouvertures[1].enOnglet);

    // Reopen: nothing with a key browser window among visible windows; a new window otherwise.
    navigateurs->cle = true;
    EXPECT_FALSE(delegue->applicationShouldHandleReopen(true));
    EXPECT_EQ(navigateurs->ouvertures.size(), 2u);
    EXPECT_FALSE(delegue->applicationShouldHandleReopen(false));
    EXPECT_EQ(navigateurs->ouvertures.size(), 3u);

    // A favourite loads in the key window, or opens one; a non-text object does nothing.
    EXPECT_TRUE(delegue->executerAction("ouvrirFavori:", std::string("https://f.test/")));
    EXPECT_EQ(navigateurs->chargements, std::vector<std::string>{"https://f.test/"});
    const auto ouvertures = navigateurs->ouvertures.size();
    EXPECT_TRUE(delegue->executerAction("ouvrirFavori:"));
    EXPECT_EQ(navigateurs->chargements.size(), 1u);
    EXPECT_EQ(navigateurs->ouvertures.size(), ouvertures);
    navigateurs->cle = false;
    EXPECT_TRUE(delegue->executerAction("ouvrirFavori:"));
    EXPECT_EQ(navigateurs->ouvertures.size(), ouvertures);
    EXPECT_TRUE(delegue->executerAction("ouvrirFavori:", std::string("https://g.test/")));
    EXPECT_EQ(navigateurs->ouvertures.back().adresse, "https://g.test/");
    EXPECT_TRUE(delegue->executerAction("nouvelOnglet:"));
    EXPECT_TRUE(navigateurs->ouvertures.back().enOnglet);
    // The site-request window, with no site filled in.
    EXPECT_TRUE(delegue->executerAction("demanderSite:"));
    EXPECT_EQ(demandes->ouvertures, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_TRUE(delegue->executerAction("ouvrirCodeAdmin"));
    EXPECT_EQ(codeAdmin->presentations, 1);
    EXPECT_FALSE(delegue->executerAction("quitter:"));
}

TEST_F(DelegueTest, BarreDEtatPermissionRappelEtServicesDuSysteme) {
    app->permissionEcran().definirReponseDemande(false);
    lancerConnecte();
    // The dimmed shield in the menu bar; the permission asked once since it was missing.
    ASSERT_EQ(app->elementsBarreEtat().size(), 1u);
    auto bouton = app->elementsBarreEtat()[0]->bouton;
    ASSERT_TRUE(bouton && bouton->image);
    EXPECT_EQ(bouton->image->taille, (plateforme::Taille{15, 17}));
    EXPECT_DOUBLE_EQ(bouton->image->opacite, 0.35);
    EXPECT_EQ(bouton->descriptionAccessibilite, "Sentrelle");
    EXPECT_EQ(app->permissionEcran().demandes(), 1u);

    // The reminder: a transient popover below the icon; nothing for an empty text.
    MessageService rappel;
    rappel.type = "rappel";
    rappel.message = "Plus que 5 minutes";
    delegue->traiterMessage(rappel);
    rappel.message = "";
    delegue->traiterMessage(rappel);
    ASSERT_EQ(app->bulles().size(), 1u);
    auto bulle = app->bulles()[0];
    EXPECT_TRUE(bulle->affichee());
    EXPECT_TRUE(bulle->transitoire);
    EXPECT_EQ(bulle->ancre(), bouton);
    EXPECT_EQ(bulle->bord(), plateforme::Bulle::Bord::bas);
    EXPECT_EQ(bulle->tailleContenu, (plateforme::Taille{312, 64}));
    auto etiquette = bulle->contenu->chercher<plateforme::Etiquette>();
    ASSERT_TRUE(etiquette);
    EXPECT_EQ(etiquette->texte, "Plus que 5 minutes");

    // Menu actions reach the delegate through the responder chain.
    auto element = plateforme::ElementMenu::creer("Bloquer les publicités", "basculerBloqueurPubs:");
    navigateurs->bloqueur = true;
    EXPECT_TRUE(app->declencher(*element));
    EXPECT_EQ(app->preferences().booleen("sntr.bloqueurPubs"), false);
    EXPECT_EQ(navigateurs->reinstallations, 1);
    EXPECT_TRUE(delegue->executerAction("navigateurParDefaut:"));
    EXPECT_TRUE(delegue->executerAction("ouvrirReglages"));
    EXPECT_EQ(app->espaceTravail().appels(),
              (std::vector<plateforme::AppelEspaceTravail>{
                  {"navigateurParDefaut", {"http"}},
                  {"ouvrirReglages", {"com.apple.preference.security", "Privacy_ScreenCapture"}}}));

    // With the permission, the status carries the analysis's own capture state.
    app->permissionEcran().definirAccordee(true);
    analyse->captureOk_ = false;
    EXPECT_EQ(delegue->messageStatut("statut").permissionEcran, false);
    analyse->captureOk_ = true;
    EXPECT_EQ(delegue->messageStatut("statut").permissionEcran, true);
}
