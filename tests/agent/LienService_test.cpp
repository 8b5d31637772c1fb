// The service link against a real Unix socket served by a test peer.
#include "agent/LienService.hpp"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/PairService.hpp"
#include "support/Pompe.hpp"
#include "support/Racine.hpp"
#include "plateforme/base/Descripteurs.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/reseau/SocketUnix.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;
using sentrelle::tests::PairService;

namespace {

class LienServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        reglage.chemin = racine.sous("/service.sock");
        reglage.uidService = plateforme::uidEffectif();
        reglage.attenteEchec = 0.05;
        reglage.attenteFin = 0.05;
        reglage.delaiEnvoi = 0.2;
    }
    void creerLien() {
        lien = std::make_unique<LienService>(file, reglage);
        lien->surConnexion = [this] { evenements.push_back("connexion"); };
        lien->surDeconnexion = [this] { evenements.push_back("deconnexion"); };
        lien->surMessage = [this](const MessageService& m) { evenements.push_back(m.type); };
    }
    bool attendre(const std::function<bool()>& condition, double secondes = 5) {
        return tests::pomperJusqua(*file, condition, secondes);
    }

    tests::RacineTemporaire racine;
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>("principale");
    LienService::Reglage reglage;
    std::unique_ptr<LienService> lien;
    std::vector<std::string> evenements;
};

}  // namespace

