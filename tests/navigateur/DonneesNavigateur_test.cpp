// The browser's data store on the real file system, with the manual queue and a hand-set clock.
#include "navigateur/DonneesNavigateur.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commun/Json.hpp"
#include "plateforme/base/Fichiers.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using Suggestion = DonneesNavigateur::Suggestion;

namespace {

class DonneesNavigateurTest : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-donnees-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        racine = modele;
        dossier = racine + "/Sentrelle Navigateur";
    }
    void TearDown() override { std::filesystem::remove_all(racine); }

    std::shared_ptr<DonneesNavigateur> ouvrir() {
        return DonneesNavigateur::creer(dossier, file, [this] { return temps; });
    }
    std::string contenu(const std::string& nom) { return plateforme::lireFichier(dossier + "/" + nom).value_or("<absent>"); }
    void deposer(const std::string& nom, const std::string& texte) {
        std::filesystem::create_directories(dossier);
        std::ofstream(dossier + "/" + nom) << texte;
    }

    std::string racine, dossier;
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    double temps = 1767225600.25;
};

TEST_F(DonneesNavigateurTest, LesQuatreFichiersAllerRetour) {
    const std::string titre = "Été 🎉 \"guillemets\" </script> a/b";
    {
        auto d = ouvrir();
        EXPECT_TRUE(d->basculerFavori(titre, "https://www.site.fr/p?q=1&r=2"));
        d->noterVisite(titre, "https://exemple.fr/");
        d->definirZoom("https://WWW.Ex.com/x", 1.1);
        d->sauverOnglets({"https://a.fr/", "http://b.fr/"});
        file->avancer(2.0);
    }
    auto j = analyserJSON(contenu("historique.json"));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)[0]["date"].get<double>(), 1767225600.25);
    EXPECT_EQ(contenu("zoom.json"), R"({"www.ex.com":1.1})");
    auto d = ouvrir();
    ASSERT_EQ(d->favoris.size(), 1u);
    EXPECT_EQ(d->favoris[0], (DonneesNavigateur::Favori{titre, "https://www.site.fr/p?q=1&r=2"}));
    ASSERT_EQ(d->historique.size(), 1u);
    EXPECT_EQ(d->historique[0], (DonneesNavigateur::Visite{titre, "https://exemple.fr/", 1767225600.25, 1}));
    EXPECT_DOUBLE_EQ(d->zoom("https://www.ex.com/autre"), 1.1);
    EXPECT_EQ(d->ongletsSauves(), (std::vector<std::string>{"https://a.fr/", "http://b.fr/"}));
    // The platform's encoder writes "/" as "\/" and may escape any character: both are read.
    deposer("favoris.json", R"([{"titre":"a\/b \u00e9 \ud83c\udf89","url":"https:\/\/x.fr\/"}])");
    EXPECT_EQ(ouvrir()->favoris[0], (DonneesNavigateur::Favori{"a/b é 🎉", "https://x.fr/"}));
}

TEST_F(DonneesNavigateurTest, TitresCoupesSansCouperUnCaractere) {
    auto d = ouvrir();
    std::string long250 = std::string(199, 'a') + "é" + std::string(50, 'b');
    d->noterVisite(long250, "https://a.fr/");
    EXPECT_EQ(d->historique[0].titre, std::string(199, 'a') + "é");
    std::string long150 = std::string(119, 'x') + "€" + std::string(30, 'y');
    d->basculerFavori(long150, "https://b.fr/");
    EXPECT_EQ(d->favoris[0].titre, std::string(119, 'x') + "€");
    file->avancer(2.0);
    EXPECT_EQ(ouvrir()->historique.size(), 1u);  // the file was written and reads back
}

