#include "protection/Config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Globaux.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {

Config exemple() {
    Config c;
    c.clientCode = "famille_42";
    c.token = "jeton&=x";
    c.deviceId = "mac-0f0f";
    c.pinSel = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    c.pinHash = empreintePin(c.pinSel, "2468");
    c.apiBase = "https://api.exemple.fr";
    c.prenom = "Léa Martin";
    c.activeLe = 1765000000.5;
    c.dnsOrigine = {{"Wi-Fi", {"192.168.1.1"}}, {"Ethernet", {}}};
    c.amorceV4 = {"76.76.2.22"};
    c.amorceV6 = {"2606:1a40::22"};
    return c;
}

TEST(ConfigLecture, AllerRetourEtChampsRequis) {
    Config c = exemple();
    std::string t = c.versTexte();
    EXPECT_EQ(t.find("pinConsole"), std::string::npos);
    auto relu = Config::lire(t);
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->versTexte(), t);

    auto sans = [&](const char* cle) {
        auto j = *analyserJSON(t);
        j.erase(cle);
        return ecrireJSON(j);
    };
    for (const char* cle : {"clientCode", "token", "deviceId", "pinSel", "pinHash", "apiBase", "comptesExemptes",
                            "prenom", "activeLe", "dnsOrigine", "amorceV4", "amorceV6"})
        EXPECT_FALSE(Config::lire(sans(cle))) << cle;

    auto avec = [&](const char* cle, Json v) {
        auto j = *analyserJSON(t);
        j[cle] = v;
        return ecrireJSON(j);
    };
    EXPECT_FALSE(Config::lire(avec("activeLe", "hier")));
    EXPECT_FALSE(Config::lire(avec("token", nullptr)));
    EXPECT_FALSE(Config::lire(avec("dnsOrigine", Json{{"Wi-Fi", {1}}})));
    EXPECT_FALSE(Config::lire(avec("pinConsole", 5)));
    auto nul = Config::lire(avec("pinConsole", nullptr));
    ASSERT_TRUE(nul);
    EXPECT_FALSE(nul->pinConsole);
    EXPECT_FALSE(Config::lire("[]"));
    EXPECT_FALSE(Config::lire(""));
}

TEST(ConfigPin, EnrolementPuisConsole) {
    Config c = exemple();
    EXPECT_TRUE(c.verifierPin("2468"));
    EXPECT_FALSE(c.verifierPin("2469"));
    EXPECT_FALSE(c.verifierPin(""));
    c.pinConsole = "";
    EXPECT_TRUE(c.verifierPin("2468"));
    std::string console = empreinteConsole("1357");
    for (auto& ch : console) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    c.pinConsole = console;
    EXPECT_TRUE(c.verifierPin("1357"));
    EXPECT_FALSE(c.verifierPin("2468"));
    c.pinHash = "";  // an empty PIN never opens, even against empty hashes
    c.pinConsole.reset();
    EXPECT_FALSE(c.verifierPin(""));
}

TEST(ConfigPin, Empreintes) {
    // SHA-256("kv7m:0000") and SHA-256("sel" "pin") as lower-case hexadecimal.
    // The prefix is shared with the account's console: a hash made with any other one never matches.
    EXPECT_EQ(empreinteConsole("0000"), "aa209156f399712ff59e69737d287431528a3184f6a34f87abba0eb4632ec714");
    EXPECT_EQ(empreintePin("", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(empreintePin("a", "bc"), empreintePin("ab", "c"));
}

TEST(CodeClient, Forme) {
    EXPECT_TRUE(codeClientValide("A-z_09"));
    EXPECT_TRUE(codeClientValide(std::string(64, 'a')));
    for (std::string mauvais : {std::string(""), std::string(65, 'a'), std::string("a b"), std::string("abc\n"),
                                std::string("é"), std::string("a/b"), std::string("a\0b", 3)})
        EXPECT_FALSE(codeClientValide(mauvais)) << mauvais;
}

TEST(FichiersDuService, EcritureAtomiqueModeEtDossiers) {
    tests::RacineTemporaire racine;
    racine.installer();
    preparerDossiers();
    auto dossier = plateforme::cheminSysteme(chemins::dossierDonnees);
    ASSERT_TRUE(plateforme::estDossier(dossier));
    EXPECT_EQ(plateforme::infoFichier(dossier)->mode, 0755u);
    ASSERT_TRUE(plateforme::estDossier(plateforme::cheminSysteme(chemins::dossierJournaux)));

    // An existing folder keeps its mode.
    ::chmod(dossier.c_str(), 0700);
    preparerDossiers();
    EXPECT_EQ(plateforme::infoFichier(dossier)->mode, 0700u);

    exemple().enregistrer();
    auto info = plateforme::infoFichier(plateforme::cheminSysteme(chemins::config));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, 0600u);
    EXPECT_EQ(info->uid, 0u);
    auto relu = Config::charger();
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->clientCode, "famille_42");

    // Over an existing file with a wider mode: the new content has the mode asked for, nothing left behind.
    std::string p = dossier + "/essai.json";
    ecrireFichier("ancien", p, 0644);
    ecrireFichier("nouveau", p, 0600);
    EXPECT_EQ(plateforme::lireFichier(p), "nouveau");
    EXPECT_EQ(plateforme::infoFichier(p)->mode, 0600u);
    for (const auto& n : plateforme::listerDossier(dossier)) EXPECT_EQ(n.find(".essai"), std::string::npos) << n;

    // A failed write throws and leaves the earlier file.
    EXPECT_THROW(ecrireFichier("x", dossier + "/absent/f.json", 0600), plateforme::ErreurSysteme);
}

TEST(FichiersDuService, PolitiqueEnCache) {
    tests::RacineTemporaire racine;
    racine.installer();
    EXPECT_FALSE(chargerPolitique());
    preparerDossiers();
    auto p = plateforme::cheminSysteme(chemins::politique);
    ecrireFichier("pas du json", p, 0644);
    EXPECT_FALSE(chargerPolitique());
    ecrireFichier("[1]", p, 0644);
    EXPECT_FALSE(chargerPolitique());
    ecrireFichier(R"({"version":7,"contentFilter":{"nsfwLevel":"high"}})", p, 0644);
    auto pol = chargerPolitique();
    ASSERT_TRUE(pol);
    EXPECT_EQ(pol->version, 7);
    EXPECT_EQ(pol->filtre.nsfwLevel, "high");
}

}  // namespace
}  // namespace sentrelle
