// The whole road of the protection with real processes: the built sentrelled against the account-server
// stand-in, unbound as the filtering resolver and the simulated macOS, in a temporary root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <thread>

#include "commun/Messages.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "support/ClientAgent.hpp"
#include "support/Racine.hpp"
#include "support/ServeurCompte.hpp"
#include "support/UnboundDoH.hpp"

namespace sentrelle {
namespace {

using namespace std::chrono_literals;

// The customer code doubles as the resolver's path: unbound serves DNS-over-HTTPS on /dns-query.
constexpr const char* code = "dns-query";

std::string lireTout(const std::string& chemin) { return plateforme::lireFichier(chemin).value_or(""); }

TEST(Protection, DeLActivationAuRetrait) {
    if (!tests::programmeDisponible("unbound") || !tests::programmeDisponible("dig")) GTEST_SKIP() << "unbound ou dig absent";
    tests::RacineTemporaire racine;
    tests::ServeurCompte compte;
    tests::UnboundDoH::Options o;
    o.donneesLocales = {"exemple.test. 300 IN A 192.0.2.7"};
    tests::UnboundDoH resolveur(o);
    resolveur.demarrer();

    std::string ca = racine.sous("/ca.pem");
    std::ofstream(ca) << lireTout(compte.fichierCA()) << lireTout(resolveur.fichierCA());
    uint16_t portDNS = tests::portLibre();
    std::string simulation = racine.sous("/simulation");
    std::vector<std::string> env = {"SENTRELLE_RACINE=" + racine.chemin(), "SENTRELLE_API=" + compte.base(),
                                    "SENTRELLE_CA=" + ca, "SENTRELLE_DOH=" + resolveur.base(),
                                    "SENTRELLE_PORT_DNS=" + std::to_string(portDNS), "SENTRELLE_EXECUTEUR=simule",
                                    "SENTRELLE_SIMULATION=" + simulation};
    auto sentrelled = [&](std::vector<std::string> args) { return tests::lancer(tests::cheminSentrelled(), args, env, 60); };

    // Enrolment from the command line.
    auto activation = sentrelled({"activer", code, "--api", compte.base()});
    ASSERT_EQ(activation.statut, 0) << activation.sortieStandard << activation.erreurStandard;
    EXPECT_EQ(activation.sortieStandard, "✅ Mac activé pour « Camille Martin ».\n");

    // The account's policy: screen time on with the day's limit already reached.
    Json politique = {{"windowsPolicy", {{"contentFilter", {{"nsfwLevel", "high"}}},
                                         {"screenTime", {{"enabled", true}, {"dailyLimitMinutes", 0}}}}},
                      {"version", 4}};
    compte.programmer("/windows-policy", {200, ecrireJSON(politique)});

    tests::ProgrammeEnFond service(tests::cheminSentrelled(), {"service"}, env);
    ASSERT_TRUE(service.attendreSortie("Sentrelle 1.8 — appareil dns-query (Camille Martin)", 20)) << service.sortie();

    // A name resolved through the local proxy and the DNS-over-HTTPS resolver.
    std::string reponse = tests::sortieCommande("dig @127.0.0.1 -p " + std::to_string(portDNS) +
                                                " exemple.test A +short +time=5 +tries=1");
    EXPECT_EQ(reponse, "192.0.2.7\n") << service.sortie();
    reponse = tests::sortieCommande("dig @::1 -p " + std::to_string(portDNS) + " exemple.test A +short +tcp +time=5");
    EXPECT_EQ(reponse, "192.0.2.7\n");

    // An application connects and gets the state; the policy fetched 5 s after start-up is pushed.
    std::string socket = racine.sous("/var/run/sentrelle.sock");
    tests::ClientAgent client(socket);
    ASSERT_TRUE(client.connecte());
    auto premier = client.attendre("etat", 5);
    ASSERT_TRUE(premier);
    EXPECT_EQ(premier->active, true);
    EXPECT_FALSE(premier->clientCode);  // not the installed application
    std::optional<MessageService> pousse = premier;
    for (int i = 0; i < 20 && (!pousse || !pousse->politique || pousse->politique->version != 4); ++i)
        pousse = client.attendre("etat", 2);
    ASSERT_TRUE(pousse && pousse->politique);
    EXPECT_EQ(pousse->politique->filtre.nsfwLevel, "high");
    EXPECT_TRUE(service.attendreSortie("politique 4 reçue", 20));

    // A protected user sees the lock and unlocks it with the admin code.
    auto commeNobody = [&](std::vector<std::string> args) {
        std::vector<std::string> tout = {"--reuid=65534", "--regid=65534", "--clear-groups", tests::cheminClientAgent(),
                                         "--socket", socket};
        tout.insert(tout.end(), args.begin(), args.end());
        return tests::lancer("/usr/bin/setpriv", tout, {}, 30);
    };
    auto verrouille = commeNobody({"--attendre", "etat", "--delai", "5"});
    EXPECT_NE(verrouille.sortieStandard.find("\"verrou\":\"limite\""), std::string::npos) << verrouille.sortieStandard;
    auto deblocage = commeNobody({"--envoyer", R"({"type":"deverrouiller","pin":"4321","minutes":20})", "--attendre",
                                  "reponse", "--delai", "5"});
    EXPECT_NE(deblocage.sortieStandard.find(R"({"type":"reponse","ok":true,"message":"Débloqué pour 20 min."})"),
              std::string::npos)
        << deblocage.sortieStandard;
    auto libre = commeNobody({"--attendre", "etat", "--delai", "5"});
    EXPECT_EQ(libre.sortieStandard.find("\"verrou\""), std::string::npos) << libre.sortieStandard;

    // The network of the simulated computer is pinned to the proxy.
    auto etat = sentrelled({"etat"});
    EXPECT_EQ(etat.statut, 0);
    EXPECT_NE(etat.sortieStandard.find("Réseau conforme: oui"), std::string::npos) << etat.sortieStandard;
    EXPECT_NE(etat.sortieStandard.find("Politique      : v4 — ADA high"), std::string::npos) << etat.sortieStandard;

    // Removal, as an uninstaller does it: the resident service is stopped first (otherwise its next network
    // check would pin the DNS again), then the command runs; a wrong code first.
    service.signaler(SIGTERM);
    ASSERT_TRUE(service.attendreFin(10));
    EXPECT_EQ(sentrelled({"desactiver", "0000"}).statut, 1);
    auto retrait = sentrelled({"desactiver", "4321"});
    EXPECT_EQ(retrait.statut, 0);
    EXPECT_EQ(retrait.sortieStandard,
              "DNS d'origine rendu, pare-feu retiré, réglages des navigateurs retirés.\n✅ Protection retirée de ce Mac.\n");
    EXPECT_FALSE(plateforme::existe(racine.sous("/Library/Application Support/Sentrelle/config.json")));
    bool signale = false;
    for (const auto& r : compte.recues("/heartbeat")) {
        auto j = analyserJSON(r.corps);
        if (j && (*j)["heartbeat"].value("uninstalled", false)) signale = true;
    }
    EXPECT_TRUE(signale);
    auto mac = plateforme::ModeleMac::depuisJson(*analyserJSON(lireTout(simulation + "/macos.json")));
    ASSERT_TRUE(mac);
    // Every service has the servers it had before the enrolment again.
    auto avant = plateforme::ModeleMac::parDefaut();
    ASSERT_EQ(mac->services.size(), avant.services.size());
    for (size_t i = 0; i < avant.services.size(); ++i) EXPECT_EQ(mac->services[i].dns, avant.services[i].dns);
}

}  // namespace
}  // namespace sentrelle
