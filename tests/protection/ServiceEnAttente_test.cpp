// The waiting mode on a manual queue (virtual time) with real sockets and the official application played
// by the helper program copied to the installed application's path.
#include "protection/ServiceEnAttente.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Config.hpp"
#include "protection/Globaux.hpp"
#include "support/ClientAgent.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {

using namespace std::chrono_literals;
using tests::ClientAgent;
using tests::ProgrammeEnFond;

tests::RacineTemporaire& racine() {
    static tests::RacineTemporaire r;
    return r;
}

std::string ligneActiver(const std::string& detail) {
    MessageAgent m;
    m.type = "activer";
    m.detail = detail;
    return m.versTexte();
}

// The enrolment a test controls: records the codes, answers with `resultat`, and waits for `liberer()`
// when asked to hold.
struct ActivationFactice {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> codes;
    bool retenir = false;
    bool libre = false;
    ResultatActivation resultat{true, "Mac activé pour « Camille »."};

    ResultatActivation operator()(const std::string& code) {
        std::unique_lock<std::mutex> l(m);
        codes.push_back(code);
        cv.notify_all();
        cv.wait(l, [&] { return !retenir || libre; });
        return resultat;
    }
    void liberer() {
        std::lock_guard<std::mutex> l(m);
        libre = true;
        cv.notify_all();
    }
    std::vector<std::string> appels() {
        std::lock_guard<std::mutex> l(m);
        return codes;
    }
};

class ServiceEnAttenteTest : public ::testing::Test {
protected:
    void SetUp() override {
        racine().installer();
        std::filesystem::remove(plateforme::cheminSysteme(chemins::config));
        plateforme::definirCaptureJournal([this](const std::string& l) {
            std::lock_guard<std::mutex> g(mj);
            journal.push_back(l);
        });
        file = std::make_shared<plateforme::FileManuelle>("com.sentrelle.attente");
        attente = std::make_shared<ServiceEnAttente>(file);
        attente->terminer = [this](int code) { sorties.push_back(code); };
        attente->activer = [f = factice](const std::string& code) { return (*f)(code); };
    }
    void TearDown() override {
        factice->liberer();
        attente.reset();
        plateforme::definirCaptureJournal(nullptr);
    }

    std::string socket() const { return plateforme::cheminSysteme(chemins::socketAgents); }

    // Runs the queue until the condition holds (real time limit).
    template <typename P>
    bool pomper(P condition, std::chrono::milliseconds delai = 10000ms) {
        auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            file->executerPret();
            if (condition()) return true;
            std::this_thread::sleep_for(2ms);
        }
        file->executerPret();
        return condition();
    }
    void pomperPendant(std::chrono::milliseconds duree) {
        (void)pomper([] { return false; }, duree);
    }

    // The official application sending lines, reading until it has seen an "activation" or `delai` runs out.
    std::unique_ptr<ProgrammeEnFond> lancerOfficiel(const std::vector<std::string>& lignes, const std::string& attendu,
                                                    double delai = 20) {
        std::vector<std::string> args{"--socket", socket(), "--attendre", attendu, "--delai", std::to_string(delai)};
        for (const auto& l : lignes) {
            args.push_back("--envoyer");
            args.push_back(l);
        }
        return std::make_unique<ProgrammeEnFond>(tests::installerAgentOfficiel(), args);
    }

    bool journalContient(const std::string& texte) {
        std::lock_guard<std::mutex> g(mj);
        for (auto& l : journal)
            if (l.find(texte) != std::string::npos) return true;
        return false;
    }

    std::shared_ptr<plateforme::FileManuelle> file;
    std::shared_ptr<ActivationFactice> factice = std::make_shared<ActivationFactice>();
    std::shared_ptr<ServiceEnAttente> attente;
    std::vector<int> sorties;
    std::mutex mj;
    std::vector<std::string> journal;
};

size_t compter(const std::string& texte, const std::string& motif) {
    size_t n = 0;
    for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
}

TEST_F(ServiceEnAttenteTest, chaqueApplicationApprendQueLeMacNEstPasActive) {
    attente->demarrer();
    EXPECT_TRUE(journalContient("non activé — en attente du code client (fenêtre « Activer ce Mac »)"));
    ClientAgent a(socket());
    ClientAgent b(socket());
    std::optional<std::string> la, lb;
    ASSERT_TRUE(pomper([&] {
        if (!la) la = a.ligne(0);
        if (!lb) lb = b.ligne(0);
        return la && lb;
    }));
    EXPECT_EQ(*la, R"({"type":"etat","active":false})");
    EXPECT_EQ(*lb, R"({"type":"etat","active":false})");
}

TEST_F(ServiceEnAttenteTest, lApplicationInstalleeActiveLeMacPuisLeProcessusSeTermineUneSecondePlusTard) {
    attente->demarrer();
    auto officiel = lancerOfficiel({ligneActiver("  CODE-7 \n\t"), R"({"type":"bonjour"})"}, "activation");
    ASSERT_TRUE(pomper([&] { return officiel->attendreFin(0).has_value(); })) << officiel->sortie();
    EXPECT_EQ(officiel->attendreFin(0), 0);
    EXPECT_EQ(factice->appels(), std::vector<std::string>{"CODE-7"});
    EXPECT_EQ(officiel->sortie(), "{\"type\":\"etat\",\"active\":false}\n"
                                  "{\"type\":\"activation\",\"ok\":true,\"message\":\"Mac activé pour « Camille ».\"}\n");
    // The answer went first; the end comes one second later.
    EXPECT_TRUE(sorties.empty());
    file->avancer(0.9);
    EXPECT_TRUE(sorties.empty());
    file->avancer(0.2);
    EXPECT_EQ(sorties, std::vector<int>{0});
}

