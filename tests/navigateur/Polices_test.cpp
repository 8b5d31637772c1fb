// The web font check: small synthetic files of each format (only their headers and directories matter), with
// and without a table of glyph pictures, broken ones, and the fonts made at build time by fontTools.
#include "navigateur/Polices.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace sentrelle::navigateur;

namespace {

using Octets = std::vector<uint8_t>;

constexpr uint32_t trueType = 0x00010000;

uint32_t tagEntier(std::string_view t) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

struct Ecriture {
    Octets o;
    Ecriture& u8(uint8_t v) {
        o.push_back(v);
        return *this;
    }
    Ecriture& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Ecriture& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Ecriture& tag(std::string_view t) { return u32(tagEntier(t)); }
    Ecriture& base128(uint32_t v) {
        int n = 1;
        while (n < 5 && (v >> (7 * n)) != 0) ++n;
        for (int i = n - 1; i >= 0; --i) u8(uint8_t((v >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0));
        return *this;
    }
    Ecriture& u255(uint16_t v) {
        if (v < 253) return u8(uint8_t(v));
        if (v < 506) return u8(255).u8(uint8_t(v - 253));
        if (v < 762) return u8(254).u8(uint8_t(v - 506));
        return u8(253).u16(v);
    }
    Ecriture& zeros(size_t n) {
        o.insert(o.end(), n, 0);
        return *this;
    }
    void poser32(size_t position, uint32_t v) {
        for (int i = 0; i < 4; ++i) o[position + i] = uint8_t(v >> (24 - 8 * i));
    }
};

// Changes one 32-bit (or 16-bit) field of a fixture.
Octets avec32(Octets o, size_t position, uint32_t v) {
    Ecriture e{std::move(o)};
    e.poser32(position, v);
    return std::move(e.o);
}
Octets avec16(Octets o, size_t position, uint16_t v) {
    o[position] = uint8_t(v >> 8);
    o[position + 1] = uint8_t(v);
    return o;
}

// An sfnt table directory of `tags` whose tables (4 bytes each) start at `donnees`.
void repertoireSfnt(Ecriture& e, const std::vector<std::string>& tags, uint32_t version, uint32_t donnees) {
    e.u32(version).u16(uint16_t(tags.size())).u16(0).u16(0).u16(0);
    for (size_t i = 0; i < tags.size(); ++i) e.tag(tags[i]).u32(0).u32(donnees + 4 * uint32_t(i)).u32(4);
}

Octets sfnt(const std::vector<std::string>& tags, uint32_t version = trueType) {
    Ecriture e;
    repertoireSfnt(e, tags, version, uint32_t(12 + 16 * tags.size()));
    return std::move(e.zeros(4 * tags.size()).o);
}

// A TrueType collection (version 1.0): the directories one after another, then every font's tables.
Octets collection(const std::vector<std::vector<std::string>>& polices) {
    Ecriture e;
    e.tag("ttcf").u16(1).u16(0).u32(uint32_t(polices.size()));
    uint32_t repertoire = uint32_t(12 + 4 * polices.size());
    uint32_t donnees = repertoire, nTables = 0;
    for (const auto& p : polices) donnees += uint32_t(12 + 16 * p.size());
    for (const auto& p : polices) {
        e.u32(repertoire);
        repertoire += uint32_t(12 + 16 * p.size());
    }
    for (const auto& p : polices) {
        repertoireSfnt(e, p, trueType, donnees + 4 * nTables);
        nTables += uint32_t(p.size());
    }
    return std::move(e.zeros(4 * nTables).o);
}

constexpr size_t tailleEnteteWOFF = 44;

Octets woff(const std::vector<std::string>& tags, uint32_t saveur = trueType) {
    Ecriture e;
    e.tag("wOFF").u32(saveur).u32(0).u16(uint16_t(tags.size())).u16(0).u32(0).u16(1).u16(0).zeros(20);
    const uint32_t donnees = uint32_t(tailleEnteteWOFF + 20 * tags.size());
    for (size_t i = 0; i < tags.size(); ++i) e.tag(tags[i]).u32(donnees + 4 * uint32_t(i)).u32(4).u32(4).u32(0);
    e.zeros(4 * tags.size());
    e.poser32(8, uint32_t(e.o.size()));
    return std::move(e.o);
}

// One entry of a WOFF2 directory: the tag by its index among the known ones unless `explicite` (index 63),
// the transformation version, and the bytes of its original length (a valid UIntBase128 unless given).
struct TableWOFF2 {
    std::string tag;
    uint8_t version = 0;
    bool explicite = false;
    uint32_t longueurTransformee = 0;
    Octets longueurBrute = {};
};

int indexConnu(const std::string& tag) {
    static const std::vector<std::pair<std::string, int>> connus = {
        {"cmap", 0},  {"head", 1},  {"hhea", 2},  {"hmtx", 3},  {"maxp", 4},  {"name", 5},
        {"OS/2", 6},  {"post", 7},  {"glyf", 10}, {"loca", 11}, {"EBDT", 15}, {"EBLC", 16},
        {"CBDT", 32}, {"CBLC", 33}, {"COLR", 34}, {"CPAL", 35}, {"SVG ", 36}, {"sbix", 37},
        {"bdat", 40}, {"bloc", 41},
    };
    for (const auto& [t, i] : connus)
        if (t == tag) return i;
    return 63;
}

constexpr size_t tailleEnteteWOFF2 = 48;

// A WOFF2 file of `tables`; a collection when `polices` lists its fonts (indices into the directory).
Octets woff2(const std::vector<TableWOFF2>& tables, const std::vector<std::vector<uint16_t>>& polices = {}) {
    Ecriture e;
    e.tag("wOF2").tag(polices.empty() ? "\0\1\0\0" : "ttcf").u32(0).u16(uint16_t(tables.size())).u16(0);
    e.u32(0).u32(0).u16(1).u16(0).zeros(20);
    for (const auto& t : tables) {
        const int index = t.explicite ? 63 : indexConnu(t.tag);
        e.u8(uint8_t(index | t.version << 6));
        if (index == 63) e.tag(t.tag);
        if (t.longueurBrute.empty())
            e.base128(100);
        else
            e.o.insert(e.o.end(), t.longueurBrute.begin(), t.longueurBrute.end());
        const bool glyfOuLoca = t.tag == "glyf" || t.tag == "loca";
        if (glyfOuLoca ? t.version != 3 : t.version != 0) e.base128(t.longueurTransformee);
    }
    if (!polices.empty()) {
        e.u32(0x00010000).u255(uint16_t(polices.size()));
        for (const auto& p : polices) {
            e.u255(uint16_t(p.size())).u32(trueType);
            for (uint16_t i : p) e.u255(i);
        }
    }
    const uint32_t compresse = 16;
    e.zeros(compresse);
    e.poser32(8, uint32_t(e.o.size()));
    e.poser32(20, compresse);
    return std::move(e.o);
}

std::vector<TableWOFF2> tablesWOFF2(const std::vector<std::string>& tags) {
    std::vector<TableWOFF2> t;
    for (const auto& tag : tags) t.push_back({tag});
    return t;
}

const std::vector<std::string> tablesOrdinaires = {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name"};
const std::vector<std::string> tablesImages = {"CBDT", "CBLC", "sbix", "SVG ", "EBDT", "EBLC", "bdat", "bloc"};

std::vector<std::string> plus(std::vector<std::string> tags, const std::string& tag) {
    tags.insert(tags.begin() + 2, tag);
    return tags;
}

struct Format {
    const char* nom;
    std::function<Octets(const std::vector<std::string>&)> faire;
};
const std::vector<Format>& formats() {
    static const std::vector<Format> f = {
        {"TrueType", [](const auto& t) { return sfnt(t); }},
        {"true", [](const auto& t) { return sfnt(t, tagEntier("true")); }},
        {"OTTO", [](const auto& t) { return sfnt(t, tagEntier("OTTO")); }},
        {"collection", [](const auto& t) { return collection({t}); }},
        {"WOFF", [](const auto& t) { return woff(t); }},
        {"WOFF2", [](const auto& t) { return woff2(tablesWOFF2(t)); }},
        {"collection WOFF2", [](const auto& t) {
             std::vector<uint16_t> tous;
             for (size_t i = 0; i < t.size(); ++i) tous.push_back(uint16_t(i));
             return woff2(tablesWOFF2(t), {tous});
         }},
    };
    return f;
}

struct Cas {
    std::string nom;
    Octets octets;
    bool attendu;
};

}  // namespace

// Every format alone, with colour layers, and with each table of glyph pictures.
TEST(Polices, FormatsEtTablesDImages) {
    for (const auto& f : formats()) {
        SCOPED_TRACE(f.nom);
        EXPECT_TRUE(policeSansImages(f.faire(tablesOrdinaires)));
        EXPECT_TRUE(policeSansImages(f.faire(plus(plus(tablesOrdinaires, "COLR"), "CPAL"))));
        for (const auto& image : tablesImages)
            EXPECT_FALSE(policeSansImages(f.faire(plus(tablesOrdinaires, image)))) << image;
    }
}

TEST(Polices, CasParticuliers) {
    const auto ordinaires2 = tablesWOFF2(tablesOrdinaires);
    auto avecTable = [&](TableWOFF2 t) {
        auto tables = ordinaires2;
        tables.insert(tables.begin() + 1, std::move(t));
        return woff2(tables);
    };
    // glyf and loca transformed (their version 0, with a transform length, loca's 0) then a picture table:
    // read wrongly, the transform lengths would shift every entry after them.
    std::vector<TableWOFF2> transformees = {{"glyf", 0, false, 50}, {"loca", 0}, {"hmtx", 1, false, 20}, {"cmap"}};
    std::vector<TableWOFF2> nonTransformees = {{"glyf", 3}, {"loca", 3}, {"hmtx"}, {"cmap"}};
    auto suivieDe = [](std::vector<TableWOFF2> t, const char* tag) {
        t.push_back({tag});
        return t;
    };
    // A directory long enough for the indices of a WOFF2 collection to take two and three bytes.
    const auto longue = tablesWOFF2(std::vector<std::string>(520, "name"));
    // A WOFF2 collection header (right after the directory) that counts no font.
    Octets aucunePoliceWOFF2 = woff2(ordinaires2, {{0}});
    aucunePoliceWOFF2[woff2(ordinaires2).size() - 16 + 4] = 0;
    const Octets vide;
    std::mt19937 aleas(7);
    Octets hasard(4096);
    for (auto& o : hasard) o = uint8_t(aleas());
    auto signe = [&](std::string_view signature) {
        Octets o = hasard;
        std::copy(signature.begin(), signature.end(), o.begin());
        return o;
    };

    const std::vector<Cas> cas = {
        // Collections: a picture table in a font other than the first.
        {"collection, image dans la deuxième", collection({tablesOrdinaires, plus(tablesOrdinaires, "CBDT")}), false},
        {"collection de trois", collection({tablesOrdinaires, tablesOrdinaires, tablesOrdinaires}), true},
        {"collection WOFF2, image dans la deuxième",
         woff2(tablesWOFF2(plus(tablesOrdinaires, "sbix")), {{0, 1, 3, 4}, {0, 1, 2, 3, 4}}), false},
        // WOFF2 tags given explicitly (index 63).
        {"WOFF2 CBDT explicite", avecTable({"CBDT", 0, true}), false},
        {"WOFF2 SVG explicite", avecTable({"SVG ", 0, true}), false},
        {"WOFF2 étiquette inconnue", avecTable({"zzzz"}), true},
        {"WOFF2 COLR explicite", avecTable({"COLR", 0, true}), true},
        {"WOFF2 transformées puis image", woff2(suivieDe(transformees, "CBLC")), false},
        {"WOFF2 transformées", woff2(suivieDe(transformees, "name")), true},
        {"WOFF2 non transformées puis image", woff2(suivieDe(nonTransformees, "EBDT")), false},
        {"WOFF2 non transformées", woff2(suivieDe(nonTransformees, "name")), true},
        {"WOFF2 longueur sur 5 octets", avecTable({"post", 0, false, 0, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}), true},
        // Broken WOFF2 directories.
        {"WOFF2 longueur à zéro en tête", avecTable({"post", 0, false, 0, {0x80, 0x01}}), false},
        {"WOFF2 longueur au-delà de 32 bits", avecTable({"post", 0, false, 0, {0x90, 0x80, 0x80, 0x80, 0x00}}), false},
        {"WOFF2 longueur sur 6 octets", avecTable({"post", 0, false, 0, {0x81, 0x80, 0x80, 0x80, 0x80, 0x00}}), false},
        {"WOFF2 loca transformée non vide", woff2({{"glyf", 0, false, 50}, {"loca", 0, false, 8}, {"cmap"}}), false},
        {"WOFF2 longueur fausse", avec32(woff2(ordinaires2), 8, 1000), false},
        {"WOFF2 réservé", avec16(woff2(ordinaires2), 14, 1), false},
        {"WOFF2 tables au-delà des données", avec16(woff2(ordinaires2), 12, 200), false},
        {"WOFF2 aucune table", woff2({}), false},
        {"WOFF2 données compressées au-delà", avec32(woff2(ordinaires2), 20, 17), false},
        {"WOFF2 saveur inconnue", avec32(woff2(ordinaires2), 4, tagEntier("typ1")), false},
        {"WOFF2 métadonnées au-delà", avec32(avec32(woff2(ordinaires2), 28, 40), 32, 1000), false},
        {"collection WOFF2, index hors du répertoire", woff2(ordinaires2, {{0, 1}, {2, 8}}), false},
        {"collection WOFF2, index sur plusieurs octets", woff2(longue, {{0, 252, 253, 300, 505, 506, 519}}), true},
        {"collection WOFF2, index 700 hors du répertoire", woff2(longue, {{0, 700}}), false},
        {"collection WOFF2, index 1000 hors du répertoire", woff2(longue, {{0, 1000}}), false},
        {"collection WOFF2, police sans table", woff2(ordinaires2, {{0, 1}, {}}), false},
        {"collection WOFF2, aucune police", aucunePoliceWOFF2, false},
        // Broken sfnt, collections and WOFF.
        {"sfnt typ1", sfnt(tablesOrdinaires, tagEntier("typ1")), false},
        {"sfnt aucune table", sfnt({}), false},
        {"sfnt tables au-delà des données", avec16(sfnt(tablesOrdinaires), 4, 11), false},
        {"sfnt 65535 tables", avec16(sfnt(tablesOrdinaires), 4, 0xFFFF), false},
        {"sfnt table au-delà des données", avec32(sfnt(tablesOrdinaires), 12 + 8, 0xFFFFFFF0), false},
        {"collection, police au-delà des données", avec32(collection({tablesOrdinaires}), 12, 1u << 20), false},
        {"collection, police au milieu d'une autre", avec32(collection({tablesOrdinaires}), 12, 3), false},
        {"collection, 2^32-1 polices", avec32(collection({tablesOrdinaires}), 8, 0xFFFFFFFF), false},
        {"collection, aucune police", avec32(collection({tablesOrdinaires}), 8, 0), false},
        {"collection version 3", avec16(collection({tablesOrdinaires}), 4, 3), false},
        {"collection dans une collection", avec32(collection({tablesOrdinaires}), 16, tagEntier("ttcf")), false},
        {"WOFF d'une collection", woff(tablesOrdinaires, tagEntier("ttcf")), false},
        {"WOFF longueur fausse", avec32(woff(tablesOrdinaires), 8, 10), false},
        {"WOFF réservé", avec16(woff(tablesOrdinaires), 14, 1), false},
        {"WOFF table au-delà des données", avec32(woff(tablesOrdinaires), tailleEnteteWOFF + 4, 0xFFFFFFFE), false},
        {"WOFF plus longue compressée", avec32(woff(tablesOrdinaires), tailleEnteteWOFF + 12, 3), false},
        {"WOFF données privées au-delà", avec32(avec32(woff(tablesOrdinaires), 36, 8), 40, 0xFFFFFFFF), false},
        // Not a font.
        {"vide", vide, false},
        {"trois octets", {0x00, 0x01, 0x00}, false},
        {"signature seule", {'w', 'O', 'F', '2'}, false},
        {"au hasard", hasard, false},
        {"ttcf puis hasard", signe("ttcf"), false},
        {"wOFF puis hasard", signe("wOFF"), false},
        {"wOF2 puis hasard", signe("wOF2"), false},
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, false},
    };
    for (const auto& c : cas) EXPECT_EQ(policeSansImages(c.octets), c.attendu) << c.nom;
}

// Every shorter prefix of a valid file of each format is refused, and read without going past its end (the
// sanitizer build checks the reads).
TEST(Polices, TronqueesAChaqueOctet) {
    const std::vector<Cas> valides = {
        {"sfnt", sfnt(tablesOrdinaires), true},
        {"collection", collection({tablesOrdinaires, tablesOrdinaires}), true},
        {"WOFF", woff(tablesOrdinaires), true},
        {"WOFF2", woff2({{"glyf", 0, false, 50}, {"loca"}, {"hmtx", 1, false, 20}, {"zzzz"}, {"cmap"}}), true},
        {"collection WOFF2", woff2(tablesWOFF2(tablesOrdinaires), {{0, 1, 2}, {3, 4, 5, 6, 7}}), true},
    };
    for (const auto& v : valides) {
        SCOPED_TRACE(v.nom);
        ASSERT_TRUE(policeSansImages(v.octets));
        for (size_t n = 0; n < v.octets.size(); ++n) {
            // A copy of exactly n bytes, so the sanitizer sees any read past them.
            const Octets tronquee(v.octets.begin(), v.octets.begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(policeSansImages(tronquee)) << n << " octets";
        }
    }
}

// The fonts made at build time by fontTools (tests/navigateur/generer_polices.py).
TEST(Polices, PolicesFaitesParFontTools) {
    struct Fichier {
        const char* nom;
        bool attendu;
        bool facultatif;  // made only when fontTools can write it
    };
    const std::vector<Fichier> fichiers = {
        {"ordinaire.ttf", true, false},
        {"bitmap-couleur.ttf", false, false},
        {"bitmap-couleur.woff2", false, true},
    };
    for (const auto& f : fichiers) {
        SCOPED_TRACE(f.nom);
        const std::filesystem::path chemin = std::filesystem::path(SENTRELLE_POLICES_TEST) / f.nom;
        if (f.facultatif && !std::filesystem::exists(chemin)) continue;
        std::ifstream entree(chemin, std::ios::binary);
        ASSERT_TRUE(entree) << chemin;
        const Octets octets{std::istreambuf_iterator<char>(entree), std::istreambuf_iterator<char>()};
        ASSERT_GT(octets.size(), 100u);
        EXPECT_EQ(policeSansImages(octets), f.attendu);
    }
}
