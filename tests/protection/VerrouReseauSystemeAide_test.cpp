// The system helpers over the simulated macOS: console user, idle time, display assertion and the
// machine facts of the device report.
#include "protection/SystemeAide.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "plateforme/systeme/SimulationMac.hpp"
#include "plateforme/systeme/SystemeMac.hpp"

namespace sentrelle {
namespace {

using plateforme::ConsoleMac;
using plateforme::ModeleMac;
using plateforme::SimulationMac;

class SystemeAideTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulationMac> sim = std::make_shared<SimulationMac>();
    void SetUp() override { plateforme::definirExecuteur(sim); }
    void TearDown() override { plateforme::definirExecuteur(nullptr); }
    void regler(const std::function<void(ModeleMac&)>& f) { sim->modifier(f); }
};

TEST_F(SystemeAideTest, UtilisateurConsole) {
    struct Cas {
        std::optional<ConsoleMac> console;
        std::optional<UtilisateurConsole> attendu;
    };
    const Cas cas[] = {
        {ConsoleMac{"eleve", 501}, UtilisateurConsole{"eleve", 501}},
        {std::nullopt, std::nullopt},
        {ConsoleMac{"loginwindow", 0}, std::nullopt},
        {ConsoleMac{"loginwindow", 501}, std::nullopt},
        {ConsoleMac{"", 501}, std::nullopt},
        {ConsoleMac{"root", 0}, std::nullopt},
    };
    for (const auto& c : cas) {
        regler([&](ModeleMac& m) { m.console = c.console; });
        EXPECT_EQ(utilisateurConsole(), c.attendu) << (c.console ? c.console->nom : "(personne)");
    }
}

TEST_F(SystemeAideTest, InactiviteEtAffichageMaintenu) {
    struct Cas {
        std::optional<double> inactivite;
        double secondes;
        std::optional<int64_t> assertions;
        bool maintenu;
    };
    const Cas cas[] = {
        {0.0, 0.0, 0, false},
        {125.5, 125.5, 1, true},
        {std::nullopt, 0.0, std::nullopt, false},
        {3600.0, 3600.0, 2, true},
    };
    for (const auto& c : cas) {
        regler([&](ModeleMac& m) {
            m.inactiviteSecondes = c.inactivite;
            m.assertionsAffichage = c.assertions;
        });
        EXPECT_DOUBLE_EQ(secondesInactivite(), c.secondes);
        EXPECT_EQ(affichageMaintenu(), c.maintenu);
    }
}

TEST_F(SystemeAideTest, FaitsDeLaMachine) {
    regler([](ModeleMac& m) {
        m.volume = plateforme::CapaciteVolume{494'384'795'648, 123'456'789'012};
        m.memoire = plateforme::StatistiquesMemoire{262144, 131072, 131072, 16384};  // 4 + 2 + 2 GiB
        m.memoirePhysique = 17'179'869'184;
        m.version = {14, 6, 1};
        m.sysctl["machdep.cpu.brand_string"] = std::string("Apple M2\0reste", 14);
    });
    auto [total, libre] = espaceDisque();
    EXPECT_DOUBLE_EQ(total, 494.384795648);
    EXPECT_DOUBLE_EQ(libre, 123.456789012);
    EXPECT_DOUBLE_EQ(memoireUtilisee(), 8.0);
    EXPECT_EQ(memoirePhysique(), 17'179'869'184u);
    EXPECT_EQ(versionMacOS(), "macOS 14.6.1");
    EXPECT_EQ(valeurSysctl("hw.model"), "Mac14,2");
    EXPECT_EQ(valeurSysctl("machdep.cpu.brand_string"), "Apple M2");
    EXPECT_EQ(valeurSysctl("kern.inconnu"), "");
    regler([](ModeleMac& m) { m.sysctl["hw.model"] = ""; });
    EXPECT_EQ(valeurSysctl("hw.model"), "");
}

TEST_F(SystemeAideTest, SansValeurFixeeLaMachineReelleRepond) {
    auto [total, libre] = espaceDisque();
    EXPECT_GT(total, 0.0);
    EXPECT_GE(total, libre);
    EXPECT_GT(memoireUtilisee(), 0.0);
    EXPECT_GT(memoirePhysique(), 0u);
}

TEST_F(SystemeAideTest, NomDeLaMachine) {
    struct Cas {
        std::optional<std::string> ordinateur, hote;
        std::string attendu;
    };
    const Cas cas[] = {
        {"Mac de Léa", "Mac-de-Lea", "Mac de Léa"},
        {std::nullopt, "Mac-de-Lea", "Mac-de-Lea"},
        {"", "Mac-de-Lea", "Mac-de-Lea"},
        {std::nullopt, std::nullopt, "Mac"},
    };
    for (const auto& c : cas) {
        regler([&](ModeleMac& m) {
            m.nomOrdinateur = c.ordinateur;
            m.nomLocaliseHote = c.hote;
        });
        EXPECT_EQ(nomMachine(), c.attendu);
    }
}

}  // namespace
}  // namespace sentrelle
