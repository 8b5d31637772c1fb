// The agent socket server with real Unix sockets, a real queue and real peers.
#include "protection/ServeurAgents.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Globaux.hpp"
#include "support/ClientAgent.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {

using namespace std::chrono_literals;
using tests::ClientAgent;
using tests::ProgrammeEnFond;
using AgentPtr = ServeurAgents::AgentPtr;

// One root for the whole file: the official application's path is fixed once per process.
tests::RacineTemporaire& racine() {
    static tests::RacineTemporaire r;
    return r;
}

MessageAgent message(const std::string& type, std::optional<std::string> detail = std::nullopt) {
    MessageAgent m;
    m.type = type;
    m.detail = std::move(detail);
    return m;
}

// A started server on its own queue, recording connections and messages. A "ping" is answered with an
// "etat" whose message is the ping's detail.
class Banc {
public:
    explicit Banc(ServeurAgents::Limites limites = {}) {
        file->sync([&] {
            serveur = std::make_shared<ServeurAgents>(file, limites);
            serveur->surConnexion = [this](const AgentPtr& a) {
                std::lock_guard<std::mutex> l(m);
                connexions.push_back(a);
                cv.notify_all();
            };
            serveur->surMessage = [this](const AgentPtr& a, const MessageAgent& msg) {
                {
                    std::lock_guard<std::mutex> l(m);
                    messages.emplace_back(a, msg);
                    cv.notify_all();
                }
                if (msg.type == "ping") {
                    MessageService r;
                    r.type = "etat";
                    r.message = msg.detail;
                    serveur->envoyer(r, a);
                }
            };
            serveur->demarrer();
        });
    }
    ~Banc() {
        // Everything that watches a socket goes on the queue, and the cancellations it leaves behind run
        // before the queue itself goes (a queue destroyed with cancelled watches still pending would keep
        // them, and itself, forever).
        file->sync([&] {
            serveur.reset();
            std::lock_guard<std::mutex> l(m);
            connexions.clear();
            messages.clear();
        });
        file->sync([] {});
    }

    std::string socket() const { return plateforme::cheminSysteme(chemins::socketAgents); }

    template <typename P>
    bool attendre(P predicat, std::chrono::milliseconds delai = 5000ms) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, delai, [&] { return predicat(); });
    }
    // Polls a condition evaluated on the server's queue.
    template <typename P>
    bool attendreSurFile(P predicat, std::chrono::milliseconds delai = 5000ms) {
        auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            bool ok = false;
            file->sync([&] { ok = predicat(); });
            if (ok) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // A connection's open flag, read on the server's queue (the only place it changes).
    bool ouvert(const AgentPtr& agent) {
        bool r = false;
        file->sync([&] { r = agent->ouvert(); });
        return r;
    }
    size_t nombreAgents() {
        size_t n = 0;
        file->sync([&] { n = serveur->agents.size(); });
        return n;
    }
    AgentPtr derniereConnexion() {
        std::lock_guard<std::mutex> l(m);
        return connexions.empty() ? nullptr : connexions.back();
    }
    std::vector<std::string> typesRecus() {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> t;
        for (auto& [a, msg] : messages) t.push_back(msg.type + (msg.detail ? ":" + *msg.detail : ""));
        return t;
    }

    std::shared_ptr<plateforme::FileSerie> file = plateforme::creerFileSerie("test.agents");
    std::shared_ptr<ServeurAgents> serveur;
    std::mutex m;
    std::condition_variable cv;
    std::vector<AgentPtr> connexions;
    std::vector<std::pair<AgentPtr, MessageAgent>> messages;
};

class ServeurAgentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        racine().installer();
        plateforme::definirHorloge(nullptr);
    }
    void TearDown() override {
        plateforme::definirHorloge(nullptr);
        plateforme::definirCaptureJournal(nullptr);
    }
};

