// The window-title filter on the simulated desktop, with the manual main queue and a manual clock.
#include "ada/FiltreTitres.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"

namespace sentrelle::ada {
namespace {

using plateforme::ApplicationOuverte;
using plateforme::FenetreListee;

class FiltreTitresTest : public ::testing::Test {
protected:
    void SetUp() override {
        plateforme::definirHorloge(horloge);
        plateforme::definirCaptureJournal([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_);
            journal.push_back(l);
        });
        bureau->definirPidCourant(100);
        bureau->definirApplicationFrontale(ApplicationOuverte{7, "com.apple.Safari", "Safari"});
        f = std::make_unique<FiltreTitres>(file, app, bureau);
        f->definirActif(true);
        f->definirVoile(voile);
        f->definirSurBlocage([this](const std::string& d) { rapports.push_back(d); });
    }
    void TearDown() override {
        f.reset();
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirHorloge(nullptr);
    }
    // Safari in front with these window titles (hiding it took it away).
    void titres(std::vector<std::string> t) {
        if (!bureau->applicationFrontale()) bureau->definirApplicationFrontale(ApplicationOuverte{7, "com.apple.Safari", "Safari"});
        std::vector<FenetreListee> l;
        for (auto& x : t) l.push_back({7, 0, x});
        bureau->definirFenetres(l);
    }
    // One check, then the delayed hide.
    void verifier() {
        f->verifier();
        file->avancer(1.5);
    }
    size_t lignes(const std::string& morceau) {
        std::lock_guard<std::mutex> g(m_);
        size_t n = 0;
        for (auto& l : journal)
            if (l.find(morceau) != std::string::npos) ++n;
        return n;
    }

