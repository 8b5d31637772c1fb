// The protection service under a manual scheduler, a hand-moved clock, the simulated macOS and the
// account-server stand-in.
#include "protection/Service.hpp"

#include <gtest/gtest.h>


#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/systeme/ListePropriete.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "plateforme/systeme/SystemeMac.hpp"
#include "protection/Globaux.hpp"
#include "protection/PreferencesNavigateurs.hpp"
#include "support/ClientAgent.hpp"
#include "support/Racine.hpp"
#include "support/ServeurCompte.hpp"
#include "support/Temps.hpp"
#include "support/UnboundDoH.hpp"

namespace sentrelle {
namespace {

using plateforme::FileManuelle;
using plateforme::HorlogeManuelle;
using plateforme::SimulationMac;

constexpr const char* pinAdmin = "2468";

class ServiceTest : public ::testing::Test {
protected:
    tests::FuseauTemporaire fuseau{"Europe/Paris"};
    tests::RacineTemporaire racine;
    tests::ServeurCompte serveur;
    std::shared_ptr<HorlogeManuelle> horloge = std::make_shared<HorlogeManuelle>();
    std::shared_ptr<FileManuelle> file = std::make_shared<FileManuelle>("service");
    std::shared_ptr<FileManuelle> fileSysteme = std::make_shared<FileManuelle>("systeme");
    std::shared_ptr<SimulationMac> mac = std::make_shared<SimulationMac>();
    std::vector<std::string> journal;
    std::shared_ptr<Service> service;

    void SetUp() override {
        auto r = plateforme::reglages();
        r.racine = racine.chemin();
        r.fichierCA = serveur.fichierCA();
        r.baseDoH = "https://127.0.0.1:9/";
        plateforme::definirReglages(r);
        // Monday 14 December 2026, 10:00 in Paris.
        horloge->fixer(tests::instantLocal(2026, 12, 14, 10, 0));
        plateforme::definirHorloge(horloge);
        plateforme::definirExecuteur(mac);
        plateforme::definirSystemeMac(mac->systeme());
        plateforme::definirCaptureJournal([this](const std::string& l) { journal.push_back(l); });
        preparerDossiers();
    }

    void TearDown() override {
        service.reset();
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirExecuteur(nullptr);
        plateforme::definirSystemeMac(nullptr);
        plateforme::definirHorloge(nullptr);
    }


    Config config() {
        Config c;
        c.clientCode = "famille";
        c.token = "jeton";
        c.deviceId = "mac-1";
        c.pinSel = "SEL";
        c.pinHash = empreintePin("SEL", pinAdmin);
        c.apiBase = serveur.base();
        c.prenom = "Camille";
        c.activeLe = horloge->maintenant();
        c.dnsOrigine = {{"Wi-Fi", {}}, {"Ethernet", {"192.168.1.1", "1.1.1.1"}}};
        return c;
    }

    // The policy in force, and the same one served by the account server.
    void creer(std::optional<PolitiqueMac> politique = std::nullopt) {
        if (politique) {
            ecrireFichier(politique->versTexte(), plateforme::cheminSysteme(chemins::politique), 0644);
            Json reponse = {{"windowsPolicy", politique->versJSON()}, {"version", politique->version}};
            serveur.programmer("/windows-policy", {200, ecrireJSON(reponse)});
        }
        Service::Options o;
        o.file = file;
        o.fileSysteme = fileSysteme;
        o.lancerTache = [](Service::Tache t) { t(); };  // network calls run at once against the stand-in
        o.sortir = [](int code) { FAIL() << "sortie " << code; };
        o.proxy.port = tests::portLibre();
        o.miseAJour.lanceur = [](std::function<void()> t) { t(); };
        service = Service::creer(config(), o);
    }

    // Runs whatever is due on both queues until nothing is left.
    void pomper() {
        for (int i = 0; i < 50; ++i)
            if (fileSysteme->executerPret() + file->executerPret() == 0) break;
    }

