// The application against the real daemon: installed at its official path inside a temporary root, run as
// an ordinary user, it connects, greets, receives the state, notices the daemon going and comes back to it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "plateforme/base/Fichiers.hpp"
#include "support/ClientAgent.hpp"
#include "support/ModelesTest.hpp"
#include "support/Racine.hpp"
#include "support/ServeurCompte.hpp"
#include "support/UnboundDoH.hpp"

namespace sentrelle {
namespace {

size_t occurrences(const std::string& texte, const std::string& motif) {
    size_t n = 0;
    for (size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) ++n;
    return n;
}

bool attendreOccurrences(const tests::ProgrammeEnFond& p, const std::string& motif, size_t n, double secondes) {
    for (int i = 0; i < secondes * 20; ++i) {
        if (occurrences(p.sortie(), motif) >= n) return true;
        usleep(50'000);
    }
    return false;
}

TEST(Application, ConnexionAuDemonPerteEtRetour) {
    tests::RacineTemporaire racine;
    tests::ServeurCompte compte;
    std::string ca = racine.sous("/ca.pem");
    std::ofstream(ca) << plateforme::lireFichier(compte.fichierCA()).value_or("");
    std::vector<std::string> env = {"SENTRELLE_RACINE=" + racine.chemin(), "SENTRELLE_API=" + compte.base(),
                                    "SENTRELLE_CA=" + ca, "SENTRELLE_PORT_DNS=" + std::to_string(tests::portLibre()),
                                    "SENTRELLE_EXECUTEUR=simule", "SENTRELLE_SIMULATION=" + racine.sous("/simulation")};
    auto activation = tests::lancer(tests::cheminSentrelled(), {"activer", "famille", "--api", compte.base()}, env, 60);
    ASSERT_EQ(activation.statut, 0) << activation.sortieStandard << activation.erreurStandard;

    auto service = std::make_unique<tests::ProgrammeEnFond>(tests::cheminSentrelled(), std::vector<std::string>{"service"}, env);
    ASSERT_TRUE(service->attendreSortie("appareil famille", 20)) << service->sortie();

    // The application, installed where the daemon expects it, run as nobody.
    const std::string officiel = racine.sous("/Library/Application Support/Sentrelle/Sentrelle.app/Contents/MacOS/Sentrelle");
    std::filesystem::create_directories(std::filesystem::path(officiel).parent_path());
    std::filesystem::copy_file(std::string(SENTRELLE_BIN_DIR) + "/Sentrelle", officiel);
    // The browser's web process extension, where the installed application looks for it.
    std::filesystem::create_directories(std::filesystem::path(officiel).parent_path().parent_path() / "extensions-web");
    std::filesystem::copy_file(std::string(SENTRELLE_BIN_DIR) + "/../extensions-web/libsntr_images.so",
                               std::filesystem::path(officiel).parent_path().parent_path() / "extensions-web/libsntr_images.so");
    for (std::filesystem::path p = officiel; p.string().size() > 1; p = p.parent_path()) ::chmod(p.c_str(), 0755);
    std::string maison = racine.sous("/maison");
    std::filesystem::create_directories(maison);
    ::chown(maison.c_str(), 65534, 65534);
    tests::ProgrammeEnFond application("/usr/bin/setpriv",
                                       {"--reuid=65534", "--regid=65534", "--clear-groups", officiel},
                                       {"HOME=" + maison, "SENTRELLE_TRACE_MESSAGES=1"});
    ASSERT_TRUE(application.attendreSortie("message bonjour envoyé", 20)) << application.sortie();
    // The daemon took it for the official application: its state carries the device's credentials.
    ASSERT_TRUE(application.attendreSortie("identifiants de l'appareil", 20)) << application.sortie();
    EXPECT_NE(application.sortie().find("message etat reçu (active oui, protégé oui"), std::string::npos);

    // The daemon stops: the application notices; it comes back: the application connects and greets again.
    service->signaler(SIGTERM);
    ASSERT_TRUE(service->attendreFin(10));
    service.reset();
    ASSERT_TRUE(application.attendreSortie("service perdu", 10)) << application.sortie();
    service = std::make_unique<tests::ProgrammeEnFond>(tests::cheminSentrelled(), std::vector<std::string>{"service"}, env);
    ASSERT_TRUE(attendreOccurrences(application, "message bonjour envoyé", 2, 20)) << application.sortie();
    EXPECT_EQ(occurrences(application.sortie(), "service joint"), 2u);
    application.signaler(SIGTERM);
    application.attendreFin(5);
}

#ifdef SENTRELLE_MODELES_TEST
// The screen analysis at work in the installed application: the synthetic models in its resources, its test
// root's scripted desktop showing a red picture (the keyed nudity model's colour): a veil appears, the daemon
// logs the block; the picture goes: the veil lifts.
TEST(Application, AnalyseEcranVoileEtBlocage) {
    tests::RacineTemporaire racine;
    tests::ServeurCompte compte;
    std::vector<std::string> env = {"SENTRELLE_RACINE=" + racine.chemin(), "SENTRELLE_API=" + compte.base(),
                                    "SENTRELLE_PORT_DNS=" + std::to_string(tests::portLibre()),
                                    "SENTRELLE_EXECUTEUR=simule", "SENTRELLE_SIMULATION=" + racine.sous("/simulation")};
    std::string ca = racine.sous("/ca.pem");
    std::ofstream(ca) << plateforme::lireFichier(compte.fichierCA()).value_or("");
    env.push_back("SENTRELLE_CA=" + ca);
    auto activation = tests::lancer(tests::cheminSentrelled(), {"activer", "famille", "--api", compte.base()}, env, 60);
    ASSERT_EQ(activation.statut, 0) << activation.sortieStandard << activation.erreurStandard;
    tests::ProgrammeEnFond service(tests::cheminSentrelled(), {"service"}, env);
    ASSERT_TRUE(service.attendreSortie("appareil famille", 20)) << service.sortie();

    const std::string dossier = racine.sous("/Library/Application Support/Sentrelle");
    const std::string officiel = dossier + "/Sentrelle.app/Contents/MacOS/Sentrelle";
    std::filesystem::create_directories(std::filesystem::path(officiel).parent_path());
    tests::installerModelesCouleurs(SENTRELLE_MODELES_TEST, dossier + "/Sentrelle.app/Contents/Resources");
    std::filesystem::copy_file(std::string(SENTRELLE_BIN_DIR) + "/Sentrelle", officiel);
    // The browser's web process extension, where the installed application looks for it.
    std::filesystem::create_directories(std::filesystem::path(officiel).parent_path().parent_path() / "extensions-web");
    std::filesystem::copy_file(std::string(SENTRELLE_BIN_DIR) + "/../extensions-web/libsntr_images.so",
                               std::filesystem::path(officiel).parent_path().parent_path() / "extensions-web/libsntr_images.so");
    for (std::filesystem::path p = officiel; p.string().size() > 1; p = p.parent_path()) ::chmod(p.c_str(), 0755);
    ::chmod((dossier + "/Sentrelle.app/Contents/Resources").c_str(), 0755);
    const std::string script = dossier + "/simulation-bureau.json";
    auto scene = [&](const std::string& rectangles) {
        std::ofstream(script + ".tmp") << R"({"autorisationEcran":true,"ecrans":[{"numero":1,"cadre":[0,0,1440,900]}],
            "scenes":{"1":{"fond":[32,36,44],"rectangles":[)" << rectangles << "]}}}";
        ::chmod((script + ".tmp").c_str(), 0644);
        std::filesystem::rename(script + ".tmp", script);
    };
    scene("");
    std::string maison = racine.sous("/maison");
    std::filesystem::create_directories(maison);
    ::chown(maison.c_str(), 65534, 65534);
    tests::ProgrammeEnFond application("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", officiel},
                                       {"HOME=" + maison, "SENTRELLE_TRACE_MESSAGES=1"});
    ASSERT_TRUE(application.attendreSortie("message etat reçu", 20)) << application.sortie();
    usleep(500'000);  // a first pass analyses the plain desktop whole
    EXPECT_EQ(occurrences(application.sortie(), "fenêtre affichée"), 0u) << application.sortie();

    scene(R"({"zone":[640,400,760,460],"couleur":[255,0,0]})");
    ASSERT_TRUE(application.attendreSortie("« Contenu masqué par Sentrelle »", 20)) << application.sortie();
    EXPECT_TRUE(application.attendreSortie("message blocage envoyé", 5)) << application.sortie();
    EXPECT_TRUE(service.attendreSortie("ADA : contenu masqué (image douteuse) pour nobody", 10)) << service.sortie();
    scene("");
    EXPECT_TRUE(application.attendreSortie("fenêtre retirée", 20)) << application.sortie();
    application.signaler(SIGTERM);
    application.attendreFin(5);
}
#endif

}  // namespace
}  // namespace sentrelle
