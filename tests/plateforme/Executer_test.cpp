// The command runner on real processes: merged output, exit status, launch failures, a hung tool
// killed after its delay, nothing of ours inherited, arguments never seen by a shell.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Temps.hpp"

#include <algorithm>
#include <chrono>

#include "plateforme/systeme/Processus.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::plateforme {
namespace {


TEST(Executer, SortiesStandardEtErreurReuniesDansLOrdreAvecLeStatut) {
    auto r = executerProgramme("/bin/sh", {"-c", "echo un; echo deux >&2; echo trois; exit 3"});
    EXPECT_EQ(r.statut, 3);
    EXPECT_EQ(r.sortie, "un\ndeux\ntrois\n");
}

TEST(Executer, ResultatsDesProgrammesQuiSeTerminent) {
    struct Cas {
        const char* nom;
        std::string programme;
        std::vector<std::string> args;
        int32_t statut;
        std::string sortie;
    };
    const Cas cas[] = {
        {"succès muet", "/bin/true", {}, 0, ""},
        {"échec muet", "/bin/false", {}, 1, ""},
        // Arguments reach the program as they are: no shell expands them.
        {"arguments sans shell", "/bin/echo", {"$(id -u); touch /tmp/x", "a  b", "*"}, 0, "$(id -u); touch /tmp/x a  b *\n"},
        // Standard input is empty: a tool that reads it does not wait for us.
        {"entrée vide", "/bin/cat", {}, 0, ""},
        {"UTF-8 invalide remplacé", "/usr/bin/printf", {"a\\377b"}, 0, reparerUTF8("a\xff" "b")},
    };
    for (const auto& c : cas) {
        auto r = executerProgramme(c.programme, c.args);
        EXPECT_EQ(r.statut, c.statut) << c.nom;
        EXPECT_EQ(r.sortie, c.sortie) << c.nom;
    }
}

TEST(Executer, ProgrammeImpossibleALancer) {
    for (const std::string p : {"/nexiste/pas", "/etc/passwd", "/tmp"}) {
        auto r = executerProgramme(p, {});
        EXPECT_EQ(r.statut, -1) << p;
        EXPECT_FALSE(r.sortie.empty()) << p;
    }
}

TEST(Executer, GrosseSortieLueJusquAuBout) {
    auto r = executerProgramme("/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\000' a"});
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie.size(), 1000000u);
    EXPECT_EQ(std::count(r.sortie.begin(), r.sortie.end(), 'a'), 1000000);
}

TEST(Executer, OutilBloqueArreteApresLeDelaiAvecSesEnfants) {
    auto debut = std::chrono::steady_clock::now();
    // The background child keeps the output pipe open: the runner must not wait for it either.
    auto r = executerProgramme("/bin/sh", {"-c", "echo parti; sleep 300 & sleep 300"}, 0.5);
    auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_EQ(r.statut, -1);
    EXPECT_FALSE(r.sortie.empty());
    EXPECT_LT(duree, std::chrono::seconds(60));
}

TEST(Executer, AucunDescripteurDuDemonHerite) {
    // A descriptor opened without close-on-exec, as a careless library would.
    int fuite = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fuite, 3);
    auto r = executerProgramme("/bin/sh", {"-c", "ls /proc/$$/fd"});
    ::close(fuite);
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(sentrelle::tests::decouperLignes(r.sortie), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Executer, LeRunnerInstalleRepondAuLieuDuSysteme) {
    auto sim = std::make_shared<SimulationMac>();
    definirExecuteur(sim);
    auto r = executer("/usr/sbin/networksetup", {"-getdnsservers", "Wi-Fi"});
    definirExecuteur(nullptr);
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "192.168.1.1\n");
    EXPECT_EQ(sim->journal().size(), 1u);
}

}  // namespace
}  // namespace sentrelle::plateforme