TEST_F(ServeurAgentsTest, unSocketRestantNEmpechePasLeDemarrageEtLeNouveauEstOuvertATous) {
    const std::string chemin = racine().sous("/var/run/sentrelle.sock");
    std::filesystem::create_directories(racine().sous("/var/run"));
    std::ofstream(chemin) << "reste d'un lancement précédent";
    Banc banc;
    auto info = plateforme::infoFichier(chemin);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode & 0777, 0666u);
    EXPECT_TRUE(std::filesystem::is_socket(chemin));
    ClientAgent client(banc.socket());
    EXPECT_TRUE(client.connecte());
    EXPECT_TRUE(banc.attendre([&] { return banc.connexions.size() == 1; }));
}

TEST_F(ServeurAgentsTest, unEchecDOuvertureDonneLeNumeroDErreur) {
    tests::RacineTemporaire autre;
    std::filesystem::create_directories(autre.sous("/var"));
    std::ofstream(autre.sous("/var/run")) << "un fichier, pas un dossier";
    autre.installer();
    auto file = plateforme::creerFileSerie("test.echec");
    file->sync([&] {
        auto serveur = std::make_shared<ServeurAgents>(file);
        try {
            serveur->demarrer();
            ADD_FAILURE() << "le démarrage aurait dû échouer";
        } catch (const ErreurServeurAgents& e) {
            EXPECT_EQ(e.code(), ENOTDIR);
            EXPECT_NE(std::string(e.what()).find("ServeurAgents"), std::string::npos);
        }
    });
}

TEST_F(ServeurAgentsTest, lesLignesSontDecoupeesEtLesMauvaisesIgnorees) {
    auto horloge = std::make_shared<plateforme::HorlogeManuelle>(1000);
    plateforme::definirHorloge(horloge);
    Banc banc;
    ClientAgent client(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 1; }));
    AgentPtr agent = banc.derniereConnexion();
    EXPECT_EQ(agent->derniereNouvelle, 1000);

    // Two messages in one write, in order; then lines that are not messages, which refresh nothing.
    horloge->fixer(2000);
    client.envoyerBrut(message("bonjour", "1").versTexte() + "\n" + message("statut", "2").versTexte() + "\n");
    ASSERT_TRUE(banc.attendre([&] { return banc.messages.size() == 2; }));
    horloge->fixer(3000);
    client.envoyerBrut("\n\n   \nnot json\n[1,2]\n{\"detail\":\"sans type\"}\n{\"type\":5}\n\"bonjour\"\n");
    client.envoyerBrut(message("ping", "repere").versTexte() + "\n");
    ASSERT_TRUE(client.attendre("etat", 5));
    // One message split over two writes arrives once, after the second.
    horloge->fixer(4000);
    const std::string ligne = message("blocage", "coupé").versTexte() + "\n";
    client.envoyerBrut(ligne.substr(0, 10));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(banc.typesRecus().size(), 3u);
    client.envoyerBrut(ligne.substr(10));
    ASSERT_TRUE(banc.attendre([&] { return banc.messages.size() == 4; }));

    EXPECT_EQ(banc.typesRecus(), (std::vector<std::string>{"bonjour:1", "statut:2", "ping:repere", "blocage:coupé"}));
    for (auto& [a, _] : banc.messages) EXPECT_EQ(a, agent);
    EXPECT_EQ(agent->derniereNouvelle, 4000);
    // Lines that are not messages are no news.
    horloge->fixer(5000);
    client.envoyerBrut("{}\nrien\n{\"type\":\"x\",\"minutes\":1.5}\n");
    std::this_thread::sleep_for(200ms);
    double derniere = 0;
    banc.file->sync([&] { derniere = agent->derniereNouvelle; });
    EXPECT_EQ(derniere, 4000);
    EXPECT_EQ(banc.typesRecus().size(), 4u);
}