    std::shared_ptr<plateforme::HorlogeManuelle> horloge = std::make_shared<plateforme::HorlogeManuelle>(1'700'000'000.0);
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::shared_ptr<plateforme::Bureau> bureau = std::make_shared<plateforme::Bureau>();
    std::shared_ptr<Voile> voile = std::make_shared<Voile>(app);
    std::unique_ptr<FiltreTitres> f;
    std::vector<std::string> rapports;
    std::mutex m_;
    std::vector<std::string> journal;
};

TEST(TitresFenetres, SeulesLesFenetresDeLApplication) {
    const ApplicationOuverte app{7, "x", "X"};
    struct Cas {
        FenetreListee f;
        std::optional<std::string> attendu;
    };
    const std::vector<Cas> cas = {
        {{7, 0, "Titre"}, "Titre"},
        {{8, 0, "Autre"}, std::nullopt},
        {{std::nullopt, 0, "Sans propriétaire"}, std::nullopt},
        {{7 + (int64_t{1} << 32), 0, "Hors 32 bits"}, std::nullopt},
        {{7, 1, "Couche 1"}, std::nullopt},
        {{7, std::nullopt, "Sans couche"}, std::nullopt},
        {{7, 0, ""}, std::nullopt},
        {{7, 0, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cas) EXPECT_EQ(FiltreTitres::titresFenetres(c.f, app), c.attendu);
}

TEST_F(FiltreTitresTest, BlocageVoileMasquageEtDelai) {
    titres({"Accueil", "Vidéo PORNO gratuite"});
    f->verifier();
    EXPECT_EQ(rapports, (std::vector<std::string>{"mots-clés"}));
    EXPECT_EQ(lignes("mots-clés : page bloquée dans Safari"), 1u);
    // The main screen veiled at once; the application hidden and the veil removed 1.5 s later.
    ASSERT_TRUE(voile->fenetresTitres.contains(1));
    EXPECT_EQ(voile->fenetresTitres.at(1)->chercher<plateforme::Etiquette>()->texte, "Page bloquée par Sentrelle");
    EXPECT_TRUE(bureau->masquages().empty());
    file->avancer(1.4);
    EXPECT_TRUE(bureau->masquages().empty());
    file->avancer(0.1);
    EXPECT_EQ(bureau->masquages(), (std::vector<int64_t>{7}));
    EXPECT_FALSE(voile->fenetresTitres.contains(1));

    // The same title 20 s later: nothing; 31 s after the block: blocked again.
    bureau->definirApplicationFrontale(ApplicationOuverte{7, "com.apple.Safari", std::nullopt});
    titres({"Vidéo PORNO gratuite"});
    horloge->avancer(20);
    verifier();
    EXPECT_EQ(rapports.size(), 1u);
    horloge->avancer(11);
    verifier();
    EXPECT_EQ(rapports.size(), 2u);
    EXPECT_EQ(lignes("mots-clés : page bloquée dans ?"), 1u);
    // Hidden: its windows left the screen and it is no longer in front.
    EXPECT_FALSE(bureau->applicationFrontale());
    EXPECT_TRUE(bureau->fenetresALEcran().empty());
}

TEST_F(FiltreTitresTest, QuandRienNEstVerifie) {
    titres({"porno"});
    f->definirActif(false);
    verifier();
    f->definirActif(true);
    f->filtre.keywordFilterEnabled = false;
    verifier();
    f->filtre.keywordFilterEnabled = true;
    // This application in front, or none.
    bureau->definirApplicationFrontale(ApplicationOuverte{100, "com.sentrelle.mac", "Sentrelle"});
    bureau->definirFenetres({{100, 0, "porno"}});
    verifier();
    bureau->definirApplicationFrontale(std::nullopt);
    verifier();
    EXPECT_TRUE(rapports.empty());
    EXPECT_TRUE(bureau->masquages().empty());
}

TEST_F(FiltreTitresTest, SansEcranPrincipalMasqueTout_de_suite) {
    app->definirEcrans({}, std::nullopt);
    titres({"lingerie et bikini"});
    f->verifier();
    EXPECT_EQ(bureau->masquages(), (std::vector<int64_t>{7}));
    EXPECT_TRUE(voile->fenetresTitres.empty());
}

TEST_F(FiltreTitresTest, FiltreDetruitAvantLeMasquage) {
    titres({"porno"});
    f->verifier();
    ASSERT_TRUE(voile->fenetresTitres.contains(1));
    f.reset();
    file->avancer(1.5);
    EXPECT_EQ(bureau->masquages(), (std::vector<int64_t>{7}));
    EXPECT_TRUE(voile->fenetresTitres.contains(1));
}

TEST_F(FiltreTitresTest, DejaVusVidesA201) {
    for (int k = 0; k < 200; ++k) {
        titres({"porno " + std::to_string(k)});
        f->verifier();
    }
    EXPECT_EQ(f->dejaVus.size(), 200u);
    titres({"porno 200"});
    f->verifier();
    EXPECT_TRUE(f->dejaVus.empty());
    f->verifier();  // so the same title is blocked again at once
    EXPECT_EQ(rapports.size(), 202u);
}

TEST_F(FiltreTitresTest, MotifsDeLaPolitique) {
    f->filtre.blockedUrlPatterns = {"[abc", "porn\\d+", "casino\\b"};
    titres({"Watch PORN123 now"});
    verifier();
    EXPECT_EQ(f->nombreMotifs(), 2u);  // the unclosed bracket is left out, silently
    EXPECT_EQ(rapports.size(), 1u);
    titres({"Casinos en ligne"});
    verifier();
    EXPECT_EQ(rapports.size(), 1u);
    titres({"Le CASINO"});
    verifier();
    EXPECT_EQ(rapports.size(), 2u);
    // Own keywords of the policy (none of the built-in lists), whole words after normalisation.
    titres({"Un tire... bouchon"});
    verifier();
    EXPECT_EQ(rapports.size(), 2u);
    f->filtre.customBlockedKeywords = {"tire-bouchon"};
    verifier();
    EXPECT_EQ(rapports.size(), 3u);
    titres({"Un tire-bouchons"});
    verifier();
    EXPECT_EQ(rapports.size(), 3u);
}

TEST_F(FiltreTitresTest, MotifCatastrophiqueLimiteEnTemps) {
    f->filtre.blockedUrlPatterns = {"(x+x+)+y", "zzz"};
    titres({std::string(40, 'x'), std::string(41, 'x')});
    const auto t0 = std::chrono::steady_clock::now();
    verifier();
    const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secondes, 5.0);  // unbounded, it would take hours
    EXPECT_TRUE(rapports.empty());
    EXPECT_EQ(lignes("mots-clés : motif trop lent"), 1u);  // once per pattern
    // The other patterns still apply.
    titres({std::string(40, 'x'), "zzz"});
    horloge->avancer(31);
    verifier();
    EXPECT_EQ(rapports.size(), 1u);
}

TEST_F(FiltreTitresTest, LesMotifsLentsPartagentUnBudgetParVerification) {
    // A hundred titles that each make the pattern run out of time: together they get the one budget of the check.
    f->filtre.blockedUrlPatterns = {"(x+x+)+y"};
    std::vector<std::string> t;
    for (int k = 0; k < 100; ++k) t.push_back(std::string(40, 'x') + std::string(static_cast<size_t>(k), ' '));
    titres(t);
    const auto t0 = std::chrono::steady_clock::now();
    verifier();
    const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secondes, 4.0 * FiltreTitres::budgetMotifs / 1000);  // each title its own time limit: over 3 s
    EXPECT_TRUE(rapports.empty());
    // The keywords are still checked once the budget is spent.
    t.push_back("porno");
    titres(t);
    verifier();
    EXPECT_EQ(rapports.size(), 1u);
}

TEST_F(FiltreTitresTest, LeFiltreNeRetireQueSesPropresVoiles) {
    // The analysis veils a zone of the main screen; the filter's veil comes and goes without touching it.
    voile->afficher(1, "Contenu masqué par Sentrelle", Zone{0.1, 0.1, 0.2, 0.2});
    const auto analyse = voile->fenetres.at(1);
    const auto cadre = analyse->cadre();
    const double depuis = voile->depuis.at(1);
    titres({"porno"});
    f->verifier();
    ASSERT_TRUE(voile->fenetresTitres.contains(1));
    EXPECT_NE(voile->fenetresTitres.at(1), analyse);
    EXPECT_EQ(analyse->cadre(), cadre);
    file->avancer(1.5);
    EXPECT_FALSE(voile->fenetresTitres.contains(1));
    ASSERT_TRUE(voile->fenetres.contains(1));
    EXPECT_EQ(voile->fenetres.at(1), analyse);
    EXPECT_TRUE(analyse->visible());
    EXPECT_EQ(analyse->cadre(), cadre);
    EXPECT_EQ(voile->depuis.at(1), depuis);
    // And the analysis clearing its veils leaves the filter's.
    titres({"porno 2"});
    f->verifier();
    voile->retirerTout();
    EXPECT_TRUE(voile->fenetresTitres.contains(1));
    EXPECT_TRUE(voile->fenetresTitres.at(1)->visible());
}

}  // namespace
}  // namespace sentrelle::ada
