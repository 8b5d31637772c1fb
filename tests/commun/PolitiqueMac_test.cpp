#include "commun/PolitiqueMac.hpp"

#include <gtest/gtest.h>

#include "support/Temps.hpp"


namespace sentrelle {
namespace {

PolitiqueMac lireTexte(const std::string& t) {
    auto v = analyserJSON(t);
    EXPECT_TRUE(v.has_value()) << t;
    auto p = PolitiqueMac::lire(*v);
    EXPECT_TRUE(p.has_value()) << t;
    return p.value_or(PolitiqueMac{});
}

class FuseauParis : public ::testing::Test {
protected:
    tests::FuseauTemporaire fuseau{"Europe/Paris"};
    static double date(int a, int mo, int j, int h, int mi) { return tests::instantLocal(a, mo, j, h, mi); }
};

TEST(PolitiqueLecture, ObjetVideDonneLaPolitiqueParDefaut) {
    EXPECT_EQ(lireTexte("{}"), PolitiqueMac{});
    for (const char* t : {"[]", "null", "\"x\"", "3"}) EXPECT_FALSE(PolitiqueMac::lire(*analyserJSON(t))) << t;
}

TEST(PolitiqueLecture, ChampsMalTypesPrennentLeurDefaut) {
    struct Cas { const char* texte; std::function<void(const PolitiqueMac&)> verifier; };
    std::vector<Cas> cas = {
        {R"({"version":"3"})", [](auto& p) { EXPECT_EQ(p.version, 0); }},
        {R"({"version":3.5})", [](auto& p) { EXPECT_EQ(p.version, 0); }},
        {R"({"version":3})", [](auto& p) { EXPECT_EQ(p.version, 3); }},
        {R"({"version":3.0})", [](auto& p) { EXPECT_EQ(p.version, 3); }},
        {R"({"version":9223372036854775808})", [](auto& p) { EXPECT_EQ(p.version, 0); }},
        {R"({"version":-9223372036854775809})", [](auto& p) { EXPECT_EQ(p.version, 0); }},
        {R"({"version":-9223372036854775808})", [](auto& p) { EXPECT_EQ(p.version, INT64_MIN); }},
        {R"({"contentFilter":5,"screenTime":{"enabled":true}})",
         [](auto& p) {
             EXPECT_EQ(p.filtre, PolitiqueMac::Filtre{});
             EXPECT_TRUE(p.tempsEcran.enabled);
             EXPECT_EQ(p.tempsEcran.dailyLimitMinutes, 120);
         }},
        {R"({"contentFilter":{"nsfwDetectionEnabled":0,"blockIncognito":1}})",
         [](auto& p) {
             EXPECT_TRUE(p.filtre.nsfwDetectionEnabled);
             EXPECT_FALSE(p.filtre.blockIncognito);
         }},
        {R"({"contentFilter":{"customBlockedKeywords":["a",1],"nsfwLevel":"high","blockedUrlPatterns":["x"]}})",
         [](auto& p) {
             EXPECT_TRUE(p.filtre.customBlockedKeywords.empty());
             EXPECT_EQ(p.filtre.nsfwLevel, "high");
             EXPECT_EQ(p.filtre.blockedUrlPatterns, std::vector<std::string>{"x"});
         }},
        {R"({"contentFilter":{"browserHomeTiles":[{"title":"A","url":"u"},{"title":"B"}]}})",
         [](auto& p) { EXPECT_TRUE(p.filtre.browserHomeTiles.empty()); }},
        {R"({"screenTime":{"schedule":{"monday":{"limitMinutes":"60"},"tuesday":{"limitMinutes":30}}}})",
         [](auto& p) { EXPECT_TRUE(p.tempsEcran.schedule.empty()); }},
        {R"({"screenTime":{"schedule":{"monday":{"limitMinutes":1.5}}}})",
         [](auto& p) { EXPECT_TRUE(p.tempsEcran.schedule.empty()); }},
        {R"({"screenTime":{"schedule":{"monday":{},"friday":{"limitMinutes":null},"funday":{"limitMinutes":9}}}})",
         [](auto& p) {
             ASSERT_EQ(p.tempsEcran.schedule.size(), 3u);
             EXPECT_FALSE(p.tempsEcran.schedule.at("monday").limitMinutes);
             EXPECT_FALSE(p.tempsEcran.schedule.at("friday").limitMinutes);
             EXPECT_EQ(p.tempsEcran.schedule.at("funday").limitMinutes, 9);
             EXPECT_EQ(p.tempsEcran.versJSON()["schedule"]["monday"].dump(), "{}");
         }},
        {R"({"screenTime":{"bedtime":{"enabled":true,"startTime":5}}})",
         [](auto& p) {
             EXPECT_TRUE(p.tempsEcran.bedtime.enabled);
             EXPECT_EQ(p.tempsEcran.bedtime.startTime, "21:00");
         }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        c.verifier(lireTexte(c.texte));
    }
}

TEST(PolitiqueEcriture, OrdreDesClesEtAllerRetour) {
    PolitiqueMac p;
    p.version = 4;
    p.filtre.customBlockedKeywords = {"é", "b"};
    p.filtre.browserHomeTiles = {{"Wiki", "https://w"}};
    p.tempsEcran.schedule["monday"] = {45};
    p.tempsEcran.schedule["sunday"] = {};
    std::string t = p.versTexte();
    EXPECT_EQ(t.find("\"version\""), 1u);
    EXPECT_LT(t.find("contentFilter"), t.find("screenTime"));
    EXPECT_LT(t.find("nsfwDetectionEnabled"), t.find("navigateurDomainesAutorises"));
    EXPECT_EQ(t.find("null"), std::string::npos);
    EXPECT_EQ(lireTexte(t), p);
}

TEST(PolitiqueEgalite, EquivalenceCanoniqueEtOrdre) {
    PolitiqueMac a, b;
    a.filtre.customBlockedKeywords = {"caf\xC3\xA9"};   // precomposed é
    b.filtre.customBlockedKeywords = {"cafe\xCC\x81"};  // e + combining acute
    EXPECT_EQ(a, b);
    a.tempsEcran.bedtime.startTime = "7:00";
    b.tempsEcran.bedtime.startTime = "07:00";
    EXPECT_NE(a, b);
    PolitiqueMac c, d;
    c.filtre.browserHomeTiles = {{"A", "a"}, {"B", "b"}};
    d.filtre.browserHomeTiles = {{"B", "b"}, {"A", "a"}};
    EXPECT_NE(c, d);
    PolitiqueMac e, f;
    e.tempsEcran.schedule["monday"] = {};
    f.tempsEcran.schedule["monday"] = {0};
    EXPECT_NE(e, f);
}

TEST(MinutesDepuisMinuit, Table) {
    struct Cas { const char* texte; std::optional<int64_t> attendu; };
    for (auto c : std::vector<Cas>{{"21:00", 1260}, {"7:5", 425}, {"21::00", 1260}, {"21:00:xx", 1260},
                                   {"+7:-0", 420}, {"24:00", std::nullopt}, {"21:60", std::nullopt},
                                   {"21", std::nullopt}, {"21:00:00", std::nullopt}, {"", std::nullopt},
                                   {"9pm", std::nullopt}, {"-1:00", std::nullopt}, {" 7:00", std::nullopt},
                                   {"99999999999999999999:1:2", 62},
                                   // A piece within 64 bits counts, whatever its sign; one beyond is dropped.
                                   {"-9223372036854775808:1:2", std::nullopt}, {"9223372036854775807:1:2", std::nullopt},
                                   {"9223372036854775808:1:2", 62}, {"-9223372036854775809:1:2", 62},
                                   {"+-5:7:00", 420}, {"-+5:7:00", 420}, {"--5:7:00", 420}}) {
        EXPECT_EQ(minutesDepuisMinuit(c.texte), c.attendu) << c.texte;
    }
}

TEST_F(FuseauParis, LimiteDuJour) {
    PolitiqueMac::TempsEcran t;
    t.enabled = true;
    double lundi = date(2026, 12, 14, 10, 0);
    double mardi = date(2026, 12, 15, 10, 0);
    EXPECT_EQ(t.limiteDuJour(lundi), 120);
    for (auto [lim, attendu] : std::vector<std::pair<int64_t, int64_t>>{{0, 120}, {-5, 120}, {45, 45}}) {
        t.schedule["monday"] = {lim};
        EXPECT_EQ(t.limiteDuJour(lundi), attendu);
    }
    EXPECT_EQ(t.limiteDuJour(mardi), 120);
    t.dailyLimitMinutes = 0;
    EXPECT_EQ(t.limiteDuJour(mardi), 0);
    t.enabled = false;
    EXPECT_EQ(t.limiteDuJour(lundi), std::nullopt);
}

TEST_F(FuseauParis, CouvreFeu) {
    PolitiqueMac::TempsEcran t;  // screen time off: bedtime still answers
    t.bedtime = {true, "22:00", "06:30"};
    auto a = [&](int h, int m) { return t.enCouvreFeu(date(2026, 12, 14, h, m)); };
    EXPECT_TRUE(a(22, 0)); EXPECT_TRUE(a(23, 59)); EXPECT_TRUE(a(0, 0)); EXPECT_TRUE(a(6, 29));
    EXPECT_FALSE(a(6, 30)); EXPECT_FALSE(a(21, 59));
    t.bedtime = {true, "08:00", "12:00"};
    EXPECT_TRUE(a(8, 0)); EXPECT_TRUE(a(11, 59)); EXPECT_FALSE(a(12, 0)); EXPECT_FALSE(a(7, 59));
    t.bedtime = {true, "22:00", "22:00"};
    EXPECT_FALSE(a(22, 0));
    t.bedtime = {true, "9pm", "07:00"};
    EXPECT_FALSE(a(23, 0));
    t.bedtime = {false, "00:00", "23:59"};
    EXPECT_FALSE(a(12, 0));
}

}  // namespace
}  // namespace sentrelle
