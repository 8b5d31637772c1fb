// Managed preferences of the four browsers, and the property-list reading and writing they rest on.
#include "protection/PreferencesNavigateurs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/ListePropriete.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {

namespace fs = std::filesystem;
using plateforme::lireListePropriete;
using plateforme::listeProprieteBinaire;
using plateforme::listeProprieteXML;
using plateforme::proprietesEgales;

const std::string chrome = "/Library/Managed Preferences/com.google.Chrome.plist";
const std::string edge = "/Library/Managed Preferences/com.microsoft.Edge.plist";
const std::string brave = "/Library/Managed Preferences/com.brave.Browser.plist";
const std::string firefox = "/Library/Preferences/org.mozilla.firefox.plist";

Json binaire(const std::vector<uint8_t>& o, std::optional<uint8_t> sousType = std::nullopt) {
    return sousType ? Json::binary(o, *sousType) : Json::binary(o);
}

// ------------------------------------------------------------------------------------------------
// Property lists

TEST(ListePropriete, AllerRetourBinaireEtXML) {
    const Json valeurs[] = {
        Json{{"DnsOverHttpsMode", "off"}, {"IncognitoModeAvailability", 1}, {"TorDisabled", true}},
        Json{{"vide", Json::object()}, {"liste", Json::array({1, "deux", 3.5, false, Json::array()})}},
        Json{{"négatif", -5}, {"grand", int64_t{1} << 40}, {"réel", -0.25}, {"texte", "é ✓ 𝄞 <&>"}},
        Json{{"données", binaire({0, 1, 2, 255})}, {"date", binaire({0x41, 0xc2, 0xa0, 0x5f, 0x20, 0, 0, 0}, 1)}},
        Json{{"imbriqué", Json{{"a", Json{{"b", Json{{"c", Json::array({Json{{"d", true}}})}}}}}}}},
    };
    for (const auto& v : valeurs) {
        auto bin = listeProprieteBinaire(v);
        auto xml = listeProprieteXML(v);
        ASSERT_TRUE(bin && xml) << v.dump();
        EXPECT_EQ(bin->rfind("bplist00", 0), 0u);
        EXPECT_NE(xml->find("<plist"), std::string::npos);
        for (const auto* octets : {&*bin, &*xml}) {
            auto relu = lireListePropriete(*octets);
            ASSERT_TRUE(relu) << v.dump();
            EXPECT_TRUE(proprietesEgales(*relu, v)) << v.dump() << " relu " << relu->dump();
        }
    }
}

TEST(ListePropriete, EgaliteProfondeSansOrdreDesClesEtSansConversionDeType) {
    struct Cas {
        const char* nom;
        Json a, b;
        bool egales;
    };
    const Cas cas[] = {
        {"ordre des clés", Json{{"a", 1}, {"b", Json{{"x", true}, {"y", "z"}}}}, Json{{"b", Json{{"y", "z"}, {"x", true}}}, {"a", 1}}, true},
        {"entier signé et non signé", Json{{"a", 1}}, Json{{"a", 1u}}, true},
        {"entier contre réel", Json{{"a", 1}}, Json{{"a", 1.0}}, false},
        {"entier contre booléen", Json{{"a", 1}}, Json{{"a", true}}, false},
        {"booléen contre texte", Json{{"a", false}}, Json{{"a", "false"}}, false},
        {"clé en plus", Json{{"a", 1}}, Json{{"a", 1}, {"b", 1}}, false},
        {"ordre d'une liste", Json::array({1, 2}), Json::array({2, 1}), false},
        {"données contre date", binaire({1, 2, 3, 4, 5, 6, 7, 8}), binaire({1, 2, 3, 4, 5, 6, 7, 8}, 1), false},
        {"-1 contre le plus grand non signé", Json(-1), Json(UINT64_MAX), false},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(proprietesEgales(c.a, c.b), c.egales) << c.nom;
        EXPECT_EQ(proprietesEgales(c.b, c.a), c.egales) << c.nom;
    }
}

std::string remplacer(std::string texte, const std::string& avant, const std::string& apres) {
    auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    return texte;
}

// A binary list of n arrays each holding the next one (the last holds the first when en boucle).
std::string chaineDeTableaux(uint32_t n, bool enBoucle) {
    auto be = [](uint64_t v, int taille) {
        std::string r(static_cast<size_t>(taille), '\0');
        for (int i = taille - 1; i >= 0; --i, v >>= 8) r[static_cast<size_t>(i)] = static_cast<char>(v & 0xff);
        return r;
    };
    std::string corps;
    std::vector<uint64_t> positions;
    for (uint32_t i = 0; i < n; ++i) {
        positions.push_back(8 + corps.size());
        if (i + 1 < n) corps += '\xA1' + be(i + 1, 4);
        else corps += enBoucle ? '\xA1' + be(0, 4) : std::string("\xA0");
    }
    std::string r = "bplist00" + corps;
    const uint64_t table = r.size();
    for (auto p : positions) r += be(p, 4);
    return r + std::string(6, '\0') + '\x04' + '\x04' + be(n, 8) + be(0, 8) + be(table, 8);
}

