// The generated home and history pages, and the bridge's checks, on plain data.
#include "navigateur/PagesInternes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "plateforme/base/FileSerie.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;

namespace {

size_t compter(const std::string& texte, const std::string& motif) {
    size_t n = 0;
    for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
}

TEST(PagesInternes, EchappementDesCinqCaracteres) {
    struct Cas {
        std::string entree, attendu;
    } cas[] = {
        {"a&b", "a&amp;b"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"'", "&quot;&#39;"},
        {"&lt;", "&amp;lt;"},  // "&" first: an entity in the data stays visible as written
        {"é ⭐️", "é ⭐️"},
    };
    for (const auto& c : cas) EXPECT_EQ(echapperHTML(c.entree), c.attendu) << c.entree;
}

TEST(PagesInternes, TuilesSeulementPourLesAdressesWeb) {
    EXPECT_EQ(tuileHTML("x", "javascript:alert(1)", "🌐", false), "");
    EXPECT_EQ(tuileHTML("x", "file:///etc/passwd", "🌐", false), "");
    std::string t = tuileHTML("<b>Mon site</b>", "https://ex.fr/?a='1'&b=2", "⭐️", true);
    EXPECT_NE(t.find("href=\"https://ex.fr/?a=&#39;1&#39;&amp;b=2\""), std::string::npos) << t;
    EXPECT_NE(t.find("data-url=\"https://ex.fr/?a=&#39;1&#39;&amp;b=2\""), std::string::npos);
    EXPECT_NE(t.find("&lt;b&gt;Mon site&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(t.find("<b>Mon"), std::string::npos);
    EXPECT_NE(t.find("domain=ex.fr\""), std::string::npos);
    // The host goes to the icon service as one percent-encoded parameter.
    struct Cas {
        std::string url, parametre;
    } cas[] = {
        {"https://café.fr/", "domain=caf%C3%A9.fr\""},
        {"https://a&sz=1#b.fr/", "domain=a%26sz%3D1\""},
    };
    for (const auto& c : cas) {
        std::string tuile = tuileHTML("x", c.url, "🌐", false);
        EXPECT_NE(tuile.find(c.parametre), std::string::npos) << c.url << "\n" << tuile;
    }
    EXPECT_EQ(tuileHTML("a", "http://a.fr", "🌐", false).find("class=\"x\""), std::string::npos);
}

TEST(PagesInternes, AccueilTuilesFavorisEtModeTuilesSeules) {
    Filtre f;
    std::vector<DonneesNavigateur::Favori> favoris{{"<script>x</script>", "https://fav.fr/"}};
    // Built-in tiles when the policy has none; favourites block shown.
    std::string p = pageAccueilHTML(f, favoris, "J");
    EXPECT_EQ(compter(p, "class=\"tuile\""), 13u);
    EXPECT_NE(p.find("<h2>Tes favoris</h2>"), std::string::npos);
    EXPECT_NE(p.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(p.find("id=\"q\""), std::string::npos);
    EXPECT_NE(p.find("sntrJeton=\"J\""), std::string::npos);
    // 30 policy tiles: 24 shown.
    for (int i = 0; i < 30; ++i) f.browserHomeTiles.push_back({"T" + std::to_string(i), "https://t" + std::to_string(i) + ".fr"});
    p = pageAccueilHTML(f, {}, "J");
    EXPECT_EQ(compter(p, "class=\"tuile\""), 24u);
    EXPECT_EQ(p.find("Tes favoris"), std::string::npos);
    // Tiles-only: the notice, no form, no favourites.
    f.navigateurTuilesSeules = true;
    p = pageAccueilHTML(f, favoris, "J");
    EXPECT_NE(p.find("Sites disponibles — navigation protégée par Sentrelle"), std::string::npos);
    EXPECT_EQ(p.find("id=\"q\""), std::string::npos);
    EXPECT_EQ(p.find("Tes favoris"), std::string::npos);
}

TEST(PagesInternes, HistoriqueGroupeParJourSansLiensDautresSchemas) {
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    // 2026-03-02 is a Monday: 17:40 and 09:05 Paris time (UTC+1).
    double lundi905 = 1772438700, lundi1740 = lundi905 + 8 * 3600 + 35 * 60;
    std::vector<DonneesNavigateur::Visite> h{
        {"Soir", "https://b.fr/", lundi1740, 1},
        {"", "javascript:alert(document.cookie)", lundi1740 - 1, 1},
        {"", "https://www.matin.fr/x", lundi905, 1},
    };
    std::string p = pageHistoriqueHTML(h, "J");
    EXPECT_EQ(compter(p, "<h2>"), 1u);
    EXPECT_NE(p.find("<h2>Lundi 2 Mars</h2>"), std::string::npos) << p;
    EXPECT_LT(p.find("17:40"), p.find("09:05"));
    EXPECT_EQ(p.find("javascript:"), std::string::npos);
    EXPECT_NE(p.find("<span class=\"t\">matin.fr</span>"), std::string::npos);
    EXPECT_EQ(compter(pageHistoriqueHTML({}, "J"), "Aucune page visitée pour l'instant."), 1u);
    std::vector<DonneesNavigateur::Visite> beaucoup(700, {"t", "https://a.fr/", lundi905, 1});
    EXPECT_EQ(compter(pageHistoriqueHTML(beaucoup, "J"), "class=\"l\""), 600u);
}

TEST(PagesInternes, LeRelaisExigeLeSecretDuChargementCourant) {
    RelaisAccueil relais;
    EXPECT_FALSE(relais.accepter(R"({"jeton":"","corps":"x"})"));  // no page loaded yet
    std::string ancien = relais.nouveauJeton();
    std::string jeton = relais.nouveauJeton();
    EXPECT_EQ(jeton.size(), 32u);
    EXPECT_NE(ancien, jeton);
    auto message = [&](const std::string& j, const Json& corps) {
        return relais.accepter(ecrireJSON(Json{{"jeton", j}, {"corps", corps}}));
    };
    EXPECT_EQ(*message(jeton, "chat"), Json("chat"));
    EXPECT_FALSE(message(ancien, "chat"));
    EXPECT_FALSE(message("", "chat"));
    EXPECT_FALSE(relais.accepter(R"("chat")"));  // a bare body, as a site would post it
    EXPECT_FALSE(relais.accepter(R"({"action":"effacerHistorique"})"));
    EXPECT_FALSE(message(jeton, ""));
    EXPECT_TRUE(message(jeton, std::string(2000, 'a')));
    EXPECT_FALSE(message(jeton, std::string(2001, 'a')));
    EXPECT_TRUE(message(jeton, Json{{"action", "effacerHistorique"}}));
}

TEST(PagesInternes, ActionsDesMessages) {
    char modele[] = "/tmp/sentrelle-pages-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    auto file = std::make_shared<plateforme::FileManuelle>();
    auto d = DonneesNavigateur::creer(std::string(modele) + "/d", file);
    d->favoris = {{"A", "https://a.fr/"}, {"B", "https://b.fr/"}};
    d->historique = {{"t", "https://a.fr/", 1, 1}};
    std::vector<std::string> journal;
    ActionsPagesInternes a{[&](const std::string& t) { journal.push_back("ouvrir:" + t); },
                           [&] { journal.push_back("accueil"); }, [&] { journal.push_back("historique"); }};
    traiterMessageAccueil(Json("chat noir"), *d, a);
    traiterMessageAccueil(Json{{"action", "oublierFavori"}, {"url", "https://a.fr"}}, *d, a);  // not exact: kept
    EXPECT_EQ(d->favoris.size(), 2u);
    traiterMessageAccueil(Json{{"action", "oublierFavori"}, {"url", "https://a.fr/"}}, *d, a);
    traiterMessageAccueil(Json{{"action", "oublierFavori"}, {"url", 3}}, *d, a);
    traiterMessageAccueil(Json{{"action", "autre"}}, *d, a);
    traiterMessageAccueil(Json{{"action", "effacerHistorique"}}, *d, a);
    EXPECT_EQ(d->favoris, (std::vector<DonneesNavigateur::Favori>{{"B", "https://b.fr/"}}));
    EXPECT_TRUE(d->historique.empty());
    EXPECT_EQ(journal, (std::vector<std::string>{"ouvrir:chat noir", "accueil", "accueil", "historique"}));
    std::filesystem::remove_all(modele);
}

}  // namespace