TEST_F(LienServiceTest, LignesDecoupeesLivreesDansLOrdreEtReconnexion) {
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();
    int c = pair.accepter();
    ASSERT_GE(c, 0);
    // Two in one write, one over three writes, empty lines, an invalid line, CR LF, a mistyped field.
    ASSERT_TRUE(PairService::envoyer(c, "{\"type\":\"etat\"}\n{\"type\":\"rappel\"}\n\n\n"));
    ASSERT_TRUE(PairService::envoyer(c, "{\"type\":\"rep"));
    usleep(20'000);
    ASSERT_TRUE(PairService::envoyer(c, "onse\",\"ok\":tr"));
    usleep(20'000);
    ASSERT_TRUE(PairService::envoyer(c, "ue}\npas du json\n{\"type\":\"activation\"}\r\n{\"type\":\"reponse\",\"ok\":\"oui\"}\n"));
    ASSERT_TRUE(attendre([&] { return evenements.size() >= 5; }));
    pair.fermer(c);
    ASSERT_TRUE(attendre([&] { return evenements.size() >= 6; }));
    EXPECT_EQ(evenements, (std::vector<std::string>{"connexion", "etat", "rappel", "reponse", "activation", "deconnexion"}));
    EXPECT_FALSE(lien->estConnecte());
    // The link comes back after its pause.
    ASSERT_GE(pair.accepter(), 0);
    ASSERT_TRUE(attendre([&] { return evenements.size() == 7; }));
    EXPECT_EQ(evenements.back(), "connexion");
}

TEST_F(LienServiceTest, ReliquatTropLongJeteLaLigneSuivanteLivree) {
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();
    int c = pair.accepter();
    ASSERT_GE(c, 0);
    // Waits until the link has read every byte sent so far (and so cut them before its next read).
    auto toutLu = [&] {
        return attendre([&] {
            int restant = -1;
            return ioctl(c, SIOCOUTQ, &restant) == 0 && restant == 0;
        });
    };
    // 1,000,000 pending bytes stay: the line they start does not decode. One byte more and they are dropped,
    // so the line that follows stands alone.
    ASSERT_TRUE(PairService::envoyer(c, std::string(1'000'000, 'x')));
    ASSERT_TRUE(toutLu());
    ASSERT_TRUE(PairService::envoyer(c, "{\"type\":\"rappel\"}\n"));
    ASSERT_TRUE(toutLu());
    ASSERT_TRUE(PairService::envoyer(c, std::string(1'000'001, 'x')));
    ASSERT_TRUE(toutLu());
    ASSERT_TRUE(PairService::envoyer(c, "{\"type\":\"etat\"}\n"));
    ASSERT_TRUE(attendre([&] { return evenements.size() >= 2; }));
    usleep(50'000);
    file->executerPret();
    EXPECT_EQ(evenements, (std::vector<std::string>{"connexion", "etat"}));
}

TEST_F(LienServiceTest, PairQuiNEstPasLeServiceRefuse) {
    reglage.uidService = plateforme::uidEffectif() + 4242;
    std::vector<std::string> journal;
    plateforme::definirCaptureJournal([&](const std::string& l) { journal.push_back(l); });
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();
    // It connects, finds the wrong owner, closes and tries again, silently after the first line.
    int acceptes = 0;
    attendre([&] {
        if (pair.accepterSiPresent() >= 0) ++acceptes;
        return acceptes >= 3;
    });
    plateforme::definirCaptureJournal(nullptr);
    EXPECT_GE(acceptes, 3);
    EXPECT_TRUE(evenements.empty());
    EXPECT_FALSE(lien->estConnecte());
    EXPECT_FALSE(lien->envoyer("{\"type\":\"pause\",\"pin\":\"1234\"}\n"));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_NE(journal[0].find("connexion refusée"), std::string::npos);
}

TEST_F(LienServiceTest, SansServiceAucunRappelEtRienNEstEnvoye) {
    creerLien();
    lien->demarrer();
    attendre([] { return false; }, 0.3);
    EXPECT_TRUE(evenements.empty());
    EXPECT_FALSE(lien->envoyer("{\"type\":\"statut\"}\n"));
}

TEST_F(LienServiceTest, UnPairQuiNeLitJamaisNeBloquePasLEnvoi) {
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();
    int c = pair.accepter();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(attendre([&] { return lien->estConnecte(); }));
    EXPECT_TRUE(lien->envoyer("{\"type\":\"bonjour\"}\n"));
    EXPECT_EQ(PairService::lireLignes(c, 1, 5), std::vector<std::string>{"{\"type\":\"bonjour\"}"});
    // The peer stops reading: the socket buffers fill, then a write gives up after its delay.
    std::string gros(256 * 1024, 'x');
    auto debut = std::chrono::steady_clock::now();
    bool toutPasse = true;
    for (int i = 0; i < 64 && toutPasse; ++i) toutPasse = lien->envoyer(gros);
    double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    EXPECT_FALSE(toutPasse);
    EXPECT_LT(duree, 5.0);
    // A write cut short ends the connection rather than leave half a line in the stream.
    ASSERT_TRUE(attendre([&] { return !evenements.empty() && evenements.back() == "deconnexion"; }));
}

TEST_F(LienServiceTest, UnEnvoiQuiNeFaitRienPasserCoupeAussiLaConnexion) {
    reglage.delaiEnvoi = 2;  // a next write that waited would stand far apart from one a busy machine delays
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();
    int c = pair.accepter();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(attendre([&] { return lien->estConnecte(); }));
    // Short lines fill the socket of a service that reads nothing; the write that finds it full sends not a
    // byte before its delay runs out.
    const std::string ligne = std::string(1023, 'x') + "\n";
    int envois = 0;
    while (envois < 20'000 && lien->envoyer(ligne)) ++envois;
    ASSERT_LT(envois, 20'000);
    // The connection ends all the same, so the next writes do not each wait for the stalled service.
    ASSERT_TRUE(attendre([&] { return !evenements.empty() && evenements.back() == "deconnexion"; }));
    auto debut = std::chrono::steady_clock::now();
    EXPECT_FALSE(lien->envoyer(ligne));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count(), reglage.delaiEnvoi / 2);
    // And the link comes back.
    ASSERT_GE(pair.accepter(), 0);
    ASSERT_TRUE(attendre([&] { return evenements.back() == "connexion"; }));
}

TEST_F(LienServiceTest, UnServiceQuiLitAuCompteGouttesNeRetientPasLEnvoiPlusQueSonDelai) {
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();
    int c = pair.accepter();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(attendre([&] { return lien->estConnecte(); }));
    // Every read frees a little room, so no single wait of the write runs out: the whole write must still
    // give up after its delay.
    std::atomic<bool> fini{false};
    std::thread lecteur([&] {
        char tampon[2048];
        while (!fini) {
            (void)plateforme::lireUneFois(c, tampon, sizeof tampon);
            usleep(10'000);
        }
    });
    auto debut = std::chrono::steady_clock::now();
    bool passe = lien->envoyer(std::string(8 * 1024 * 1024, 'x'));
    double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    fini = true;
    lecteur.join();
    EXPECT_FALSE(passe);
    EXPECT_LT(duree, 10.0);  // its delay is 0.2 s; a trickle kept it going for about 40 s
    ASSERT_TRUE(attendre([&] { return !evenements.empty() && evenements.back() == "deconnexion"; }));
}

TEST_F(LienServiceTest, UnSignalPendantLaLectureNeCoupePasLaConnexion) {
    // A handler installed without SA_RESTART: the link thread's blocked read returns EINTR.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction avant {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &avant), 0);
    PairService pair(reglage.chemin);
    creerLien();
    lien->demarrer();  // its thread starts with SIGUSR1 unblocked
    int c = pair.accepter();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(attendre([&] { return evenements.size() == 1; }));
    sigset_t bloques;
    sigemptyset(&bloques);
    sigaddset(&bloques, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &bloques, nullptr);  // so the signal goes to the link thread
    usleep(20'000);
    kill(getpid(), SIGUSR1);
    usleep(20'000);
    ASSERT_TRUE(PairService::envoyer(c, "{\"type\":\"etat\"}\n"));
    ASSERT_TRUE(attendre([&] { return evenements.size() >= 2; }));
    pthread_sigmask(SIG_UNBLOCK, &bloques, nullptr);
    sigaction(SIGUSR1, &avant, nullptr);
    EXPECT_EQ(evenements, (std::vector<std::string>{"connexion", "etat"}));
    EXPECT_TRUE(lien->estConnecte());
}
