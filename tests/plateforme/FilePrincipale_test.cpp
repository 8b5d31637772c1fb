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
    int repetitions = 0, annule = 0, unique = 0;
    auto minuteur = file->repeter(0.01, 0.02, [&] { ++repetitions; });
    auto aAnnuler = file->repeter(0.05, 0.05, [&] { ++annule; });
    aAnnuler->annuler();
    file->apres(0.03, [&] { ++unique; });
    // A block that throws loses only itself.
    file->async([] { throw std::runtime_error("perdu"); });
    tourner(0.25);
    EXPECT_GE(repetitions, 5);
    EXPECT_LE(repetitions, 13);
    EXPECT_EQ(annule, 0);
    EXPECT_EQ(unique, 1);
    minuteur->annuler();
    int avant = repetitions;
    tourner(0.1);
    EXPECT_EQ(repetitions, avant);
}

TEST(FilePrincipale, UnMinuteurBloqueSauteLesPeriodesManquees) {
    auto file = filePrincipale();
    int executions = 0;
    auto minuteur = file->repeter(0.0, 0.02, [&] {
        if (++executions == 1) usleep(150'000);  // the loop is held for 7 periods
    });
    tourner(0.2);
    // No burst after the stall: the handler ran a few times, never once per missed period on top.
    EXPECT_LE(executions, 5);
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
    file->apres(2.0, [] { arreterBouclePrincipale(); });
    executerBouclePrincipale();
    ecrivain.join();
    EXPECT_EQ(recu, "abc");
    close(tube[0]);
    close(tube[1]);
}
