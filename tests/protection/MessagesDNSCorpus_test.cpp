// Replays the fuzz target's seed corpus (and every file a fuzzing run added next to it) through the same
// property checks, so the corpus runs in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/VerificationMessagesDNS.hpp"

namespace fs = std::filesystem;

TEST(MessagesDNSCorpus, ChaqueEntreeGardeLesProprietes) {
    const fs::path dossier = fs::path(SENTRELLE_SOURCE_DIR) / "fuzz" / "corpus" / "messages_dns";
    ASSERT_TRUE(fs::is_directory(dossier)) << dossier;
    size_t nombre = 0;
    for (const auto& entree : fs::directory_iterator(dossier)) {
        if (!entree.is_regular_file()) continue;
        std::ifstream f(entree.path(), std::ios::binary);
        const std::string octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(sentrelle::fuzz::verifierMessageDNS(octets), "") << entree.path().filename();
        // Every prefix too: a message cut anywhere is the commonest malformed input.
        for (size_t n = 0; n < octets.size(); ++n) {
            EXPECT_EQ(sentrelle::fuzz::verifierMessageDNS(std::string_view(octets).substr(0, n)), "")
                << entree.path().filename() << " coupé à " << n;
        }
        ++nombre;
    }
    EXPECT_GE(nombre, 10u);
}