TEST_F(ServiceEnAttenteTest, lesBlancsUnicodeAutourDuCodeSontRetires) {
    attente->demarrer();
    auto officiel = lancerOfficiel({ligneActiver("\u00a0\u2003ABC_9\u3000\r\n")}, "activation");
    ASSERT_TRUE(pomper([&] { return officiel->attendreFin(0).has_value(); })) << officiel->sortie();
    EXPECT_EQ(factice->appels(), std::vector<std::string>{"ABC_9"});
}

TEST_F(ServiceEnAttenteTest, unProgrammeQuelconqueNObtientRien) {
    attente->demarrer();
    ClientAgent intrus(socket());
    ASSERT_TRUE(pomper([&] { return intrus.ligne(0).has_value(); }));  // its "etat"
    ASSERT_TRUE(intrus.envoyerBrut(ligneActiver("CODE") + "\n"));
    pomperPendant(300ms);
    EXPECT_TRUE(intrus.silence(0));
    EXPECT_TRUE(factice->appels().empty());
    EXPECT_FALSE(attente->enCours);
    // Other message types from the application itself are ignored too.
    auto officiel = lancerOfficiel({R"({"type":"statut","version":"1.8"})", R"({"type":"deverrouiller","pin":"1"})"},
                                   "activation", 1);
    ASSERT_TRUE(pomper([&] { return officiel->attendreFin(0).has_value(); }));
    EXPECT_EQ(compter(officiel->sortie(), "\n"), 1u) << officiel->sortie();
    EXPECT_TRUE(factice->appels().empty());
}

TEST_F(ServiceEnAttenteTest, unSecondActiverPendantLePremierEstIgnoreUnEchecPermetDeReessayer) {
    factice->retenir = true;
    factice->resultat = {false, "Code client inconnu."};
    attente->demarrer();
    auto officiel = lancerOfficiel({ligneActiver("PREMIER"), ligneActiver("SECOND")}, "jamais", 3);
    ASSERT_TRUE(pomper([&] { return factice->appels().size() == 1; }));
    pomperPendant(200ms);
    EXPECT_TRUE(attente->enCours);
    factice->liberer();
    ASSERT_TRUE(pomper([&] { return officiel->attendreFin(0).has_value(); }));
    EXPECT_EQ(factice->appels(), std::vector<std::string>{"PREMIER"});
    EXPECT_EQ(compter(officiel->sortie(), "\"activation\""), 1u) << officiel->sortie();
    EXPECT_NE(officiel->sortie().find(R"({"type":"activation","ok":false,"message":"Code client inconnu."})"),
              std::string::npos);
    EXPECT_FALSE(attente->enCours);

    // After a failure the application may try again.
    auto encore = lancerOfficiel({ligneActiver("TROISIEME")}, "activation");
    ASSERT_TRUE(pomper([&] { return encore->attendreFin(0).has_value(); }));
    EXPECT_EQ(factice->appels(), (std::vector<std::string>{"PREMIER", "TROISIEME"}));
    file->avancer(5);
    EXPECT_TRUE(sorties.empty());
}

TEST_F(ServiceEnAttenteTest, laReponseAUnDemandeurPartiEstAbandonneeMaisLaSortieALieu) {
    factice->retenir = true;
    attente->demarrer();
    auto officiel = lancerOfficiel({ligneActiver("CODE")}, "jamais", 0.2);
    ASSERT_TRUE(pomper([&] { return factice->appels().size() == 1; }));
    ASSERT_TRUE(pomper([&] { return officiel->attendreFin(0).has_value() && attente->serveur->agents.empty(); }));
    // A new connection, which may well get the same descriptor number.
    ClientAgent suivant(socket());
    ASSERT_TRUE(pomper([&] { return suivant.ligne(0).has_value(); }));
    factice->liberer();
    ASSERT_TRUE(pomper([&] { return !attente->enCours; }));
    pomperPendant(200ms);
    EXPECT_TRUE(suivant.silence(0));
    file->avancer(1.1);
    EXPECT_EQ(sorties, std::vector<int>{0});
}

TEST_F(ServiceEnAttenteTest, uneFicheEcriteAilleursTermineLAttenteAuControleSuivant) {
    attente->demarrer();
    EXPECT_EQ(file->nombreMinuteurs(), 1u);
    file->avancer(30);
    EXPECT_TRUE(sorties.empty());
    // Enrolled by the command in another process; an unreadable record does not count.
    preparerDossiers();
    plateforme::ecrireFichierAtomique(plateforme::cheminSysteme(chemins::config), "{pas une fiche", 0600);
    file->avancer(30);
    EXPECT_TRUE(sorties.empty());
    Config c;
    c.clientCode = "C";
    c.token = "t";
    c.deviceId = "mac-1";
    c.pinSel = "S";
    c.pinHash = "h";
    c.apiBase = "https://a";
    c.enregistrer();
    file->avancer(29);
    EXPECT_TRUE(sorties.empty());
    file->avancer(1);
    EXPECT_EQ(sorties, std::vector<int>{0});
}

TEST_F(ServiceEnAttenteTest, sansSocketLAttenteGardeSonControle) {
    tests::RacineTemporaire autre;
    std::filesystem::create_directories(autre.sous("/var"));
    std::ofstream(autre.sous("/var/run")) << "pas un dossier";
    autre.installer();
    attente->demarrer();
    EXPECT_TRUE(journalContient("socket agents : "));
    EXPECT_TRUE(journalContient("non activé"));
    preparerDossiers();
    Config c;
    c.clientCode = "C";
    c.token = "t";
    c.deviceId = "mac-1";
    c.enregistrer();
    file->avancer(30);
    EXPECT_EQ(sorties, std::vector<int>{0});
    racine().installer();
}

}  // namespace
}  // namespace sentrelle
