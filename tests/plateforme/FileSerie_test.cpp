// Serial queues: order, waiting, timers, descriptor sources, cancelling, and the manual queue's virtual time.
#include "plateforme/base/FileSerie.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace sentrelle::plateforme;
using namespace std::chrono_literals;

namespace {

// Waits (up to a generous limit) for a condition that another thread makes true.
template <typename F>
bool attendre(F condition, std::chrono::milliseconds limite = 5000ms) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

struct PaireSockets {
    int fd[2] = {-1, -1};
    PaireSockets() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd) != 0) throw std::runtime_error("socketpair");
    }
    ~PaireSockets() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void fermer(int i) {
        ::close(fd[i]);
        fd[i] = -1;
    }
};

bool descripteurOuvert(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queues with a thread

TEST(FileSerie, ExecuteLesBlocsDansLOrdreSurSonPropreFil) {
    auto file = creerFileSerie("com.sentrelle.service");
    EXPECT_EQ(file->nom(), "com.sentrelle.service");
    EXPECT_FALSE(file->estCourante());

    std::vector<int> vus;
    std::atomic<int> horsDeLaFile{0};
    for (int i = 0; i < 2000; ++i)
        file->async([&, i] {
            if (!file->estCourante()) ++horsDeLaFile;
            vus.push_back(i);
        });
    std::string nomDuFil;
    file->sync([&] {
        char nom[32] = {};
        pthread_getname_np(pthread_self(), nom, sizeof nom);
        nomDuFil = nom;
    });

    ASSERT_EQ(vus.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(vus[i], i);
    EXPECT_EQ(horsDeLaFile.load(), 0);
    EXPECT_EQ(nomDuFil, "com.sentrelle.s");  // cut to the 15 characters a thread name holds
}

TEST(FileSerie, SyncDepuisLaFileSExecuteSurLeChampEtRenvoieLesExceptions) {
    auto file = creerFileSerie("sync");
    int etapes = 0;
    file->sync([&] {
        ++etapes;
        file->sync([&] { ++etapes; });  // would wait for itself forever if it were queued
    });
    EXPECT_EQ(etapes, 2);

    EXPECT_THROW(file->sync([] { throw std::runtime_error("raté"); }), std::runtime_error);

    // A block that throws on its own loses only itself: the queue goes on.
    file->async([] { throw std::runtime_error("perdu"); });
    bool suite = false;
    file->sync([&] { suite = true; });
    EXPECT_TRUE(suite);
}

TEST(FileSerie, ApresAttendSonDelaiEtLesDelaisCourtsPassentDevant) {
    auto file = creerFileSerie("apres");
    std::mutex m;
    std::vector<std::pair<std::string, double>> vus;
    double depart = file->instant();
    file->apres(0.20, [&] {
        std::lock_guard<std::mutex> l(m);
        vus.emplace_back("long", file->instant() - depart);
    });
    file->apres(0.05, [&] {
        std::lock_guard<std::mutex> l(m);
        vus.emplace_back("court", file->instant() - depart);
    });
    file->apres(-1, [&] {  // a negative delay means now
        std::lock_guard<std::mutex> l(m);
        vus.emplace_back("immediat", file->instant() - depart);
    });
    ASSERT_TRUE(attendre([&] {
        std::lock_guard<std::mutex> l(m);
        return vus.size() == 3;
    }));
    EXPECT_EQ(vus[0].first, "immediat");
    EXPECT_EQ(vus[1].first, "court");
    EXPECT_GE(vus[1].second, 0.05);
    EXPECT_EQ(vus[2].first, "long");
    EXPECT_GE(vus[2].second, 0.20);
}

TEST(FileSerie, RepeterSauteLesPeriodesManqueesPendantQueLaFileEtaitBloquee) {
    auto file = creerFileSerie("repeter");
    const double periode = 0.1;
    std::mutex m;
    std::vector<double> debuts;
    double finDuBlocage = 0;
    std::unique_ptr<Source> source;
    double origine = 0;
    file->sync([&] {
        origine = file->instant();
        source = file->repeter(0, periode, [&] {
            double t = file->instant();
            bool premier;
            {
                std::lock_guard<std::mutex> l(m);
                debuts.push_back(t);
                premier = debuts.size() == 1;
            }
            if (premier) {
                // Holds the queue over five and a half periods.
                std::this_thread::sleep_for(550ms);
                std::lock_guard<std::mutex> l(m);
                finDuBlocage = file->instant();
            }
        });
    });
    ASSERT_TRUE(attendre([&] {
        std::lock_guard<std::mutex> l(m);
        return debuts.size() >= 3;
    }));
    source->annuler();
    file->sync([] {});

    std::lock_guard<std::mutex> l(m);
    // Right after the stall the timer runs at most once within a period: the missed deadlines are not
    // made up for in a burst.
    size_t justeApres = 0;
    for (double t : debuts)
        if (t >= finDuBlocage && t < finDuBlocage + periode) ++justeApres;
    EXPECT_LE(justeApres, 1u);
    // And the deadlines keep their phase: the next run comes no earlier than the first deadline after
    // the stall, six periods after the first one.
    ASSERT_GE(debuts.size(), 2u);
    EXPECT_GE(debuts[1] - origine, 6 * periode - 1e-6);
}

// A repeating timer or a read source stopped from inside its own handler never runs again, whether the
// handler cancels it or destroys its handle (the running block must survive its own destruction).
TEST(FileSerie, UneSourceArreteeDepuisSonPropreBlocNeRevientPlus) {
    for (bool detruire : {false, true}) {
        for (bool descripteur : {false, true}) {
            SCOPED_TRACE(std::string(detruire ? "détruite" : "annulée") + (descripteur ? ", lecture" : ", minuteur"));
            auto file = creerFileSerie("arret");
            PaireSockets paire;
            ASSERT_EQ(::write(paire.fd[1], "x", 1), 1);  // stays unread: the read source would fire forever
            std::atomic<int> executions{0};
            std::unique_ptr<Source> source;
            auto bloc = [&, temoin = std::string(64, 'x')] {
                ++executions;
                if (detruire)
                    source.reset();
                else
                    source->annuler();
                EXPECT_EQ(temoin.size(), 64u);  // the block's own captures are still alive
            };
            file->sync([&] {
                source = descripteur ? file->surLisible(paire.fd[0], bloc) : file->repeter(0, 0.005, bloc);
            });
            ASSERT_TRUE(attendre([&] { return executions.load() >= 1; }));
            std::this_thread::sleep_for(60ms);
            file->sync([] {});
            EXPECT_EQ(executions.load(), 1);
            EXPECT_TRUE(descripteurOuvert(paire.fd[0]));
        }
    }
}

TEST(FileSerie, AnnulerDepuisUnAutreFilArreteLeMinuteur) {
    auto file = creerFileSerie("annuler");
    std::atomic<int> executions{0};
    auto source = file->repeter(0, 0.002, [&] { ++executions; });
    ASSERT_TRUE(attendre([&] { return executions.load() >= 3; }));
    source->annuler();
    file->sync([] {});  // a run already under way when annuler() returned has finished now
    int apres = executions.load();
    std::this_thread::sleep_for(50ms);
    file->sync([] {});
    EXPECT_EQ(executions.load(), apres);
}

TEST(FileSerie, SourceLisibleSurUnePaireDeSockets) {
    auto file = creerFileSerie("lecture");
    PaireSockets paire;
    std::mutex m;
    std::string recu;
    std::atomic<int> finsDeFlux{0};
    std::unique_ptr<Source> source;
    file->sync([&] {
        source = file->surLisible(paire.fd[0], [&] {
            // One byte per run: the source must fire again while bytes are left.
            char c;
            ssize_t n = ::read(paire.fd[0], &c, 1);
            if (n == 1) {
                std::lock_guard<std::mutex> l(m);
                recu += c;
            } else if (n == 0) {
                ++finsDeFlux;
                source->annuler();
            }
        });
    });
    auto texte = [&] {
        std::lock_guard<std::mutex> l(m);
        return recu;
    };
    ASSERT_EQ(::write(paire.fd[1], "abc", 3), 3);
    ASSERT_TRUE(attendre([&] { return texte() == "abc"; }));
    ASSERT_EQ(::write(paire.fd[1], "de", 2), 2);
    ASSERT_TRUE(attendre([&] { return texte() == "abcde"; }));

    paire.fermer(1);  // the peer's end wakes the source up too
    ASSERT_TRUE(attendre([&] { return finsDeFlux.load() == 1; }));
    std::this_thread::sleep_for(20ms);
    file->sync([] {});
    EXPECT_EQ(finsDeFlux.load(), 1);
    EXPECT_TRUE(descripteurOuvert(paire.fd[0]));  // cancelling never closes the caller's descriptor
}

TEST(FileSerie, LectureEtEcritureSurLeMemeDescripteurDansLaMemeFile) {
    auto file = creerFileSerie("deux-sens");
    PaireSockets paire;
    std::atomic<int> lectures{0}, ecritures{0};
    std::unique_ptr<Source> lecture, ecriture;
    file->sync([&] {
        lecture = file->surLisible(paire.fd[0], [&] {
            char tampon[64];
            while (::read(paire.fd[0], tampon, sizeof tampon) > 0) {
            }
            ++lectures;
        });
        ecriture = file->surInscriptible(paire.fd[0], [&] {
            ++ecritures;
            ecriture->annuler();
        });
    });
    ASSERT_TRUE(attendre([&] { return ecritures.load() == 1; }));
    ASSERT_EQ(::write(paire.fd[1], "q", 1), 1);
    ASSERT_TRUE(attendre([&] { return lectures.load() >= 1; }));

    // Cancelling one direction leaves the other one working on the same descriptor.
    int avant = lectures.load();
    ASSERT_EQ(::write(paire.fd[1], "r", 1), 1);
    ASSERT_TRUE(attendre([&] { return lectures.load() > avant; }));
    EXPECT_EQ(ecritures.load(), 1);
    lecture.reset();
    EXPECT_TRUE(descripteurOuvert(paire.fd[0]));
    ASSERT_EQ(::write(paire.fd[0], "s", 1), 1);  // still the caller's working socket
    char c = 0;
    ASSERT_TRUE(attendre([&] { return ::read(paire.fd[1], &c, 1) == 1; }));
    EXPECT_EQ(c, 's');
}

TEST(FileSerie, DetruireLaFileArreteSonFilSansToucherAuxSourcesRestantes) {
    PaireSockets paire;
    std::unique_ptr<Source> minuteur, lecture;
    std::atomic<bool> blocTermine{false};
    std::atomic<int> abandonnes{0};
    {
        auto file = creerFileSerie("detruite");
        minuteur = file->repeter(3600, 3600, [] {});
        lecture = file->surLisible(paire.fd[0], [] {});
        std::promise<void> commence;
        file->async([&] {
            commence.set_value();
            std::this_thread::sleep_for(50ms);
            blocTermine = true;
        });
        for (int i = 0; i < 10; ++i) file->async([&] { ++abandonnes; });
        commence.get_future().wait();
    }
    // The block under way finished before the queue went away; the ones behind it never run.
    EXPECT_TRUE(blocTermine.load());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(abandonnes.load(), 0);
    // Sources that outlive their queue are still cancelled and destroyed safely.
    minuteur->annuler();
    minuteur.reset();
    lecture.reset();
    EXPECT_TRUE(descripteurOuvert(paire.fd[0]));
}

TEST(FileSerie, LaFilePeutDisparaitreDansUnDeSesPropresBlocs) {
    std::promise<void> fini;
    std::promise<void> partir;
    {
        auto file = creerFileSerie("derniere-reference");
        file->async([garde = file, &fini, attente = partir.get_future().share()]() mutable {
            attente.wait();
            garde.reset();  // the last reference: the queue is destroyed on its own thread
            fini.set_value();
        });
    }
    partir.set_value();
    EXPECT_EQ(fini.get_future().wait_for(5s), std::future_status::ready);
}

// ---------------------------------------------------------------------------------------------------
// The manual queue

TEST(FileManuelle, RienNeTourneAvantQueLeTestNeLeDemande) {
    FileManuelle file("test");
    EXPECT_EQ(file.nom(), "test");
    EXPECT_TRUE(file.estCourante());
    std::vector<std::string> vus;
    file.async([&] {
        vus.push_back("a");
        file.async([&] { vus.push_back("c"); });  // queued by a block: runs in the same call
    });
    file.async([&] { vus.push_back("b"); });
    file.apres(10, [&] { vus.push_back("apres@" + std::to_string(file.instant())); });
    EXPECT_TRUE(vus.empty());

    EXPECT_EQ(file.executerPret(), 3u);
    EXPECT_EQ(vus, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(file.executerPret(), 0u);

    file.avancer(9.5);
    EXPECT_EQ(vus.size(), 3u);
    EXPECT_DOUBLE_EQ(file.instant(), 9.5);
    file.avancer(0.5);
    ASSERT_EQ(vus.size(), 4u);
    EXPECT_EQ(vus[3], "apres@" + std::to_string(10.0));

    // Time never goes back.
    file.avancerJusqua(5);
    EXPECT_DOUBLE_EQ(file.instant(), 10);
}

TEST(FileManuelle, UnMinuteurRepetitifTourneAChacuneDeSesEcheancesDansLOrdreDuTemps) {
    FileManuelle file;
    std::vector<std::pair<std::string, double>> vus;
    auto minute = file.repeter(60, 60, [&] { vus.emplace_back("minute", file.instant()); });
    auto demi = file.repeter(0, 90, [&] { vus.emplace_back("demi", file.instant()); });
    file.apres(150, [&] { vus.emplace_back("apres", file.instant()); });
    EXPECT_EQ(file.nombreMinuteurs(), 2u);

    file.avancer(300);
    std::vector<std::pair<std::string, double>> attendus = {
        {"demi", 0},     {"minute", 60},  {"demi", 90},    {"minute", 120}, {"apres", 150},
        {"demi", 180},   {"minute", 180}, {"minute", 240}, {"demi", 270},   {"minute", 300}};
    EXPECT_EQ(vus, attendus);
    EXPECT_DOUBLE_EQ(file.instant(), 300);

    minute->annuler();
    EXPECT_EQ(file.nombreMinuteurs(), 1u);
    vus.clear();
    file.avancer(100);
    EXPECT_EQ(vus, (std::vector<std::pair<std::string, double>>{{"demi", 360}}));
    demi.reset();
    EXPECT_EQ(file.nombreMinuteurs(), 0u);
    file.avancer(1000);
    EXPECT_EQ(vus.size(), 1u);
}

TEST(FileManuelle, UnMinuteurAnnuleDansSonBlocNeRevientPas) {
    FileManuelle file;
    int executions = 0;
    std::unique_ptr<Source> source;
    source = file.repeter(1, 1, [&] {
        ++executions;
        source.reset();
    });
    file.avancer(10);
    EXPECT_EQ(executions, 1);
    EXPECT_EQ(file.nombreMinuteurs(), 0u);
}

TEST(FileManuelle, SyncDepuisUnAutreFilAttendQueLeTestFasseTournerLaFile) {
    FileManuelle file;
    int surLeChamp = 0;
    file.sync([&] { ++surLeChamp; });  // on the test's thread: at once
    EXPECT_EQ(surLeChamp, 1);

    std::atomic<bool> execute{false}, rendu{false};
    std::thread autre([&] {
        EXPECT_FALSE(file.estCourante());
        file.sync([&] { execute = true; });
        rendu = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(execute.load());  // nothing runs until the test says so
    ASSERT_TRUE(attendre([&] {
        file.executerPret();
        return rendu.load();
    }));
    autre.join();
    EXPECT_TRUE(execute.load());
}

TEST(FileManuelle, LesSourcesDeDescripteurSontSondeesParExecuterPret) {
    FileManuelle file;
    PaireSockets paire;
    std::string recu;
    auto source = file.surLisible(paire.fd[0], [&] {
        char tampon[8];
        ssize_t n;
        while ((n = ::read(paire.fd[0], tampon, sizeof tampon)) > 0) recu.append(tampon, n);
    });
    EXPECT_EQ(file.executerPret(), 0u);
    ASSERT_EQ(::write(paire.fd[1], "bonjour", 7), 7);
    EXPECT_EQ(file.executerPret(), 1u);
    EXPECT_EQ(recu, "bonjour");

    source->annuler();
    ASSERT_EQ(::write(paire.fd[1], "!", 1), 1);
    EXPECT_EQ(file.executerPret(), 0u);
    EXPECT_EQ(recu, "bonjour");
    EXPECT_TRUE(descripteurOuvert(paire.fd[0]));
}