TEST(ListePropriete, ListesQuiFeraientTomberLibplistRefusees) {
    // libplist aborts the process on a text holding a NUL and recurses without limit on nested
    // containers; a damaged preference file must only be rewritten.
    ASSERT_TRUE(lireListePropriete(chaineDeTableaux(100, false)).has_value());
    std::string profonde;
    for (int i = 0; i < 200000; ++i) profonde += "<array>";
    for (int i = 0; i < 200000; ++i) profonde += "</array>";
    const std::string nul(1, '\0');
    const std::string cas[] = {
        remplacer(*listeProprieteBinaire(Json{{"cle", "xyz"}}), "xyz", "x" + nul + "z"),
        remplacer(*listeProprieteBinaire(Json{{"cle", 1}}), "cle", "c" + nul + "e"),
        remplacer(*listeProprieteBinaire(Json{{"cle", "une valeur de plus de quinze octets"}}), "quinze", "quin" + nul + "e"),
        remplacer(*listeProprieteBinaire(Json{{"cle", "éé"}}), std::string("\x00\xe9\x00\xe9", 4), std::string("\x00\xe9\x00\x00", 4)),
        remplacer(*listeProprieteBinaire(Json{{"éé", true}}), std::string("\x00\xe9\x00\xe9", 4), std::string("\x00\x00\x00\xe9", 4)),
        remplacer(*listeProprieteXML(Json{{"cle", "xyz"}}), "xyz", "x" + nul + "z"),
        remplacer(*listeProprieteXML(Json{{"cle", "xyz"}}), "xyz", "x&#0;z"),
        chaineDeTableaux(200000, false),
        chaineDeTableaux(3, true),
        "<plist version=\"1.0\">" + profonde + "</plist>",
    };
    for (const auto& octets : cas) EXPECT_FALSE(lireListePropriete(octets).has_value());
}