TEST_F(ServeurAgentsTest, uneLigneDemesureeNeBloquePasLaSuite) {
    Banc banc;
    ClientAgent client(banc.socket());
    ASSERT_TRUE(client.envoyerBrut(std::string(1'100'000, 'x')));
    ASSERT_TRUE(client.envoyerBrut("\n" + message("ping", "apres").versTexte() + "\n"));
    auto reponse = client.attendre("etat", 10);
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->message, "apres");
    EXPECT_EQ(banc.typesRecus(), std::vector<std::string>{"ping:apres"});
    size_t enAttente = 1;
    banc.file->sync([&] { enAttente = banc.derniereConnexion()->decoupe.enAttente(); });
    EXPECT_EQ(enAttente, 0u);
}

TEST_F(ServeurAgentsTest, chaquePairEstIdentifieALAccept) {
    Banc banc;
    const std::string officiel = tests::installerAgentOfficiel();
    const std::string copie = racine().sous("/Users/eleve/Sentrelle");
    std::filesystem::create_directories(std::filesystem::path(copie).parent_path());
    std::filesystem::copy_file(tests::cheminClientAgent(), copie, std::filesystem::copy_options::overwrite_existing);

    struct Cas {
        std::string nom;
        std::string programme;
        std::vector<std::string> prefixe;  // run through setpriv for another user
        uint32_t uid;
        bool officiel;
    };
    const std::vector<Cas> cas = {
        {"application installée", officiel, {}, 0, true},
        {"même programme ailleurs", copie, {}, 0, false},
        {"application installée, autre utilisateur", officiel,
         {"--reuid=65534", "--regid=65534", "--clear-groups"}, 65534, true},
        {"outil quelconque", tests::cheminClientAgent(), {}, 0, false},
    };
    for (const auto& c : cas) {
        std::vector<std::string> args{"--socket", banc.socket(), "--attendre", "jamais", "--delai", "20"};
        std::string programme = c.programme;
        if (!c.prefixe.empty()) {
            std::vector<std::string> a = c.prefixe;
            a.push_back(programme);
            a.insert(a.end(), args.begin(), args.end());
            args = a;
            programme = "/usr/bin/setpriv";
        }
        const size_t avant = banc.connexions.size();
        ProgrammeEnFond pair(programme, args);
        ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == avant + 1; })) << c.nom << pair.sortie();
        AgentPtr agent = banc.derniereConnexion();
        EXPECT_EQ(agent->uid, c.uid) << c.nom;
        EXPECT_EQ(agent->pid, pair.pid()) << c.nom;
        EXPECT_EQ(agent->officiel, c.officiel) << c.nom;
        pair.signaler(SIGKILL);
        EXPECT_TRUE(pair.attendreFin(5));
        // Its end closes it at the next read.
        EXPECT_TRUE(banc.attendreSurFile([&] { return !agent->ouvert() && banc.serveur->agents.empty(); })) << c.nom;
    }

    // This test process is not the application.
    ClientAgent client(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == cas.size() + 1; }));
    EXPECT_EQ(banc.derniereConnexion()->pid, ::getpid());
    EXPECT_FALSE(banc.derniereConnexion()->officiel);
}

TEST_F(ServeurAgentsTest, ecrireAUnPairPartiFermeSeulementCeluiCi) {
    Banc banc;
    auto parti = std::make_unique<ClientAgent>(banc.socket());
    ClientAgent reste(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 2; }));
    AgentPtr agentParti = banc.connexions[0];
    parti.reset();
    MessageService etat;
    etat.type = "etat";
    etat.active = false;
    banc.file->sync([&] {
        // The read event may not have come yet: the write finds the peer gone and closes it.
        for (int i = 0; i < 50 && agentParti->ouvert(); ++i) banc.serveur->envoyer(etat, agentParti);
    });
    EXPECT_TRUE(banc.attendreSurFile([&] { return !agentParti->ouvert(); }));
    EXPECT_EQ(banc.nombreAgents(), 1u);
    ASSERT_TRUE(reste.envoyer(message("ping", "toujours là")));
    EXPECT_TRUE(reste.attendre("etat", 5));
}

