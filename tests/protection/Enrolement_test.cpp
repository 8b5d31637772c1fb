// Enrolment against the account-server stand-in over TLS: activerMac directly, the `activer` command, and
// an unenrolled `sentrelled service` enrolled from the official application.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "protection/Config.hpp"
#include "protection/Globaux.hpp"
#include "protection/ServiceEnAttente.hpp"
#include "support/ClientAgent.hpp"
#include "support/Racine.hpp"
#include "support/ServeurCompte.hpp"

namespace sentrelle {
namespace {

using namespace std::chrono_literals;
using tests::ReponseProgrammee;
using tests::ServeurCompte;

tests::RacineTemporaire& racine() {
    static tests::RacineTemporaire r;
    return r;
}

ReponseProgrammee reponse(int statut, std::string corps, std::string type = "application/json") {
    ReponseProgrammee r;
    r.statut = statut;
    r.corps = std::move(corps);
    r.typeContenu = std::move(type);
    return r;
}

std::string cheminConfig() { return plateforme::cheminSysteme(chemins::config); }

// A computer whose Wi-Fi has its own DNS servers before any enrolment.
std::shared_ptr<plateforme::SimulationMac> macAvecDNS(std::vector<std::string> dns) {
    auto modele = plateforme::ModeleMac::parDefaut();
    modele.services.at(0).dns = std::move(dns);
    return std::make_shared<plateforme::SimulationMac>(modele);
}

Config ficheExistante(const std::string& code = "ANCIEN", const std::string& deviceId = "mac-ancien") {
    Config c;
    c.clientCode = code;
    c.token = "ancien-jeton";
    c.deviceId = deviceId;
    c.pinSel = "SEL";
    c.pinHash = empreintePin("SEL", "0000");
    c.apiBase = "https://ancienne.base";
    c.prenom = "Ancien";
    c.activeLe = 1'600'000'000;
    c.dnsOrigine = {{"Wi-Fi", {"10.0.0.1"}}};
    c.amorceV4 = {"1.2.3.4"};
    return c;
}

class EnrolementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { serveur = std::make_unique<ServeurCompte>(); }
    static void TearDownTestSuite() { serveur.reset(); }

    void SetUp() override {
        plateforme::Reglages r;
        r.racine = racine().chemin();
        r.fichierCA = serveur->fichierCA();
        r.baseAPI = serveur->base();
        r.baseDoH = "https://localhost/";
        plateforme::definirReglages(r);
        std::filesystem::remove_all(racine().sous("/Library"));
        serveur->retablir();
        serveur->effacerRecues();
        simulation = macAvecDNS({"192.168.1.1", "9.9.9.9"});
        plateforme::definirExecuteur(simulation);
        plateforme::definirCaptureJournal([this](const std::string& l) {
            std::lock_guard<std::mutex> g(mj);
            journal.push_back(l);
        });
    }
    void TearDown() override {
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirExecuteur(nullptr);
        plateforme::definirHorloge(nullptr);
    }

    std::vector<std::string> lignesJournal() {
        std::lock_guard<std::mutex> g(mj);
        return journal;
    }