TEST(ListePropriete, EntreesQuiNeSontPasDesListes) {
    const std::string cas[] = {
        "",
        "n'importe quoi",
        "bplist00",
        std::string("bplist00\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
    };
    for (const auto& octets : cas) EXPECT_FALSE(lireListePropriete(octets).has_value()) << octets.substr(0, 40);
    EXPECT_FALSE(listeProprieteBinaire(Json{{"a", nullptr}}).has_value());
    EXPECT_FALSE(listeProprieteBinaire(Json{{"a", UINT64_MAX}}).has_value());
}

// ------------------------------------------------------------------------------------------------
// Preference files

class PreferencesNavigateursTest : public ::testing::Test {
protected:
    tests::RacineTemporaire racine;

    void SetUp() override { racine.installer(); }
    std::optional<Json> lire(const std::string& fichier) {
        auto octets = plateforme::lireFichier(racine.sous(fichier));
        if (!octets) return std::nullopt;
        return lireListePropriete(*octets);
    }
    void deposer(const std::string& fichier, const std::string& octets) {
        fs::create_directories(fs::path(racine.sous(fichier)).parent_path());
        std::ofstream(racine.sous(fichier), std::ios::binary | std::ios::trunc) << octets;
    }
    std::string octets(const std::string& fichier) { return plateforme::lireFichier(racine.sous(fichier)).value_or(""); }
};

TEST_F(PreferencesNavigateursTest, PremierePasseEcritLesQuatreFichiersPuisPlusRien) {
    EXPECT_TRUE(ecrirePolitiquesNavigateurs(false));
    for (const char* d : {"/Library/Managed Preferences", "/Library/Preferences"}) {
        auto dossier = plateforme::infoFichier(racine.sous(d));
        ASSERT_TRUE(dossier) << d;
        EXPECT_EQ(dossier->mode, 0755u) << d;
    }
    std::map<std::string, std::string> avant;
    for (const auto& f : {chrome, edge, brave, firefox}) {
        auto info = plateforme::infoFichier(racine.sous(f));
        ASSERT_TRUE(info) << f;
        EXPECT_EQ(info->mode, 0644u) << f;
        EXPECT_EQ(info->uid, 0u) << f;
        EXPECT_EQ(info->gid, 0u) << f;
        avant[f] = octets(f);
        EXPECT_EQ(avant[f].rfind("bplist00", 0), 0u) << f;
    }
    EXPECT_TRUE(proprietesEgales(*lire(chrome), Json{{"DnsOverHttpsMode", "off"}, {"IncognitoModeAvailability", 0}, {"TorDisabled", true}}));
    EXPECT_TRUE(proprietesEgales(*lire(edge), Json{{"DnsOverHttpsMode", "off"}, {"InPrivateModeAvailability", 0}}));
    EXPECT_TRUE(proprietesEgales(*lire(brave), *lire(chrome)));
    EXPECT_TRUE(proprietesEgales(*lire(firefox), Json{{"EnterprisePoliciesEnabled", true},
                                                      {"DNSOverHTTPS", Json{{"Enabled", false}, {"Locked", true}}},
                                                      {"DisablePrivateBrowsing", false}}));

    EXPECT_FALSE(ecrirePolitiquesNavigateurs(false));
    for (const auto& [f, o] : avant) EXPECT_EQ(octets(f), o) << f;
}

TEST_F(PreferencesNavigateursTest, BlocagePriveChangeReecritTout) {
    ASSERT_TRUE(ecrirePolitiquesNavigateurs(false));
    EXPECT_TRUE(ecrirePolitiquesNavigateurs(true));
    EXPECT_EQ((*lire(chrome))["IncognitoModeAvailability"], 1);
    EXPECT_EQ((*lire(brave))["IncognitoModeAvailability"], 1);
    EXPECT_EQ((*lire(edge))["InPrivateModeAvailability"], 1);
    EXPECT_EQ((*lire(firefox))["DisablePrivateBrowsing"], true);
    EXPECT_FALSE(ecrirePolitiquesNavigateurs(true));
}

TEST_F(PreferencesNavigateursTest, FichierExistantCompareParSonContenu) {
    const Json chromeVoulu = politiqueChromium(false);
    auto xmlFirefoxDansUnAutreOrdre = listeProprieteXML(Json{{"DisablePrivateBrowsing", false},
                                                             {"DNSOverHTTPS", Json{{"Locked", true}, {"Enabled", false}}},
                                                             {"EnterprisePoliciesEnabled", true}});
    ASSERT_TRUE(xmlFirefoxDansUnAutreOrdre);
    struct Cas {
        const char* nom;
        std::string fichier;
        std::string contenu;
        bool reecrit;
    };
    const Cas cas[] = {
        {"XML au même contenu laissé tel quel", firefox, *xmlFirefoxDansUnAutreOrdre, false},
        {"clé ajoutée par quelqu'un", chrome,
         *listeProprieteBinaire(Json{{"DnsOverHttpsMode", "off"}, {"IncognitoModeAvailability", 0}, {"TorDisabled", true}, {"HomepageLocation", "x"}}),
         true},
        {"valeur du mauvais type", chrome,
         *listeProprieteBinaire(Json{{"DnsOverHttpsMode", "off"}, {"IncognitoModeAvailability", false}, {"TorDisabled", true}}), true},
        {"DoH rallumé", edge, *listeProprieteXML(Json{{"DnsOverHttpsMode", "automatic"}, {"InPrivateModeAvailability", 0}}), true},
        {"fichier abîmé", brave, std::string("\x00\x01garbage", 9), true},
        {"fichier vide", brave, "", true},
        {"liste au lieu d'un dictionnaire", chrome, *listeProprieteBinaire(Json::array({chromeVoulu})), true},
    };
    for (const auto& c : cas) {
        ecrirePolitiquesNavigateurs(false);  // everything in place first
        deposer(c.fichier, c.contenu);
        EXPECT_EQ(ecrirePolitiquesNavigateurs(false), c.reecrit) << c.nom;
        if (c.reecrit) {
            EXPECT_EQ(octets(c.fichier).rfind("bplist00", 0), 0u) << c.nom;
            EXPECT_FALSE(ecrirePolitiquesNavigateurs(false)) << c.nom;
        } else {
            EXPECT_EQ(octets(c.fichier), c.contenu) << c.nom;
        }
        auto voulu = politiquesNavigateurs(false);
        for (const auto& [f, dico] : voulu) EXPECT_TRUE(proprietesEgales(*lire(f), dico)) << c.nom << " / " << f;
    }
}

TEST_F(PreferencesNavigateursTest, EchecDEcritureCompteCommeUneReecriture) {
    // A folder in the file's place: the atomic replacement cannot happen.
    fs::create_directories(racine.sous(firefox));
    EXPECT_TRUE(ecrirePolitiquesNavigateurs(false));
    EXPECT_TRUE(lire(chrome).has_value());
    EXPECT_TRUE(plateforme::estDossier(racine.sous(firefox)));
    // The file that could not be written is tried again at every pass.
    EXPECT_TRUE(ecrirePolitiquesNavigateurs(false));
}

TEST_F(PreferencesNavigateursTest, SuppressionDesQuatreFichiers) {
    ASSERT_TRUE(ecrirePolitiquesNavigateurs(true));
    deposer("/Library/Managed Preferences/com.autre.plist", "x");
    supprimerPolitiquesNavigateurs();
    for (const auto& f : {chrome, edge, brave, firefox}) EXPECT_FALSE(plateforme::existe(racine.sous(f))) << f;
    EXPECT_TRUE(plateforme::existe(racine.sous("/Library/Managed Preferences/com.autre.plist")));
    EXPECT_TRUE(plateforme::estDossier(racine.sous("/Library/Managed Preferences")));
    supprimerPolitiquesNavigateurs();  // already gone: nothing to report
}

}  // namespace
}  // namespace sentrelle
