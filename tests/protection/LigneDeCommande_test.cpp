// The built sentrelled run as a subprocess in a temporary root.
#include <gtest/gtest.h>

#include "plateforme/base/Fichiers.hpp"
#include "protection/Config.hpp"
#include "support/ClientAgent.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {

using tests::lancer;
using tests::Sortie;

class LigneDeCommande : public ::testing::Test {
protected:
    tests::RacineTemporaire racine;

    Sortie sentrelled(std::vector<std::string> args, bool commeNobody = false) {
        std::vector<std::string> env = {"SENTRELLE_RACINE=" + racine.chemin(), "SENTRELLE_EXECUTEUR=simule",
                                        "TZ=UTC"};
        if (!commeNobody) return lancer(tests::cheminSentrelled(), args, env);
        std::vector<std::string> tout = {"--reuid=65534", "--regid=65534", "--clear-groups", tests::cheminSentrelled()};
        tout.insert(tout.end(), args.begin(), args.end());
        return lancer("/usr/bin/setpriv", tout, env);
    }

    void enroler(const std::string& politique = "") {
        Config c;
        c.clientCode = "famille";
        c.token = "t";
        c.deviceId = "mac-1234";
        c.pinSel = "SEL";
        c.pinHash = empreintePin("SEL", "2468");
        c.apiBase = "https://127.0.0.1:1";
        c.prenom = "Léa Martin";
        c.activeLe = 1765000000;
        c.dnsOrigine = {};
        std::string dossier = racine.sous("/Library/Application Support/Sentrelle");
        plateforme::creerDossiers(dossier, 0755);
        ecrireFichier(c.versTexte(), dossier + "/config.json", 0600);
        if (!politique.empty()) ecrireFichier(politique, dossier + "/politique.json", 0644);
    }
};

TEST_F(LigneDeCommande, MotsInconnusEtRoot) {
    auto s = sentrelled({"Etat"});
    EXPECT_EQ(s.statut, 2);
    EXPECT_EQ(s.sortieStandard, "Commande inconnue : Etat\n");

    for (auto args : std::vector<std::vector<std::string>>{
             {}, {"service"}, {"activer", "abc"}, {"verifier-pin"}, {"desactiver", "1"}}) {
        auto n = sentrelled(args, true);
        EXPECT_EQ(n.statut, 1) << (args.empty() ? "(rien)" : args[0]);
        EXPECT_EQ(n.sortieStandard, "Cette commande doit être lancée avec sudo.\n");
    }
}

TEST_F(LigneDeCommande, ActiverUsage) {
    const std::string usage = "Usage : sudo sentrelled activer CODE_CLIENT [--api URL]\n";
    for (auto code : {std::string(65, 'a'), std::string("a b"), std::string(""), std::string("abc\n")}) {
        auto s = sentrelled({"activer", code});
        EXPECT_EQ(s.statut, 2) << code;
        EXPECT_EQ(s.sortieStandard, usage);
    }
    auto s = sentrelled({"activer"});
    EXPECT_EQ(s.statut, 2);
    EXPECT_EQ(s.sortieStandard, usage);
}

TEST_F(LigneDeCommande, EtatNonActive) {
    auto root = sentrelled({"etat"});
    EXPECT_EQ(root.statut, 1);
    EXPECT_EQ(root.sortieStandard, "Non activé.\n");
    enroler();
    auto nobody = sentrelled({"etat"}, true);
    EXPECT_EQ(nobody.statut, 1);
    EXPECT_EQ(nobody.sortieStandard, "Non activé (ou lancez avec sudo pour lire la fiche).\n");
}