TEST_F(ServeurAgentsTest, uneReponseDiffereeNeVaJamaisAUnDescripteurReutilise) {
    Banc banc;
    auto premier = std::make_unique<ClientAgent>(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 1; }));
    AgentPtr ancien = banc.connexions[0];
    premier.reset();
    ASSERT_TRUE(banc.attendreSurFile([&] { return banc.serveur->agents.empty(); }));

    ClientAgent second(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 2; }));
    AgentPtr nouveau = banc.connexions[1];
    // The kernel hands out the lowest free number: the new connection usually gets the old one's.
    if (nouveau->fd != ancien->fd) GTEST_LOG_(INFO) << "descripteur non réutilisé par le noyau";

    MessageService activation;
    activation.type = "activation";
    activation.ok = true;
    activation.message = "pour l'ancien";
    banc.file->sync([&] { banc.serveur->envoyer(activation, ancien); });
    EXPECT_TRUE(second.silence(0.3));
    EXPECT_TRUE(banc.ouvert(nouveau));
}

TEST_F(ServeurAgentsTest, unPairQuiNeLitPasNeRetardePasLesAutresEtFinitFerme) {
    std::vector<std::string> journal;
    std::mutex mj;
    plateforme::definirCaptureJournal([&](const std::string& l) {
        std::lock_guard<std::mutex> g(mj);
        journal.push_back(l);
    });
    ServeurAgents::Limites limites;
    limites.sortieMax = 512 * 1024;
    Banc banc(limites);
    ClientAgent muet(banc.socket());
    ClientAgent actif(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 2; }));
    AgentPtr agentMuet = banc.connexions[0];

    MessageService gros;
    gros.type = "etat";
    gros.message = std::string(16 * 1024, 'm');
    // The server keeps pushing to the silent peer, block after block, while the other one talks.
    for (int tour = 0; tour < 100 && banc.ouvert(agentMuet); ++tour) {
        auto debut = std::chrono::steady_clock::now();
        banc.file->sync([&] {
            for (int i = 0; i < 4; ++i) banc.serveur->envoyer(gros, agentMuet);
        });
        EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s) << "la file a été bloquée";
        ASSERT_TRUE(actif.envoyer(message("ping", std::to_string(tour))));
        auto r = actif.attendre("etat", 5);
        ASSERT_TRUE(r) << "tour " << tour;
        EXPECT_EQ(r->message, std::to_string(tour));
    }
    EXPECT_FALSE(banc.ouvert(agentMuet));
    EXPECT_EQ(banc.nombreAgents(), 1u);
    EXPECT_TRUE(muet.fermeParLeServeur(5));
    std::lock_guard<std::mutex> g(mj);
    bool trace = false;
    for (auto& l : journal) trace |= l.find("ne lit plus") != std::string::npos;
    EXPECT_TRUE(trace);
}

TEST_F(ServeurAgentsTest, unPairLentRecoitToutDansLOrdre) {
    Banc banc;
    ClientAgent lent(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 1; }));
    AgentPtr agent = banc.connexions[0];
    // About 2 MB, far more than the socket buffers hold, queued at once.
    banc.file->sync([&] {
        for (int i = 0; i < 500; ++i) {
            MessageService m;
            m.type = "etat";
            m.message = std::to_string(i) + ":" + std::string(4000, 'z');
            banc.serveur->envoyer(m, agent);
        }
    });
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 500; ++i) {
        auto m = lent.recevoir(5);
        ASSERT_TRUE(m) << i;
        EXPECT_EQ(m->message->substr(0, m->message->find(':')), std::to_string(i));
    }
    EXPECT_TRUE(banc.ouvert(agent));
    EXPECT_TRUE(banc.attendreSurFile([&] { return agent->enAttenteEcriture() == 0; }));
}

