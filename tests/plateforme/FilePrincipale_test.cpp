// The main queue on GLib: order, other threads, timers, cancellation, descriptors.
#include "plateforme/interface/FilePrincipale.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace sentrelle::plateforme;

namespace {

// Runs the main loop on this thread until the block posted after `secondes` stops it.
void tourner(double secondes) {
    filePrincipale()->apres(secondes, [] { arreterBouclePrincipale(); });
    executerBouclePrincipale();
}

// Runs the main loop on this thread until a block of the test stops it, or for `garde` seconds at most: the
// limit only ends a test that failed, and cannot stop a later loop.
void tournerAuPlus(double garde) {
    auto limite = filePrincipale()->repeter(garde, garde, [] { arreterBouclePrincipale(); });
    executerBouclePrincipale();
    limite->annuler();
}

}  // namespace

TEST(FilePrincipale, BlocsEnOrdreDepuisTousLesFils) {
    auto file = filePrincipale();
    std::vector<int> ordre;
    std::thread autre([&] {
        for (int i = 0; i < 100; ++i) file->async([&, i] { ordre.push_back(i); });
    });
    autre.join();
    std::atomic<bool> surPrincipal{false};
    file->async([&] { surPrincipal = file->estCourante(); });
    // sync from another thread waits for the loop, and hands back what the block threw.
    std::thread attente([&] {
        int valeur = 0;
        file->sync([&] { valeur = 42; });
        EXPECT_EQ(valeur, 42);
        EXPECT_THROW(file->sync([] { throw std::runtime_error("x"); }), std::runtime_error);
        EXPECT_FALSE(file->estCourante());
        file->async([] { arreterBouclePrincipale(); });
    });
    executerBouclePrincipale();
    attente.join();
    ASSERT_EQ(ordre.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ordre[i], i);
    EXPECT_TRUE(surPrincipal);
}

TEST(FilePrincipale, MinuteursEtAnnulation) {
    auto file = filePrincipale();
    const double premier = 0.01, periode = 0.02;
    int repetitions = 0, annule = 0, unique = 0;
    // The loop runs until the repeating timer has run five times and the one-shot once, however slow the machine.
    auto fini = [&] {
        if (repetitions >= 5 && unique == 1) arreterBouclePrincipale();
    };
    const double debut = file->instant();
    auto minuteur = file->repeter(premier, periode, [&] {
        ++repetitions;
        fini();
    });
    auto aAnnuler = file->repeter(0.05, 0.05, [&] { ++annule; });
    aAnnuler->annuler();
    file->apres(0.03, [&] {
        ++unique;
        fini();
    });
    // A block that throws loses only itself.
    file->async([] { throw std::runtime_error("perdu"); });
    tournerAuPlus(60);
    const double duree = file->instant() - debut;
    EXPECT_GE(repetitions, 5);
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(annule, 0);
    // Never more runs than deadlines passed (one more for the millisecond the main loop rounds to).
    EXPECT_LE(repetitions, static_cast<int>((duree - premier) / periode) + 2) << duree << " s";
    minuteur->annuler();
    int avant = repetitions;
    tourner(0.1);
    EXPECT_EQ(repetitions, avant);
}

TEST(FilePrincipale, UnMinuteurBloqueSauteLesPeriodesManquees) {
    auto file = filePrincipale();
    const double periode = 0.02;
    std::vector<double> debuts;
    double finDuBlocage = 0;
    auto minuteur = file->repeter(0.0, periode, [&] {
        debuts.push_back(file->instant());
        if (debuts.size() == 1) {
            usleep(150'000);  // the loop is held for 7 periods
            finDuBlocage = file->instant();
        }
        if (debuts.size() == 4) arreterBouclePrincipale();
    });
    tournerAuPlus(60);
    minuteur->annuler();
    ASSERT_EQ(debuts.size(), 4u);
    // No burst after the stall: at most one run within a period of its end, never one per missed period. The
    // next deadlines keep a period between them (less the half millisecond the main loop rounds to).
    size_t justeApres = 0;
    for (double t : debuts)
        if (t >= finDuBlocage && t < finDuBlocage + periode - 0.001) ++justeApres;
    EXPECT_LE(justeApres, 1u);
}

TEST(FilePrincipale, DescripteurLisible) {
    auto file = filePrincipale();
    int tube[2];
    ASSERT_EQ(pipe(tube), 0);
    std::string recu;
    std::unique_ptr<Source> source;
    source = file->surLisible(tube[0], [&] {
        char c[16];
        ssize_t n = read(tube[0], c, sizeof c);
        if (n > 0) recu.append(c, static_cast<size_t>(n));
        if (recu == "abc") {
            source->annuler();
            arreterBouclePrincipale();
        }
    });
    std::thread ecrivain([&] {
        usleep(20'000);
        EXPECT_EQ(write(tube[1], "abc", 3), 3);
    });
    tournerAuPlus(60);
    ecrivain.join();
    EXPECT_EQ(recu, "abc");
    close(tube[0]);
    close(tube[1]);
}