TEST_F(LigneDeCommande, EtatFeuille) {
    enroler();
    auto s = sentrelled({"etat"});
    EXPECT_EQ(s.statut, 0);
    EXPECT_EQ(s.sortieStandard.substr(0, s.sortieStandard.find('\n')),
              "Sentrelle 1.8 — Léa Martin (famille), appareil mac-1234");
    EXPECT_NE(s.sortieStandard.find("\nActivé le      : 2025-12-06 05:46:40 +0000\n"), std::string::npos);
    EXPECT_NE(s.sortieStandard.find("\nRéseau conforme: "), std::string::npos);
    EXPECT_NE(s.sortieStandard.find("\nPolitique      : v0 — ADA medium, mots-clés oui\n"), std::string::npos);
    EXPECT_NE(s.sortieStandard.find("\nTemps d'écran  : sans limite\n"), std::string::npos);

    enroler(R"({"version":5,"contentFilter":{"nsfwDetectionEnabled":false,"keywordFilterEnabled":false},)"
            R"("screenTime":{"bedtime":{"enabled":true}}})");
    s = sentrelled({"etat"});
    EXPECT_NE(s.sortieStandard.find("\nPolitique      : v5 — ADA coupée, mots-clés non\n"), std::string::npos);
    EXPECT_NE(s.sortieStandard.find("\nTemps d'écran  : sans limite, couvre-feu 21:00–07:00\n"), std::string::npos);

    enroler(R"({"screenTime":{"enabled":true,"dailyLimitMinutes":90}})");
    s = sentrelled({"etat"});
    EXPECT_NE(s.sortieStandard.find("\nTemps d'écran  : 90 min/jour\n"), std::string::npos);
}

TEST_F(LigneDeCommande, VerifierPin) {
    auto sans = sentrelled({"verifier-pin"});
    EXPECT_EQ(sans.statut, 1);
    EXPECT_EQ(sans.sortieStandard, "");
    EXPECT_EQ(sentrelled({"verifier-pin", "2468"}).statut, 1);  // not enrolled
    enroler();
    auto bon = sentrelled({"verifier-pin", "2468"});
    EXPECT_EQ(bon.statut, 0);
    EXPECT_EQ(bon.sortieStandard, "");
    auto mauvais = sentrelled({"verifier-pin", "2467"});
    EXPECT_EQ(mauvais.statut, 1);
    EXPECT_EQ(mauvais.sortieStandard, "");
    EXPECT_EQ(sentrelled({"verifier-pin", ""}).statut, 1);
}

TEST_F(LigneDeCommande, DesactiverRefus) {
    auto s = sentrelled({"desactiver", "2468"});
    EXPECT_EQ(s.statut, 2);
    EXPECT_EQ(s.sortieStandard, "Usage : sudo sentrelled desactiver CODE_ADMIN\n");
    enroler();
    s = sentrelled({"desactiver"});
    EXPECT_EQ(s.statut, 2);
    EXPECT_EQ(s.sortieStandard, "Usage : sudo sentrelled desactiver CODE_ADMIN\n");
    s = sentrelled({"desactiver", "0000"});
    EXPECT_EQ(s.statut, 1);
    EXPECT_EQ(s.sortieStandard, "❌ Code admin incorrect.\n");
    EXPECT_TRUE(plateforme::existe(racine.sous("/Library/Application Support/Sentrelle/config.json")));
}

TEST_F(LigneDeCommande, DesactiverSansServeurEtPinEffaceDeLaListeDesProcessus) {
    enroler(R"({"version":2})");
    std::string dossier = racine.sous("/Library/Application Support/Sentrelle");
    ecrireFichier("{}", dossier + "/temps-ecran.json", 0600);
    tests::ProgrammeEnFond p(tests::cheminSentrelled(), {"desactiver", "2468"},
                             {"SENTRELLE_RACINE=" + racine.chemin(), "SENTRELLE_EXECUTEUR=simule"});
    // During the two-second wait before the report, the operand is no longer readable by other users.
    ASSERT_TRUE(p.attendreSortie("DNS d'origine rendu", 10)) << p.sortie();
    auto ligne = plateforme::lireFichier("/proc/" + std::to_string(p.pid()) + "/cmdline");
    ASSERT_TRUE(ligne);
    EXPECT_NE(ligne->find("desactiver"), std::string::npos);
    EXPECT_EQ(ligne->find("2468"), std::string::npos);
    // The account server (https://127.0.0.1:1) cannot be reached: the removal goes on all the same.
    EXPECT_EQ(p.attendreFin(30), 0);
    EXPECT_NE(p.sortie().find("✅ Protection retirée de ce Mac."), std::string::npos);
    for (const char* f : {"config.json", "politique.json", "temps-ecran.json"})
        EXPECT_FALSE(plateforme::existe(dossier + "/" + f)) << f;
}

}  // namespace
}  // namespace sentrelle