TEST_F(ServeurAgentsTest, unMessageSeulPlusGrosQueLePlafondPasseQuandMeme) {
    ServeurAgents::Limites limites;
    limites.sortieMax = 64 * 1024;
    Banc banc(limites);
    ClientAgent client(banc.socket());
    ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 1; }));
    MessageService gros;
    gros.type = "etat";
    gros.message = std::string(300 * 1024, 'g');
    banc.file->sync([&] { banc.serveur->envoyer(gros, banc.connexions[0]); });
    auto recu = client.recevoir(5);
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu->message, gros.message);
    EXPECT_TRUE(banc.ouvert(banc.connexions[0]));
}

TEST_F(ServeurAgentsTest, lesConnexionsSontPlafonnees) {
    struct Cas {
        const char* nom;
        size_t total;
        size_t parUid;
        size_t acceptees;
    };
    const std::vector<Cas> cas = {{"par utilisateur", 100, 6, 6}, {"en tout", 5, 100, 5}};
    for (const auto& c : cas) {
        ServeurAgents::Limites limites;
        limites.connexionsMax = c.total;
        limites.connexionsParUid = c.parUid;
        Banc banc(limites);
        std::vector<std::unique_ptr<ClientAgent>> foule;
        for (int i = 0; i < 40; ++i) foule.push_back(std::make_unique<ClientAgent>(banc.socket()));
        ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == c.acceptees; })) << c.nom;
        // The others are closed at once; the server stays usable.
        size_t fermees = 0;
        for (auto& client : foule) fermees += client->fermeParLeServeur(0.5) ? 1 : 0;
        EXPECT_EQ(fermees, 40 - c.acceptees) << c.nom;
        EXPECT_EQ(banc.nombreAgents(), c.acceptees) << c.nom;
        EXPECT_TRUE(foule[0]->envoyer(message("ping", "vivant")));
        EXPECT_TRUE(foule[0]->attendre("etat", 5)) << c.nom;
        foule.clear();
        EXPECT_TRUE(banc.attendreSurFile([&] { return banc.serveur->agents.empty(); })) << c.nom;
        ClientAgent apres(banc.socket());
        EXPECT_TRUE(apres.envoyer(message("ping")));
        EXPECT_TRUE(apres.attendre("etat", 5)) << c.nom;
    }
}

TEST_F(ServeurAgentsTest, lApplicationInstalleeEntreMemeAuPlafond) {
    struct Cas {
        const char* nom;
        size_t total;
        size_t parUid;
    };
    for (const Cas& c : {Cas{"par utilisateur", 100, 4}, Cas{"en tout", 4, 100}}) {
        ServeurAgents::Limites limites;
        limites.connexionsMax = c.total;
        limites.connexionsParUid = c.parUid;
        Banc banc(limites);
        std::vector<std::unique_ptr<ClientAgent>> foule;
        for (int i = 0; i < 4; ++i) {
            foule.push_back(std::make_unique<ClientAgent>(banc.socket()));
            ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == static_cast<size_t>(i + 1); }));
        }
        // The stalest one is the one that has not spoken since it connected.
        for (int i = 1; i < 4; ++i) {
            ASSERT_TRUE(foule[i]->envoyer(message("ping")));
            ASSERT_TRUE(foule[i]->attendre("etat", 5));
        }
        AgentPtr muet = banc.connexions[0];
        ProgrammeEnFond officiel(tests::installerAgentOfficiel(),
                                 {"--socket", banc.socket(), "--attendre", "jamais", "--delai", "20"});
        ASSERT_TRUE(banc.attendre([&] { return banc.connexions.size() == 5; })) << c.nom;
        EXPECT_TRUE(banc.derniereConnexion()->officiel) << c.nom;
        EXPECT_FALSE(banc.ouvert(muet)) << c.nom;
        EXPECT_TRUE(foule[0]->fermeParLeServeur(5)) << c.nom;
        EXPECT_EQ(banc.nombreAgents(), 4u) << c.nom;
        // Anyone else is still turned away.
        ClientAgent deTrop(banc.socket());
        EXPECT_TRUE(deTrop.fermeParLeServeur(5)) << c.nom;
    }
}

}  // namespace
}  // namespace sentrelle
