// App-wide helpers: log line, version, message line, white logo, the trusted settings.
#include "socle/Application.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "socle/Journal.hpp"
#include "socle/LogoBouclier.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "support/Racine.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;

TEST(Application, LigneDeJournal) {
    plateforme::definirHorloge(std::make_shared<plateforme::HorlogeManuelle>(1769846709));
    std::vector<std::string> systeme;
    plateforme::definirCaptureJournal([&](const std::string& l) { systeme.push_back(l); });
    testing::internal::CaptureStderr();
    journal("texte é\nsuite");
    journalSysteme("ADA seulement");
    std::string erreur = testing::internal::GetCapturedStderr();
    plateforme::definirCaptureJournal(nullptr);
    plateforme::definirHorloge(nullptr);
    EXPECT_EQ(erreur, "[2026-01-31T08:05:09Z] texte é\\nsuite\n");
    EXPECT_EQ(systeme, (std::vector<std::string>{"texte é\\nsuite", "ADA seulement"}));
}

TEST(Application, VersionMessageEtLogo) {
    EXPECT_EQ(versionDepuis(std::nullopt), "1.0");
    EXPECT_EQ(versionDepuis(std::string()), "1.0");
    EXPECT_EQ(versionDepuis(std::string("2.3")), "2.3");
    EXPECT_FALSE(versionApp().empty());

    MessageAgent m;
    m.type = "blocage";
    m.detail = "contenu \"fermé\"";
    EXPECT_EQ(encoderMessage(m), "{\"type\":\"blocage\",\"detail\":\"contenu \\\"fermé\\\"\"}\n");

    EXPECT_EQ(adapterLogoBlanc("<svg a><g/><svg b></svg></svg>"),
              "<svg width=\"200\" style=\"display:block\" a><g/><svg width=\"200\" style=\"display:block\" b></svg></svg>");
    EXPECT_EQ(adapterLogoBlanc(""), "");
}

TEST(Application, ReglagesSelonLEmplacementDeLApplication) {
    const std::string officiel(cheminApplicationOfficielle);
    struct Cas {
        std::string executable, racine, socket;
    };
    const Cas cas[] = {
        {officiel, "/", "/var/run/sentrelle.sock"},
        {"/tmp/r" + officiel, "/tmp/r", "/tmp/r/var/run/sentrelle.sock"},
        // Anywhere else (a build folder, a copy in the user's home under another name): the product's paths.
        {"/home/enfant/bin/Sentrelle", "/", "/var/run/sentrelle.sock"},
        {"/home/enfant" + officiel + "x", "/", "/var/run/sentrelle.sock"},
        {"", "/", "/var/run/sentrelle.sock"},
    };
    for (const auto& c : cas) {
        auto r = reglagesPourExecutable(c.executable);
        EXPECT_EQ(r.racine, c.racine) << c.executable;
        EXPECT_EQ(r.cheminSocket, c.socket) << c.executable;
        EXPECT_EQ(r.baseAPI, "https://api.sentrelle.fr");
        EXPECT_EQ(r.uidService, 0u);
    }
}

TEST(Application, LogoBouclierFaitUneFoisAuPremierUsage) {
    tests::RacineTemporaire racine;
    plateforme::InfoBundle bundle;
    bundle.dossierRessources = racine.chemin();
    plateforme::ecrireFichierAtomique(racine.chemin() + "/logo-bouclier.pdf", "%PDF-1.4", 0644);
    EXPECT_EQ(logoBouclier(bundle).texte(), "ressource logo-bouclier.pdf");
    // The file gone afterwards: the logo already made stays, every later user gets it.
    ASSERT_EQ(::unlink((racine.chemin() + "/logo-bouclier.pdf").c_str()), 0);
    EXPECT_EQ(logoBouclier(bundle).texte(), "ressource logo-bouclier.pdf");
    EXPECT_EQ(iconeBarre(bundle, true).texte(), "ressource logo-bouclier.pdf 15x17");
    // A package without the resource: the symbol.
    plateforme::InfoBundle sans;
    sans.dossierRessources = racine.chemin() + "/ailleurs";
    EXPECT_EQ(logoBouclier(sans).texte(), "symbole shield.lefthalf.filled");
}