    // Moves time forward second by second, the wall clock with the queues.
    void avancer(double secondes) {
        for (double t = 0; t < secondes; t += 1) {
            horloge->avancer(1);
            file->avancer(1);
            fileSysteme->avancer(1);
            pomper();
        }
    }

    size_t alertes(const std::string& vecteur) {
        size_t n = 0;
        for (const auto& r : serveur.recues("/alert/bypass-attempt"))
            if (analyserJSON(r.corps).value_or(Json::object()).value("vector", "") == vecteur) ++n;
        return n;
    }

    size_t commandes(const std::vector<std::string>& args) {
        size_t n = 0;
        for (const auto& c : mac->journal())
            if (c.programme == "/bin/launchctl" && c.arguments == args) ++n;
        return n;
    }

    bool journalContient(const std::string& texte) {
        for (const auto& l : journal)
            if (l.find(texte) != std::string::npos) return true;
        return false;
    }

    std::shared_ptr<ServeurAgents::Agent> agentFictif(uint32_t uid, bool officiel) {
        return std::make_shared<ServeurAgents::Agent>(-1, uid, 0, officiel, horloge->maintenant());
    }
};

TEST_F(ServiceTest, DemarrageArmeLesMinuteursEtLesPremieresEcheances) {
    creer(PolitiqueMac{});
    service->demarrer();
    EXPECT_EQ(file->nombreMinuteurs(), 9u);
    EXPECT_TRUE(journalContient("Sentrelle 1.8 — appareil famille (Camille)"));
    EXPECT_TRUE(journalContient("DNS : écoute sur 127.0.0.1:"));
    pomper();
    EXPECT_TRUE(serveur.recues("/windows-policy").empty());
    avancer(4);
    EXPECT_TRUE(serveur.recues("/windows-policy").empty());
    avancer(1);
    EXPECT_EQ(serveur.recues("/windows-policy").size(), 1u);
    EXPECT_TRUE(serveur.recues("/read").empty());
    avancer(5);
    EXPECT_EQ(serveur.recues("/read").size(), 1u);
    avancer(10);
    EXPECT_EQ(serveur.recues("/heartbeat").size(), 1u);
    avancer(104);
    EXPECT_EQ(serveur.recues("/windows-policy").size(), 1u);
    avancer(1);
    EXPECT_EQ(serveur.recues("/windows-policy").size(), 2u);  // 5 s, then every 120 s
    // Nothing drifted after the first pass: no alert at all.
    EXPECT_TRUE(serveur.recues("/alert/bypass-attempt").empty());
}

TEST_F(ServiceTest, EtatSelonLAgent) {
    PolitiqueMac p;
    p.tempsEcran.enabled = true;
    p.tempsEcran.dailyLimitMinutes = 0;
    p.tempsEcran.bedtime.enabled = true;
    creer(p);
    auto officiel = service->messageEtat(*agentFictif(65534, true));  // "nobody" has an account name
    EXPECT_EQ(officiel.type, "etat");
    EXPECT_EQ(officiel.active, true);
    EXPECT_EQ(officiel.protege, true);
    EXPECT_EQ(officiel.verrou, "limite");
    EXPECT_EQ(officiel.clientCode, "famille");
    EXPECT_EQ(officiel.token, "jeton");
    EXPECT_EQ(officiel.apiBase, serveur.base());
    EXPECT_EQ(officiel.finCouvreFeu, "07:00");
    EXPECT_EQ(officiel.limiteMinutes, 0);
    EXPECT_EQ(officiel.secoursDNS, false);

    auto autre = service->messageEtat(*agentFictif(65534, false));
    EXPECT_FALSE(autre.clientCode || autre.token || autre.apiBase);

    for (uint32_t uid : {0u, 4000000u}) {  // root, and an id with no account
        auto e = service->messageEtat(*agentFictif(uid, true));
        EXPECT_EQ(e.protege, false);
        EXPECT_FALSE(e.verrou);
        EXPECT_EQ(e.minutesUtilisees, 0);
        EXPECT_EQ(e.limiteMinutes, 0);
    }
}

TEST_F(ServiceTest, SurveillanceDeSessionRelanceAlerteEtDeconnecte) {
    PolitiqueMac p;
    p.tempsEcran.enabled = true;
    p.tempsEcran.dailyLimitMinutes = 0;  // the limit is reached at once
    creer(p);
    service->demarrer();
    const std::vector<std::string> bootstrap = {"bootstrap", "gui/501", "/Library/LaunchAgents/com.sentrelle.agent.plist"};
    const std::vector<std::string> deconnexion = {"bootout", "gui/501"};
    // Checks at 3, 18, 33 s...: the absence starts at 3 s, so the first relaunch is at 48 s (absence 45 > 30).
    avancer(47);
    EXPECT_EQ(commandes(bootstrap), 0u);
    avancer(1);
    EXPECT_EQ(commandes(bootstrap), 1u);
    EXPECT_EQ(commandes({"kickstart", "gui/501/com.sentrelle.agent"}), 1u);
    avancer(45);  // 93 s: exactly 45 s since the relaunch, not more
    EXPECT_EQ(commandes(bootstrap), 1u);
    avancer(15);  // 108 s
    EXPECT_EQ(commandes(bootstrap), 2u);
    EXPECT_EQ(alertes("mac_agent_arrete"), 0u);
    avancer(303 - 108);  // absence 300 s: not more yet
    EXPECT_EQ(alertes("mac_agent_arrete"), 0u);
    avancer(15);
    EXPECT_EQ(alertes("mac_agent_arrete"), 1u);
    EXPECT_EQ(commandes(deconnexion), 1u);
    EXPECT_TRUE(journalContient("verrou sans agent : fermeture de la session de eleve"));
    avancer(600);
    EXPECT_EQ(commandes(deconnexion), 1u);  // once per absence
    EXPECT_EQ(alertes("mac_agent_arrete"), 1u);  // once an hour
    EXPECT_TRUE(journalContient("temps d'écran : limite"));
}

TEST_F(ServiceTest, PasDeSessionALaFenetreDeConnexion) {
    creer();
    mac->modifier([](plateforme::ModeleMac& m) { m.console = plateforme::ConsoleMac{"loginwindow", 0}; });
    service->demarrer();
    avancer(400);
    EXPECT_EQ(commandes({"bootstrap", "gui/0", "/Library/LaunchAgents/com.sentrelle.agent.plist"}), 0u);
    EXPECT_EQ(service->compteur.etat.minutes, 0);
    EXPECT_EQ(alertes("mac_agent_arrete"), 0u);
}

TEST_F(ServiceTest, MinutesAMinuitEtRappelUneFois) {
    PolitiqueMac p;
    p.tempsEcran.enabled = true;
    p.tempsEcran.dailyLimitMinutes = 7;
    creer(p);
    horloge->fixer(tests::instantLocal(2026, 12, 14, 23, 57));
    service->brancherAgents();
    tests::ClientAgent client(service->serveur->cheminSocket());
    ASSERT_TRUE(client.connecte());
    pomper();
    ASSERT_TRUE(client.attendre("etat", 10));

    service->compterMinute();  // 1 minute: nothing
    service->compterMinute();  // 2 minutes: 7 = 2 + 5, the reminder
    pomper();
    auto rappel = client.attendre("rappel", 10);
    ASSERT_TRUE(rappel);
    EXPECT_EQ(rappel->message, "Plus que 5 minutes d'écran aujourd'hui.");
    EXPECT_FALSE(rappel->ok || rappel->politique);
    service->compterMinute();  // 3 minutes: no reminder
    pomper();
    EXPECT_FALSE(client.attendre("rappel", 0.2));
    EXPECT_EQ(service->compteur.etat.minutes, 3);

    // An idle minute is not counted.
    mac->modifier([](plateforme::ModeleMac& m) { m.inactiviteSecondes = 600; });
    service->compterMinute();
    EXPECT_EQ(service->compteur.etat.minutes, 3);
    // ...unless something keeps the display awake.
    mac->modifier([](plateforme::ModeleMac& m) { m.assertionsAffichage = 1; });
    service->compterMinute();
    EXPECT_EQ(service->compteur.etat.minutes, 4);

    horloge->fixer(tests::instantLocal(2026, 12, 15, 0, 1));  // past midnight: a new day
    service->compterMinute();
    EXPECT_EQ(service->compteur.etat.minutes, 1);
}

TEST_F(ServiceTest, DeriveApresDemarrageAlerteUneFoisParHeure) {
    creer();
    mac->modifier([](plateforme::ModeleMac& m) { m.services[0].dns = {"8.8.8.8"}; });
    service->demarrer();
    avancer(2);
    // The first settings pass repairs everything without an alert.
    EXPECT_FALSE(service->premierControle);
    EXPECT_EQ(mac->modele().services[0].dns, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(alertes("mac_dns_modifie"), 0u);
    EXPECT_EQ(alertes("mac_pare_feu"), 0u);

    mac->modifier([](plateforme::ModeleMac& m) { m.services[0].dns = {"9.9.9.9"}; });
    avancer(5);
    EXPECT_EQ(alertes("mac_dns_modifie"), 1u);
    EXPECT_EQ(mac->modele().services[0].dns, (std::vector<std::string>{"127.0.0.1", "::1"}));
    mac->modifier([](plateforme::ModeleMac& m) { m.services[0].dns = {"9.9.9.9"}; });
    avancer(600);
    EXPECT_EQ(alertes("mac_dns_modifie"), 1u);
    mac->modifier([](plateforme::ModeleMac& m) { m.pf.active = false; });
    avancer(60);
    EXPECT_EQ(alertes("mac_pare_feu"), 1u);
}

TEST_F(ServiceTest, DeriveSeulementDuJeuPrincipalNAlertePas) {
    creer();
    service->premierControle = false;
    service->signalerDerive({"pf:jeu_apple"});
    EXPECT_EQ(alertes("mac_pare_feu"), 0u);
    service->signalerDerive({"pf:jeu_apple", "pf:regles", "proxy:Wi-Fi", "proxy:Wi-Fi", "dns:Wi-Fi", "dns:LAN"});
    auto corps = *analyserJSON(serveur.recues("/alert/bypass-attempt").at(0).corps);
    std::map<std::string, std::string> details;
    for (const auto& r : serveur.recues("/alert/bypass-attempt")) {
        auto j = *analyserJSON(r.corps);
        details[j["vector"]] = j["package"];
        EXPECT_EQ(j["clientCode"], "famille");
        EXPECT_EQ(j["token"], "jeton");
        EXPECT_TRUE(j["timestamp"].is_number_integer());
    }
    EXPECT_EQ(details["mac_dns_modifie"], "dns:Wi-Fi dns:LAN");
    EXPECT_EQ(details["mac_proxy"], "coupé");
    EXPECT_EQ(details["mac_pare_feu"], "pf:jeu_apple pf:regles");
}

TEST_F(ServiceTest, VerificationReseauPasEmpileeQuandUnOutilBloque) {
    creer();
    service->surveillerReseau();
    service->surveillerReseau();
    service->surveillerReseau();
    // One check waits on the system queue, whatever the number of ticks.
    EXPECT_EQ(fileSysteme->executerPret(), 1u);
    file->executerPret();
    service->surveillerReseau();
    EXPECT_EQ(fileSysteme->executerPret(), 1u);
}

TEST_F(ServiceTest, PasseDeReglagesPasEmpileeUnChangementDePolitiqueRepasseEnsuite) {
    creer();
    auto prive = [] {
        const std::string chemin = politiquesNavigateurs(false).front().first;  // Chrome's
        auto octets = plateforme::lireFichier(plateforme::cheminSysteme(chemin));
        auto lu = octets ? plateforme::lireListePropriete(*octets) : std::nullopt;
        return lu ? lu->value("IncognitoModeAvailability", -1) : -1;
    };
    // A pass waits behind a hung tool: the 60-second ticks queue nothing more.
    service->reappliquerReglages();
    service->reappliquerReglages();
    service->reappliquerReglages();
    // A new policy meanwhile: the waiting pass has the old flag, one more pass follows it.
    PolitiqueMac p;
    p.version = 2;
    p.filtre.blockIncognito = true;
    service->appliquerReponsePolitique(p, std::nullopt);
    EXPECT_EQ(fileSysteme->executerPret(), 1u);
    EXPECT_EQ(prive(), 0);
    file->executerPret();
    EXPECT_EQ(fileSysteme->executerPret(), 1u);
    EXPECT_EQ(prive(), 1);
    file->executerPret();
    EXPECT_EQ(fileSysteme->executerPret(), 0u);
    // Over: the next tick queues a pass again.
    service->reappliquerReglages();
    EXPECT_EQ(fileSysteme->executerPret(), 1u);
}

TEST_F(ServiceTest, PolitiqueChangeePousseeUneFois) {
    creer();
    service->brancherAgents();
    tests::ClientAgent client(service->serveur->cheminSocket());
    pomper();
    ASSERT_TRUE(client.attendre("etat", 10));

    PolitiqueMac nouvelle;
    nouvelle.version = 12;
    nouvelle.filtre.nsfwLevel = "high";
    service->appliquerReponsePolitique(nouvelle, std::nullopt);
    pomper();
    auto etat = client.attendre("etat", 10);
    ASSERT_TRUE(etat);
    EXPECT_EQ(etat->politique->filtre.nsfwLevel, "high");
    EXPECT_EQ(chargerPolitique(), nouvelle);
    EXPECT_EQ(plateforme::infoFichier(plateforme::cheminSysteme(chemins::politique))->mode, 0644u);
    EXPECT_TRUE(journalContient("politique 12 reçue"));
    EXPECT_EQ(serveur.recues("/heartbeat").size(), 1u);

    service->appliquerReponsePolitique(nouvelle, std::nullopt);  // equal: nothing
    service->appliquerReponsePolitique(std::nullopt, std::nullopt);
    pomper();
    EXPECT_FALSE(client.attendre("etat", 0.3));
    EXPECT_EQ(serveur.recues("/heartbeat").size(), 1u);
}

TEST_F(ServiceTest, SynchronisationPolitiqueDepuisLeServeur) {
    creer();
    serveur.programmer("/windows-policy", {200, R"({"windowsPolicy":{"version":7},"version":3})"});
    service->synchroniserPolitique();
    pomper();
    EXPECT_EQ(service->politique.version, 3);
    serveur.programmer("/windows-policy", {500, R"({"error":"panne"})"});
    service->synchroniserPolitique();
    pomper();
    EXPECT_TRUE(journalContient("politique : panne"));
    EXPECT_EQ(service->politique.version, 3);
}

TEST_F(ServiceTest, DeverrouillageMauvaisPuisBonCodeEtLimiteur) {
    PolitiqueMac p;
    p.tempsEcran.enabled = true;
    p.tempsEcran.dailyLimitMinutes = 0;
    creer(p);
    service->brancherAgents();
    tests::ClientAgent client(service->serveur->cheminSocket());
    pomper();
    client.attendre("etat", 10);

    auto demander = [&](std::optional<std::string> pin, std::optional<int64_t> minutes, const char* type = "deverrouiller") {
        MessageAgent m;
        m.type = type;
        m.pin = pin;
        m.minutes = minutes;
        client.envoyer(m);
        pomper();
        return client.attendre("reponse", 10);
    };
    auto r = demander("0000", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ok, false);
    EXPECT_EQ(r->message, "Code incorrect.");
    r = demander(std::nullopt, 10);  // no PIN counts as a wrong one
    EXPECT_EQ(r->message, "Code incorrect.");
    r = demander(pinAdmin, std::nullopt);
    EXPECT_EQ(r->ok, true);
    EXPECT_EQ(r->message, "Débloqué pour 30 min.");
    auto etat = client.attendre("etat", 10);
    ASSERT_TRUE(etat);
    EXPECT_TRUE(etat->deblocageJusqua);
    EXPECT_TRUE(journalContient("déblocage temps d'écran : Débloqué pour 30 min."));

    for (int i = 0; i < 5; ++i) demander("0000", 10);
    r = demander(pinAdmin, 10);
    EXPECT_EQ(r->ok, false);
    EXPECT_EQ(r->message, "Trop d'essais. Réessayez dans quelques minutes.");
    horloge->avancer(601);
    r = demander(pinAdmin, 90, "pause");
    EXPECT_EQ(r->ok, true);
    EXPECT_EQ(r->message, "Analyse d'écran suspendue 60 min.");
    // The alert carries the minutes as asked, before clamping.
    auto alerte = *analyserJSON(serveur.recues("/alert/bypass-attempt").back().corps);
    EXPECT_EQ(alerte["vector"], "mac_pause_ada");
    EXPECT_EQ(alerte["package"], "90 min");
}

TEST_F(ServiceTest, LesLignesQueCausentLesApplicationsSontLimitees) {
    creer();
    auto inonde = agentFictif(65534, false);
    auto autre = agentFictif(0, true);
    auto lignes = [&](const std::string& texte) {
        return std::count_if(journal.begin(), journal.end(),
                             [&](const std::string& l) { return l.find(texte) != std::string::npos; });
    };
    MessageAgent code;
    code.type = "deverrouiller";
    code.pin = "0000";
    for (int i = 0; i < 5000; ++i) service->traiterMessage(inonde, code);
    MessageAgent b;
    b.type = "blocage";
    service->traiterMessage(inonde, b);
    const auto limite = static_cast<long>(ServeurAgents::Limites{}.lignesJournal);
    EXPECT_EQ(lignes("déblocage temps d'écran : "), limite);
    EXPECT_EQ(lignes("ADA : contenu masqué"), 0);
    // Another user's application and the service's own lines are not held back.
    service->traiterMessage(autre, b);
    EXPECT_EQ(lignes("ADA : contenu masqué (image) pour root"), 1);
    service->alerter("mac_proxy", "coupé");
    EXPECT_EQ(lignes("🚨 mac_proxy coupé"), 1);

    // At the end of the period one line counts what was left out; then lines are written again.
    avancer(59);
    EXPECT_EQ(lignes("lignes de journal omises"), 0);
    avancer(1);
    EXPECT_EQ(lignes("applications de l'uid 65534 : 4981 lignes de journal omises"), 1);
    service->traiterMessage(inonde, b);
    EXPECT_EQ(lignes("ADA : contenu masqué (image) pour nobody"), 1);
    EXPECT_EQ(lignes("lignes de journal omises"), 1);
}

TEST_F(ServiceTest, AlertesDesApplicationsBorneesEtBlocagesDuJour) {
    creer();
    auto agent = agentFictif(65534, false);
    MessageAgent a;
    a.type = "alerte";
    a.vecteur = "autre_vecteur";
    service->traiterMessage(agent, a);
    a.vecteur.reset();
    service->traiterMessage(agent, a);
    EXPECT_TRUE(serveur.recues("/alert/bypass-attempt").empty());
    a.vecteur = "mac_essai";
    a.detail = std::string(5000, 'x') + "\nfausse ligne";
    service->traiterMessage(agent, a);
    service->traiterMessage(agent, a);
    ASSERT_EQ(serveur.recues("/alert/bypass-attempt").size(), 1u);
    EXPECT_EQ((*analyserJSON(serveur.recues("/alert/bypass-attempt")[0].corps))["package"].get<std::string>().size(),
              Service::longueurMaxDetail);
    // A flood of distinct vectors keeps the table bounded...
    for (int i = 0; i < 1000; ++i) {
        a.vecteur = "mac_" + std::to_string(i);
        service->traiterMessage(agent, a);
    }
    EXPECT_LE(service->dernieresAlertes.size(), Service::vecteursMax);
    for (const auto& l : journal) EXPECT_EQ(l.find('\n'), std::string::npos);
    // ...and never mutes the service's own alerts.
    service->premierControle = false;
    service->signalerDerive({"dns:Wi-Fi", "proxy:Wi-Fi", "pf:regles"});
    service->surSecoursDNS(true);
    for (const char* vecteur : {"mac_dns_modifie", "mac_proxy", "mac_pare_feu", "mac_secours_dns"})
        EXPECT_EQ(alertes(vecteur), 1u) << vecteur;
    EXPECT_LE(service->dernieresAlertes.size(), Service::vecteursMax + 8);
    // An hour later the applications' vectors are taken again.
    horloge->avancer(3600);
    a.vecteur = "mac_apres_une_heure";
    service->traiterMessage(agent, a);
    EXPECT_EQ(alertes("mac_apres_une_heure"), 1u);

    MessageAgent b;
    b.type = "blocage";
    service->traiterMessage(agent, b);
    service->traiterMessage(agent, b);
    EXPECT_EQ(service->blocagesDuJour, 2);
    EXPECT_TRUE(journalContient("ADA : contenu masqué (image) pour nobody"));
    horloge->fixer(tests::instantLocal(2026, 12, 15, 0, 5));
    service->traiterMessage(agent, b);
    EXPECT_EQ(service->blocagesDuJour, 1);
}

TEST_F(ServiceTest, SecoursDNSAlerteEtRapport) {
    creer();
    service->surSecoursDNS(true);
    service->surSecoursDNS(false);
    EXPECT_EQ(alertes("mac_secours_dns"), 1u);
    EXPECT_EQ(serveur.recues("/heartbeat").size(), 2u);
}

TEST_F(ServiceTest, PinDeLaConsole) {
    creer();
    std::string empreinte = empreinteConsole("9999");
    std::string majuscules = empreinte;
    for (auto& c : majuscules) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    serveur.programmer("/read", {200, ecrireJSON(Json{{"newPinHash", majuscules}})});
    service->synchroniserPin();
    pomper();
    EXPECT_EQ(service->config.pinConsole, empreinte);
    EXPECT_TRUE(service->config.verifierPin("9999"));
    auto relue = Config::charger();
    ASSERT_TRUE(relue);
    EXPECT_EQ(relue->pinConsole, empreinte);
    EXPECT_EQ(plateforme::infoFichier(plateforme::cheminSysteme(chemins::config))->mode, 0600u);

    // Not 64 hexadecimal digits: ignored, the parents keep their code.
    for (std::string mauvais : {std::string(64, 'z'), std::string(63, 'a'), std::string("")}) {
        serveur.programmer("/read", {200, ecrireJSON(Json{{"newPinHash", mauvais}})});
        service->synchroniserPin();
        pomper();
        EXPECT_EQ(service->config.pinConsole, empreinte) << mauvais;
    }
}

TEST_F(ServiceTest, RapportDEtat) {
    creer();
    auto r = service->construireRapport();
    EXPECT_EQ(r.size(), 34u);
    EXPECT_EQ(r["platform"], "macos");
    EXPECT_EQ(r["serviceVersion"], "1.8");
    EXPECT_EQ(r["originalDns"], "Ethernet: 192.168.1.1 1.1.1.1 | Wi-Fi: auto");
    EXPECT_EQ(r["controlDPrimaryDns"], "DoH 127.0.0.1/famille via 127.0.0.1 / ::1");
    EXPECT_EQ(r["dnsProtected"], false);
    EXPECT_EQ(r["agentConnecte"], false);
    EXPECT_EQ(r["nsfwDetectionEnabled"], false);
    EXPECT_EQ(r["keywordFilterEnabled"], false);
    EXPECT_EQ(r["uninstalled"], false);
    EXPECT_EQ(r["lastHeartbeat"], r["lastSeen"]);
    EXPECT_EQ(r["userName"], "eleve");
    EXPECT_EQ(r["osVersion"], "macOS 14.5.0");
    EXPECT_EQ(Service::formaterDnsOrigine({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace sentrelle
