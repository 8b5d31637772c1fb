// The small platform pieces: files, log line, text, settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <thread>

#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "support/Racine.hpp"

namespace sentrelle::plateforme {
namespace {

TEST(Journal, UneLigneParAppelMemeAvecDesControles) {
    std::mutex m;
    std::vector<std::string> lignes;
    definirCaptureJournal([&](const std::string& l) {
        std::lock_guard<std::mutex> g(m);
        lignes.push_back(l);
    });
    ecrireJournal("t", "t", "a\nb\r\tc\x1b[31m\\");
    std::vector<std::thread> fils;
    for (int i = 0; i < 8; ++i)
        fils.emplace_back([] {
            for (int k = 0; k < 50; ++k) ecrireJournal("t", "t", "ligne");
        });
    for (auto& f : fils) f.join();
    definirCaptureJournal(nullptr);
    ASSERT_EQ(lignes.size(), 401u);
    EXPECT_EQ(lignes[0], "a\\nb\\r\\tc\\x1b[31m\\\\");
    EXPECT_EQ(echapperControles("\xff"), "\xEF\xBF\xBD");
}

TEST(Dates, FormesUTC) {
    EXPECT_EQ(dateISO8601(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(descriptionDate(1765000000.9), "2025-12-06 05:46:40 +0000");
    EXPECT_EQ(dateISO8601(1e300), "1970-01-01T00:00:00Z");  // absurd dates never overflow
}

TEST(Texte, CoupeEtRepare) {
    EXPECT_EQ(couperUTF8("éèà", 2), "éè");
    EXPECT_EQ(couperUTF8("abc", 10), "abc");
    EXPECT_EQ(reparerUTF8("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(reparerUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_TRUE(equivalentsCanoniques("\xC3\xA9", "e\xCC\x81"));
    EXPECT_FALSE(equivalentsCanoniques("e", "é"));
}

TEST(Crypto, Sha256EtUuid) {
    auto e = sha256("abc");
    EXPECT_EQ(e[0], 0xba);
    EXPECT_EQ(e[31], 0xad);
    Sha256 h;
    h.ajouter("a");
    h.ajouter("bc");
    EXPECT_EQ(h.terminer(), e);
    auto u = uuidAleatoire();
    EXPECT_EQ(u.size(), 36u);
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(u, uuidAleatoire());
    for (char c : u) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
}

TEST(Reglages, EnvironnementEtRacine) {
    auto r = reglagesDepuisEnvironnement([](const char* n) -> const char* {
        std::string s = n;
        if (s == "SENTRELLE_RACINE") return "/tmp/r/";
        if (s == "SENTRELLE_PORT_DNS") return "5353";
        return nullptr;
    });
    EXPECT_EQ(r.chemin("/Library/Logs"), "/tmp/r/Library/Logs");
    EXPECT_EQ(r.portDNS, 5353);
    EXPECT_EQ(r.baseAPI.rfind("https://", 0), 0u);
    auto defaut = reglagesDepuisEnvironnement([](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(defaut.chemin("/var/run/sentrelle.sock"), "/var/run/sentrelle.sock");
    EXPECT_EQ(defaut.portDNS, 53);
    auto mauvais = reglagesDepuisEnvironnement([](const char* n) -> const char* {
        return std::string(n) == "SENTRELLE_PORT_DNS" ? "99999" : nullptr;
    });
    EXPECT_EQ(mauvais.portDNS, 53);
}

TEST(Fichiers, EcritureAtomiqueJamaisPlusLargeQueLeMode) {
    tests::RacineTemporaire racine;
    std::string p = racine.sous("/secret.json");
    ::umask(0);
    ecrireFichierAtomique(p, "s", 0600);
    ::umask(022);
    EXPECT_EQ(infoFichier(p)->mode, 0600u);
    EXPECT_EQ(lireFichier(p), "s");
    EXPECT_FALSE(lireFichier(p, 0));
    EXPECT_FALSE(lireFichier(racine.sous("/absent")));
    EXPECT_FALSE(lireFichier(racine.chemin()));  // a folder is not a file
    EXPECT_TRUE(supprimerFichier(p));
    EXPECT_FALSE(supprimerFichier(p));
}

}  // namespace
}  // namespace sentrelle::plateforme
