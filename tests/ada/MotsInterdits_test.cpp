// The keyword matcher: whole words after normalisation, the strong, weak and own lists.
#include "ada/MotsInterdits.hpp"

#include <gtest/gtest.h>

#include <clocale>

using namespace sentrelle::ada;

TEST(MotsInterdits, ListesNormalisees) {
    EXPECT_EQ(listeForte().size(), 95u);
    EXPECT_EQ(listeFaible().size(), 95u);
    auto a = [](const std::vector<std::string>& l, const std::string& w) {
        return std::find(l.begin(), l.end(), w) != l.end();
    };
    EXPECT_TRUE(a(listeFaible(), "sous vêtement"));
    EXPECT_TRUE(a(listeFaible(), "strip tease"));
    EXPECT_TRUE(a(listeFaible(), "לנג רי"));
    EXPECT_TRUE(a(listeForte(), "plan à trois"));
    EXPECT_EQ(normaliserTexte("l'orgie, ok_2"), "l orgie  ok 2");
    EXPECT_EQ(normaliserListe({"Casino", " casino ", "--", "", "Jeux-d'argent"}),
              (std::vector<std::string>{"casino", "jeux d argent"}));
}

TEST(MotsInterdits, Table) {
    struct Cas {
        const char* texte;
        std::vector<std::string> propres;
        bool attendu;
    };
    const std::string nfd = "e\xCC\x81rotique et bikini";  // "érotique" with a separate accent
    const Cas cas[] = {
        {"Le meilleur PORNO du web - Safari", {}, true},
        {"Un texte pornographiquement neutre", {}, false},       // inside a longer word
        {"Lingerie et bikini de plage", {}, true},               // two different weak words
        {"lingerie, LINGERIE !", {}, false},                     // the same weak word twice
        {"Cours de strip-tease", {}, false},                     // one weak entry of two words
        {"strip tease et nudité", {}, true},
        {"Plan à trois", {}, true},
        {"Plan à deux trois", {}, false},                        // a phrase matches only in a row
        {"rule34 et rule 34", {}, true},
        {"Paris sportifs : casino en ligne", {"casino"}, true},
        {"Argenterie ancienne", {"argent"}, false},             // own keywords match whole words too
        {"Jeux d argent", {"jeux-d'argent"}, true},              // punctuation or blanks between words
        {"Tout va bien", {"", "...", " "}, false},               // empty own keywords never match
        {"MILF", {}, true},
        {nfd.c_str(), {}, true},                                 // composed before comparing
        {"escort service", {}, true},                            // two entries, one inside the other
        {"\xff\xfe porno", {}, true},                            // invalid bytes are blanks
        {"", {}, false},
    };
    for (const auto& c : cas) EXPECT_EQ(contientMotsInterdits(c.texte, c.propres), c.attendu) << c.texte;
}

TEST(MotsInterdits, LaLangueDuProcessusNeChangeRien) {
    // Lower-casing is the root locale's, whatever the process's locale says.
    const char* avant = std::setlocale(LC_ALL, nullptr);
    std::string sauve = avant ? avant : "C";
    // The Turkish locale (scripts/setup makes it), where a C library lower-cases I to a dotless i.
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "locale tr_TR.UTF-8 absente";
    EXPECT_TRUE(contientMotsInterdits("MILF", {}));
    EXPECT_TRUE(contientMotsInterdits("BIKINI ve LINGERIE", {}));
    std::setlocale(LC_ALL, sauve.c_str());
}
