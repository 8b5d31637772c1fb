// The ad blocker's rule list and its compile-once install queue, with the recording web view and rule store.
#include "navigateur/BloqueurPubs.hpp"

#include <gtest/gtest.h>

#include <set>

#include "plateforme/web/VueWebFactice.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using plateforme::MagasinReglesFactice;
using plateforme::VueWebFactice;

TEST(BloqueurPubs, ListeDeRegles) {
    auto regles = analyserJSON(BloqueurPubs::reglesJSON());
    ASSERT_TRUE(regles && regles->is_array());
    ASSERT_EQ(regles->size(), 52u);
    const auto& d = BloqueurPubs::domaines();
    EXPECT_EQ(std::set<std::string>(d.begin(), d.end()).size(), 51u);
    EXPECT_EQ((*regles)[0]["trigger"]["url-filter"], "^https?://([^/]+\\.)?doubleclick\\.net[/:]");
    EXPECT_EQ((*regles)[0]["trigger"]["load-type"], Json::array({"third-party"}));
    EXPECT_EQ((*regles)[0]["action"]["type"], "block");
    EXPECT_EQ((*regles)[51]["trigger"]["url-filter"], ".*");
    EXPECT_EQ((*regles)[51]["action"]["type"], "css-display-none");
    EXPECT_EQ((*regles)[51]["action"]["selector"],
              "ins.adsbygoogle, .adsbygoogle, [id^='google_ads_iframe'], [id^='div-gpt-ad'], "
              "iframe[src*='doubleclick.net'], .taboola, [id^='taboola-'], .OUTBRAIN");
    EXPECT_EQ(BloqueurPubs::echapperRegex("a-b.c.d"), "a-b\\.c\\.d");
    EXPECT_EQ(BloqueurPubs::echapperRegex("x+y(z)?"), "x\\+y\\(z\\)\\?");
}

TEST(BloqueurPubs, UneCompilationPourToutesLesVuesEnAttente) {
    MagasinReglesFactice magasin;
    BloqueurPubs b(magasin);
    auto v1 = std::make_shared<VueWebFactice>(), v2 = std::make_shared<VueWebFactice>(),
         v3 = std::make_shared<VueWebFactice>();
    b.installer(v1);
    b.installer(v2);
    b.installer(v3);
    ASSERT_EQ(magasin.nombreDemandes, 1u);
    EXPECT_EQ(magasin.demandes[0].identifiant, "sntr-pubs-1");
    EXPECT_EQ(magasin.demandes[0].regles, BloqueurPubs::reglesJSON());
    magasin.repondre();
    for (auto& v : {v1, v2, v3}) ASSERT_EQ(v->listes.size(), 1u);
    EXPECT_EQ(v1->listes[0], v3->listes[0]);
    auto v4 = std::make_shared<VueWebFactice>();
    b.installer(v4);  // reused, never compiled again
    EXPECT_EQ(magasin.nombreDemandes, 1u);
    EXPECT_EQ(v4->listes[0], v1->listes[0]);
}

TEST(BloqueurPubs, EchecJournaliseEtNouvelEssai) {
    MagasinReglesFactice magasin;
    std::vector<std::string> lignes;
    BloqueurPubs b(magasin, {}, [&](const std::string& l) { lignes.push_back(l); });
    auto v = std::make_shared<VueWebFactice>();
    b.installer(v);
    magasin.repondre("règle invalide");
    EXPECT_EQ(lignes, std::vector<std::string>{"bloqueur de pubs : règle invalide"});
    EXPECT_TRUE(v->listes.empty());
    EXPECT_FALSE(b.liste());
    b.installer(v);
    EXPECT_EQ(magasin.nombreDemandes, 2u);
    magasin.repondre();
    EXPECT_EQ(v->listes.size(), 1u);
}

TEST(BloqueurPubs, ReglageEtBascule) {
    MagasinReglesFactice magasin;
    std::optional<Json> reglage;
    BloqueurPubs b(magasin, {[&] { return reglage; }, [&](bool x) { reglage = Json(x); }});
    EXPECT_TRUE(b.estActif());
    reglage = Json("yes");
    EXPECT_TRUE(b.estActif());  // anything but a Bool counts as on
    reglage = Json(false);
    auto v = std::make_shared<VueWebFactice>();
    b.installer(v);
    EXPECT_EQ(magasin.nombreDemandes, 0u);

    // Off while the list compiles: the waiting view does not get it afterwards.
    reglage.reset();
    b.installer(v);
    EXPECT_FALSE(b.basculer({v}));
    magasin.repondre();
    EXPECT_TRUE(v->listes.empty());
    EXPECT_EQ(v->rechargements, 1);

    // On again: the same list comes back without a new compilation; off removes it.
    EXPECT_TRUE(b.basculer({v}));
    EXPECT_EQ(v->listes.size(), 1u);
    EXPECT_EQ(magasin.nombreDemandes, 1u);
    EXPECT_FALSE(b.basculer({v}));
    EXPECT_TRUE(v->listes.empty());
    EXPECT_EQ(reglage, Json(false));
}

TEST(BloqueurPubs, ReglageDansLesPreferences) {
    MagasinReglesFactice magasin;
    auto preferences = plateforme::creerPreferencesMemoire();
    BloqueurPubs b(magasin, BloqueurPubs::reglageDans(preferences));
    EXPECT_TRUE(b.estActif());
    EXPECT_FALSE(b.basculer({}));
    EXPECT_EQ(preferences->booleen("sntr.bloqueurPubs"), false);
    EXPECT_TRUE(b.basculer({}));
    EXPECT_EQ(preferences->booleen("sntr.bloqueurPubs"), true);
}

TEST(BloqueurPubs, BasculeDoubleDurantLaCompilation) {
    MagasinReglesFactice magasin;
    BloqueurPubs b(magasin);
    auto v = std::make_shared<VueWebFactice>();
    b.installer(v);
    b.basculer({v});  // off
    b.basculer({v});  // on: this view waits once, not twice
    magasin.repondre();
    EXPECT_EQ(v->listes.size(), 1u);
    EXPECT_EQ(magasin.nombreDemandes, 1u);
}