    static std::unique_ptr<ServeurCompte> serveur;
    std::shared_ptr<plateforme::SimulationMac> simulation;
    std::mutex mj;
    std::vector<std::string> journal;
};
std::unique_ptr<ServeurCompte> EnrolementTest::serveur;

TEST_F(EnrolementTest, chaqueEchecDonneSonMessageEtLaisseLaFicheIntacte) {
    int portFerme;
    {
        ServeurCompte ferme;
        portFerme = ferme.port();
    }
    struct Cas {
        std::string code;
        std::optional<ReponseProgrammee> reponse;  // of /validate-client
        std::string message;                       // exact, or a prefix when it ends with "…"
        size_t requetes = 1;
        std::string base = {};                     // empty: the stand-in
    };
    const std::vector<Cas> cas = {
        {"", std::nullopt, "Code client invalide.", 0},
        {std::string(65, 'A'), std::nullopt, "Code client invalide.", 0},
        {"AB CD", std::nullopt, "Code client invalide.", 0},
        {"code\n", std::nullopt, "Code client invalide.", 0},
        {"CAFÉ", std::nullopt, "Code client invalide.", 0},
        {"CODE", reponse(200, R"({"valid":false,"reason":"unknown_client"})"), "Code client inconnu."},
        {"CODE", reponse(200, R"({"valid":false,"reason":"suspended"})"), "Activation refusée (suspended)."},
        {"CODE", reponse(200, R"({"valid":false})"), "Activation refusée (?)."},
        {"CODE", reponse(200, R"({"valid":true,"pin":"1234"})"), "Activation refusée (?)."},
        {"CODE", reponse(200, R"({"valid":true,"token":"t","pin":""})"), "Activation refusée (?)."},
        {"CODE", reponse(200, R"({"valid":true,"token":"","pin":"1","reason":"quota"})"), "Activation refusée (quota)."},
        {"CODE", reponse(403, R"({"error":"Compte suspendu"})"), "Serveur injoignable : Compte suspendu"},
        {"CODE", reponse(500, "<html>panne</html>", "text/html"), "Serveur injoignable : HTTP 500"},
        {"CODE", reponse(404, R"({"error":404})"), "Serveur injoignable : HTTP 404"},
        {"CODE", reponse(200, "{}"), "Serveur injoignable : Réponse du serveur illisible…"},
        {"CODE", reponse(200, ""), "Serveur injoignable : …"},
        {"CODE", std::nullopt, "Serveur injoignable : …", 0, "https://127.0.0.1:" + std::to_string(portFerme)},
    };
    for (bool avecFiche : {true, false}) {
        for (const auto& c : cas) {
            std::filesystem::remove_all(racine().sous("/Library"));
            std::string avant;
            if (avecFiche) {
                preparerDossiers();
                ficheExistante().enregistrer();
                avant = *plateforme::lireFichier(cheminConfig());
            }
            serveur->retablir();
            serveur->effacerRecues();
            if (c.reponse) serveur->programmer("/validate-client", *c.reponse);

            auto r = activerMac(c.code, c.base.empty() ? serveur->base() : c.base);

            EXPECT_FALSE(r.succes) << c.message;
            const std::string suffixe = "…";
            if (c.message.size() > suffixe.size() && c.message.ends_with(suffixe)) {
                const std::string prefixe = c.message.substr(0, c.message.size() - suffixe.size());
                EXPECT_TRUE(r.message.starts_with(prefixe)) << r.message;
                EXPECT_GT(r.message.size(), prefixe.size()) << r.message;
            } else {
                EXPECT_EQ(r.message, c.message);
            }
            EXPECT_EQ(serveur->recues().size(), c.requetes) << c.message;
            if (avecFiche) {
                EXPECT_EQ(plateforme::lireFichier(cheminConfig()), avant) << c.message;
                EXPECT_EQ(plateforme::infoFichier(cheminConfig())->mode & 0777, 0600u);
            } else {
                EXPECT_FALSE(plateforme::existe(cheminConfig())) << c.message;
            }
        }
    }
}

TEST_F(EnrolementTest, unSuccesEcritLaFicheComplete) {
    auto horloge = std::make_shared<plateforme::HorlogeManuelle>(1'712'345'678.25);
    plateforme::definirHorloge(horloge);
    const std::string base = serveur->base() + "/";

    auto r = activerMac("Client_42-x", base);

    ASSERT_TRUE(r.succes) << r.message;
    EXPECT_EQ(r.message, "Mac activé pour « Camille Martin ».");
    auto info = plateforme::infoFichier(cheminConfig());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode & 0777, 0600u);
    auto c = Config::charger();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->clientCode, "Client_42-x");
    EXPECT_EQ(c->token, ServeurCompte::jetonParDefaut);
    EXPECT_EQ(c->apiBase, base);  // exactly as given
    EXPECT_EQ(c->prenom, "Camille Martin");
    EXPECT_EQ(c->activeLe, 1'712'345'678.25);
    EXPECT_TRUE(c->comptesExemptes.empty());
    EXPECT_FALSE(c->pinConsole);
    ASSERT_EQ(c->deviceId.size(), 40u);
    EXPECT_TRUE(c->deviceId.starts_with("mac-"));
    EXPECT_EQ(c->deviceId, [&] {
        std::string m = c->deviceId;
        for (char& x : m) x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
        return m;
    }());
    ASSERT_EQ(c->pinSel.size(), 36u);
    for (char x : c->pinSel) EXPECT_FALSE(std::islower(static_cast<unsigned char>(x))) << c->pinSel;
    EXPECT_TRUE(c->verifierPin(ServeurCompte::pinParDefaut));
    EXPECT_FALSE(c->verifierPin("0000"));
    // The servers the computer used before the protection, to give back at removal.
    EXPECT_EQ(c->dnsOrigine.at("Wi-Fi"), (std::vector<std::string>{"192.168.1.1", "9.9.9.9"}));
    // The filtering resolver's addresses (its host is localhost here).
    EXPECT_EQ(c->amorceV4, std::vector<std::string>{"127.0.0.1"});

    bool trace = false;
    for (const auto& l : lignesJournal()) {
        trace |= l.find("activé pour Camille Martin (Client_42-x) — localhost → 127.0.0.1") != std::string::npos;
        EXPECT_EQ(l.find(ServeurCompte::jetonParDefaut), std::string::npos) << l;
        EXPECT_EQ(l.find(ServeurCompte::pinParDefaut), std::string::npos) << l;
    }
    EXPECT_TRUE(trace);
}

TEST_F(EnrolementTest, leNomAfficheSeComposeDeCeQueLeServeurDonne) {
    struct Cas {
        std::string reponse;
        std::string prenom;
        std::string nomAffiche;
    };
    const std::vector<Cas> cas = {
        {R"("prenom":"Camille","nom":"Martin")", "Camille Martin", "Camille Martin"},
        {R"("prenom":"Camille")", "Camille", "Camille"},
        {R"("nom":"Martin")", "Martin", "Martin"},
        {R"("prenom":"","nom":"Martin")", "Martin", "Martin"},
        {R"("prenom":"Camille","nom":null)", "Camille", "Camille"},
        {R"("autre":1)", "", "CODE9"},
    };
    for (const auto& c : cas) {
        serveur->programmer("/validate-client",
                            reponse(200, R"({"valid":true,"token":"t","pin":"p",)" + c.reponse + "}"));
        auto r = activerMac("CODE9", serveur->base());
        ASSERT_TRUE(r.succes) << r.message;
        EXPECT_EQ(r.message, "Mac activé pour « " + c.nomAffiche + " ».");
        EXPECT_EQ(Config::charger()->prenom, c.prenom);
        bool trace = false;
        for (const auto& l : lignesJournal()) trace |= l.find("activé pour " + c.nomAffiche + " (CODE9) — ") != std::string::npos;
        EXPECT_TRUE(trace) << c.nomAffiche;
    }
}

TEST_F(EnrolementTest, reactiverGardeLAppareilPourLeMemeCodeEtToujoursLesDNSDOrigine) {
    ASSERT_TRUE(activerMac("PREMIER", serveur->base()).succes);
    const Config premiere = *Config::charger();
    // The protection then pins the computer's DNS to the local proxy.
    simulation->modifier([](plateforme::ModeleMac& m) {
        for (auto& s : m.services) s.dns = {"127.0.0.1", "::1"};
    });

    ASSERT_TRUE(activerMac("PREMIER", serveur->base()).succes);
    const Config memeCode = *Config::charger();
    EXPECT_EQ(memeCode.deviceId, premiere.deviceId);
    EXPECT_NE(memeCode.pinSel, premiere.pinSel);
    EXPECT_NE(memeCode.pinHash, premiere.pinHash);
    EXPECT_EQ(memeCode.dnsOrigine, premiere.dnsOrigine);

    ASSERT_TRUE(activerMac("SECOND", serveur->base()).succes);
    const Config autreCode = *Config::charger();
    EXPECT_NE(autreCode.deviceId, premiere.deviceId);
    EXPECT_TRUE(autreCode.deviceId.starts_with("mac-"));
    EXPECT_EQ(autreCode.dnsOrigine, premiere.dnsOrigine);
    EXPECT_EQ(autreCode.dnsOrigine.at("Wi-Fi"), (std::vector<std::string>{"192.168.1.1", "9.9.9.9"}));
}

TEST_F(EnrolementTest, unIdentifiantReprisVideEstRefuse) {
    preparerDossiers();
    ficheExistante("CODE", "").enregistrer();
    const auto avant = plateforme::lireFichier(cheminConfig());
    auto r = activerMac("CODE", serveur->base());
    EXPECT_FALSE(r.succes);
    EXPECT_EQ(r.message, "Identifiant d'appareil vide.");
    EXPECT_EQ(plateforme::lireFichier(cheminConfig()), avant);
}

TEST_F(EnrolementTest, unResolveurIntrouvableNEmpechePasLActivation) {
    plateforme::Reglages r = plateforme::reglages();
    r.baseDoH = "https://hote-inexistant.invalid/";
    plateforme::definirReglages(r);
    auto resultat = activerMac("CODE", serveur->base());
    ASSERT_TRUE(resultat.succes) << resultat.message;
    auto c = Config::charger();
    EXPECT_TRUE(c->amorceV4.empty());
    EXPECT_TRUE(c->amorceV6.empty());
}

TEST_F(EnrolementTest, uneFicheImpossibleAEcrireEstSignalee) {
    std::filesystem::create_directories(racine().sous("/Library/Application Support"));
    std::ofstream(racine().sous("/Library/Application Support/Sentrelle")) << "un fichier à la place du dossier";
    auto r = activerMac("CODE", serveur->base());
    EXPECT_FALSE(r.succes);
    EXPECT_TRUE(r.message.starts_with("Écriture de la fiche impossible : ")) << r.message;
    EXPECT_GT(r.message.size(), std::string("Écriture de la fiche impossible : ").size());
}

// ----- The daemon itself ----------------------------------------------------------------------------

std::vector<std::string> environnementDemon() {
    return {"SENTRELLE_RACINE=" + racine().chemin(), "SENTRELLE_CA=" + plateforme::reglages().fichierCA,
            "SENTRELLE_API=" + plateforme::reglages().baseAPI, "SENTRELLE_DOH=https://localhost/",
            "SENTRELLE_EXECUTEUR=simule"};
}

TEST_F(EnrolementTest, laCommandeActiverEnroleEtDitCeQuIlEnEst) {
    struct Cas {
        std::optional<ReponseProgrammee> reponse;
        std::string sortie;
        int statut;
    };
    const std::vector<Cas> cas = {
        {std::nullopt, "✅ Mac activé pour « Camille Martin ».\n", 0},
        {reponse(200, R"({"valid":false,"reason":"unknown_client"})"), "❌ Code client inconnu.\n", 1},
        {reponse(502, "passerelle", "text/plain"), "❌ Serveur injoignable : HTTP 502\n", 1},
    };
    for (const auto& c : cas) {
        std::filesystem::remove_all(racine().sous("/Library"));
        serveur->retablir();
        if (c.reponse) serveur->programmer("/validate-client", *c.reponse);
        const std::string base = serveur->base() + "/";
        auto s = tests::lancer(tests::cheminSentrelled(), {"activer", "CODE_CLI", "--api", base}, environnementDemon());
        EXPECT_EQ(s.statut, c.statut) << s.erreurStandard;
        EXPECT_EQ(s.sortieStandard, c.sortie);
        auto fiche = Config::charger();
        EXPECT_EQ(fiche.has_value(), c.statut == 0);
        if (fiche) {
            EXPECT_EQ(fiche->apiBase, base);
        }
    }
}

TEST_F(EnrolementTest, unServiceNonActiveSActiveDepuisLApplicationInstallee) {
    const std::string socket = plateforme::cheminSysteme(chemins::socketAgents);
    std::filesystem::remove(socket);
    tests::ProgrammeEnFond demon(tests::cheminSentrelled(), {"service"}, environnementDemon());
    ASSERT_TRUE(demon.attendreSortie("en attente du code client", 10)) << demon.sortie();

    // Any application learns that the computer is not enrolled; its "activer" does nothing.
    tests::ClientAgent quelconque(socket);
    ASSERT_TRUE(quelconque.connecte());
    auto etat = quelconque.recevoir(5);
    ASSERT_TRUE(etat);
    EXPECT_EQ(etat->type, "etat");
    EXPECT_EQ(etat->active, false);
    MessageAgent activer;
    activer.type = "activer";
    activer.detail = "INTRUS";
    ASSERT_TRUE(quelconque.envoyer(activer));
    EXPECT_TRUE(quelconque.silence(0.5));
    EXPECT_TRUE(serveur->recues().empty());

    activer.detail = " CODE_APP\n";
    tests::ProgrammeEnFond officiel(tests::installerAgentOfficiel(),
                                    {"--socket", socket, "--envoyer", activer.versTexte(), "--attendre", "activation",
                                     "--delai", "20"});
    EXPECT_EQ(officiel.attendreFin(25), 0) << officiel.sortie() << demon.sortie();
    EXPECT_NE(officiel.sortie().find(R"({"type":"activation","ok":true,"message":"Mac activé pour « Camille Martin »."})"),
              std::string::npos)
        << officiel.sortie();
    // Then the daemon ends so that launchd starts it again, protected.
    EXPECT_EQ(demon.attendreFin(10), 0) << demon.sortie();
    auto fiche = Config::charger();
    ASSERT_TRUE(fiche);
    EXPECT_EQ(fiche->clientCode, "CODE_APP");
    EXPECT_EQ(fiche->apiBase, serveur->base());
    auto recues = serveur->recues("/validate-client");
    ASSERT_EQ(recues.size(), 1u);
    EXPECT_EQ(analyserJSON(recues[0].corps), Json({{"clientCode", "CODE_APP"}}));
}

}  // namespace
}  // namespace sentrelle