TEST_F(DonneesNavigateurTest, UnEnregistrementFautifVideToutLeFichier) {
    deposer("historique.json", R"([{"titre":"a","url":"https://a.fr/","date":1,"nombre":1},{"titre":"b","url":"https://b.fr/","date":2}])");
    deposer("onglets.json", R"(["https://a.fr/", 3])");
    deposer("zoom.json", R"({"a.fr":1.5,"b.fr":"x"})");
    deposer("favoris.json", "pas du JSON");
    auto d = ouvrir();
    EXPECT_TRUE(d->historique.empty());
    EXPECT_TRUE(d->ongletsSauves().empty());
    EXPECT_TRUE(d->zooms.empty());
    EXPECT_TRUE(d->favoris.empty());
    EXPECT_EQ(contenu("favoris.json"), "pas du JSON");  // left in place until the next save of its kind
    d->basculerFavori("", "https://c.fr/");
    EXPECT_EQ(contenu("favoris.json"), R"([{"titre":"c.fr","url":"https://c.fr/"}])");
}

TEST_F(DonneesNavigateurTest, VisitesCompteesEtPlafonnees) {
    auto d = ouvrir();
    d->noterVisite("A", "https://a.fr/");
    temps += 10;
    d->noterVisite("B", "https://b.fr/");
    temps += 10;
    d->noterVisite("", "https://a.fr/");
    d->noterVisite("x", "about:blank");
    ASSERT_EQ(d->historique.size(), 2u);
    EXPECT_EQ(d->historique[0], (DonneesNavigateur::Visite{"A", "https://a.fr/", temps, 2}));
    EXPECT_EQ(d->historique[1].url, "https://b.fr/");
    d->majTitre("Nouveau", "https://b.fr/");
    EXPECT_EQ(d->historique[1].titre, "Nouveau");

    d->historique.clear();
    for (int i = 0; i < 3001; ++i) d->noterVisite("", "https://s" + std::to_string(i) + ".fr/");
    ASSERT_EQ(d->historique.size(), 3000u);
    EXPECT_EQ(d->historique.back().url, "https://s1.fr/");
    d->noterVisite("", "https://s1.fr/");
    EXPECT_EQ(d->historique.size(), 3000u);
    EXPECT_EQ(d->historique.front().url, "https://s1.fr/");
    EXPECT_EQ(d->historique.back().url, "https://s2.fr/");
}

TEST_F(DonneesNavigateurTest, UneSeuleEcritureDeuxSecondesApresLaDerniere) {
    auto d = ouvrir();
    for (int i = 0; i < 5; ++i) {
        d->noterVisite("t", "https://s" + std::to_string(i) + ".fr/");
        file->avancer(0.2);
    }
    file->avancer(1.7);  // the last change was at 0.8: now 1.9 s after it
    EXPECT_EQ(contenu("historique.json"), "<absent>");
    file->avancer(0.15);
    auto j = analyserJSON(contenu("historique.json"));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->size(), 5u);
    std::filesystem::remove(dossier + "/historique.json");
    file->avancer(10);
    EXPECT_EQ(contenu("historique.json"), "<absent>");  // no second write

    d->noterVisite("t", "https://fin.fr/");
    d.reset();  // the store goes before its save is due: nothing written, nothing crashes
    file->avancer(5);
    EXPECT_EQ(contenu("historique.json"), "<absent>");
}

TEST_F(DonneesNavigateurTest, Suggestions) {
    auto d = ouvrir();
    d->favoris = {{"Wikipédia", "https://fr.wikipedia.org/"}};
    d->historique = {
        {"Page wiki interne", "https://exemple.fr/wiki", 5, 9},       // matches inside only, count 9
        {"", "https://www.wikipedia.org/", 4, 1},                      // host prefix, count 1
        {"Encyclopédie", "https://fr.wikipedia.org/", 3, 4},           // same URL as the favourite
        {"Égal 1", "https://wiki1.fr/", 2, 2},
        {"Égal 2", "https://wiki2.fr/", 2, 2},
    };
    EXPECT_EQ(d->suggestions(" \tWIKI ", 6),
              (std::vector<Suggestion>{{"Wikipédia", "https://fr.wikipedia.org/", true},
                                       {"Égal 1", "https://wiki1.fr/", false},
                                       {"Égal 2", "https://wiki2.fr/", false},
                                       {"wikipedia.org", "https://www.wikipedia.org/", false},
                                       {"Page wiki interne", "https://exemple.fr/wiki", false}}));
    EXPECT_EQ(d->suggestions("ÉGAL", 6).size(), 2u);  // titles lower-cased beyond ASCII
    EXPECT_TRUE(d->suggestions("  \t", 6).empty());
    EXPECT_TRUE(d->suggestions("wiki", 0).empty());
    d->favoris.clear();
    for (int i = 0; i < 8; ++i) d->favoris.push_back({"F" + std::to_string(i), "https://f" + std::to_string(i) + ".fr/"});
    auto r = d->suggestions("f", 6);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[5].url, "https://f5.fr/");
    EXPECT_TRUE(r[5].favori);
}

TEST_F(DonneesNavigateurTest, ZoomsOngletsEtFavoris) {
    auto d = ouvrir();
    d->definirZoom("https://WWW.Ex.com/x", 1.1);
    d->definirZoom("https://www.ex.com/y", 1.005);
    EXPECT_TRUE(d->zooms.empty());
    EXPECT_DOUBLE_EQ(d->zoom(std::nullopt), 1.0);
    d->definirZoom("about:blank", 2.0);
    EXPECT_TRUE(d->zooms.empty());
    deposer("zoom.json", R"({"grand.fr":40,"petit.fr":0.01})");
    auto e = ouvrir();
    EXPECT_DOUBLE_EQ(e->zoom("https://grand.fr/"), 3.0);  // kept within bounds when used
    EXPECT_DOUBLE_EQ(e->zoom("https://petit.fr/"), 0.5);

    for (int i = 0; i < 21; ++i) d->noterOngletFerme("https://t" + std::to_string(i) + ".fr/");
    d->noterOngletFerme("about:blank");
    ASSERT_EQ(d->fermes.size(), 20u);
    EXPECT_EQ(d->fermes.front(), "https://t1.fr/");
    std::vector<std::string> onglets;
    for (int i = 0; i < 35; ++i) onglets.push_back(i % 5 == 0 ? "ftp://x/" : "https://o" + std::to_string(i) + ".fr/");
    d->sauverOnglets(onglets);
    auto sauves = d->ongletsSauves();
    ASSERT_EQ(sauves.size(), 28u);  // 28 web addresses among 35: all kept, in order
    EXPECT_EQ(sauves.front(), "https://o1.fr/");
    // 40 web addresses among 48: the last 30 of them, the other schemes left out before counting.
    onglets.clear();
    for (int i = 0; i < 48; ++i) onglets.push_back(i % 6 == 0 ? "ftp://x/" : "https://p" + std::to_string(i) + ".fr/");
    d->sauverOnglets(onglets);
    sauves = d->ongletsSauves();
    ASSERT_EQ(sauves.size(), 30u);
    EXPECT_EQ(sauves.front(), "https://p13.fr/");
    EXPECT_EQ(sauves.back(), "https://p47.fr/");
    deposer("onglets.json", R"J(["ftp://x","https://a.fr/","javascript:alert(1)","http://b.fr/"])J");
    EXPECT_EQ(d->ongletsSauves(), (std::vector<std::string>{"https://a.fr/", "http://b.fr/"}));

    EXPECT_TRUE(d->basculerFavori("", "https://www.site.fr/p"));
    EXPECT_EQ(d->favoris.back().titre, "site.fr");
    EXPECT_FALSE(d->basculerFavori("", "https://www.site.fr/p"));
    std::string avant = contenu("favoris.json");
    EXPECT_FALSE(d->basculerFavori("x", "file:///x"));
    EXPECT_EQ(contenu("favoris.json"), avant);
}

}  // namespace
