#include "protection/CompteurTempsEcran.hpp"

#include <gtest/gtest.h>

#include "support/Temps.hpp"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Config.hpp"
#include "protection/Globaux.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {


class CompteurTest : public ::testing::Test {
protected:
    void SetUp() override {
        racine_.installer();
        preparerDossiers();
        horloge_ = std::make_shared<plateforme::HorlogeManuelle>(tests::instantLocal(2024, 3, 9, 15, 0));
        plateforme::definirHorloge(horloge_);
    }
    void TearDown() override {
        plateforme::definirHorloge(nullptr);
    }
    static void fuseau(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string fichier() const { return plateforme::cheminSysteme(chemins::tempsEcran); }
    void ecrireEtat(const std::string& texte) { plateforme::ecrireFichierAtomique(fichier(), texte, 0600); }
    std::optional<CompteurTempsEcran::Etat> etatDuFichier() const {
        auto t = plateforme::lireFichier(fichier());
        return t ? CompteurTempsEcran::Etat::lire(*t) : std::nullopt;
    }
    double maintenant() const { return horloge_->maintenant(); }

    // Restores the earlier time zone on exit, whatever a test switched to.
    tests::FuseauTemporaire fuseauEssai_{"Europe/Paris"};
    tests::RacineTemporaire racine_;
    std::shared_ptr<plateforme::HorlogeManuelle> horloge_;
};

TEST_F(CompteurTest, CleJourSuitLeCalendrierLocal) {
    struct Cas {
        const char* fuseau;
        double date;
        const char* cle;
    };
    // 2024-03-09 23:30 UTC is already the 10th in Paris and still the 9th in Los Angeles.
    const double minuitUTC = 1710028800;  // 2024-03-10 00:00:00 UTC
    const Cas cas[] = {
        {"Europe/Paris", minuitUTC - 1800, "2024-03-10"},
        {"Europe/Paris", minuitUTC - 3600 - 1, "2024-03-09"},
        {"America/Los_Angeles", minuitUTC - 1800, "2024-03-09"},
        {"America/Los_Angeles", minuitUTC + 8 * 3600, "2024-03-10"},
        {"UTC", minuitUTC - 1, "2024-03-09"},
        {"UTC", 0, "1970-01-01"},
    };
    for (const auto& c : cas) {
        fuseau(c.fuseau);
        EXPECT_EQ(cleJour(c.date), c.cle) << c.fuseau << " " << c.date;
    }
}

TEST_F(CompteurTest, MinuitLocalRemetLesMinutesAZero) {
    horloge_->fixer(tests::instantLocal(2024, 3, 9, 23, 58, 30));
    CompteurTempsEcran c;
    EXPECT_EQ(c.etat.jour, "2024-03-09");
    EXPECT_EQ(c.etat.minutes, 0);
    EXPECT_FALSE(plateforme::existe(fichier())) << "a fresh state is not written at load";

    c.ajouterMinute(true);
    c.ajouterMinute(false);  // idle minute: not counted
    horloge_->avancer(60);
    c.ajouterMinute(true);
    EXPECT_EQ(c.etat.minutes, 2);
    auto f = etatDuFichier();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->minutes, 2);

    horloge_->avancer(60);  // 00:00:30
    c.ajouterMinute(true);
    EXPECT_EQ(c.etat.jour, "2024-03-10");
    EXPECT_EQ(c.etat.minutes, 1);
    f = etatDuFichier();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->jour, "2024-03-10");
    EXPECT_EQ(f->minutes, 1);

    // A clock set back also starts a new day.
    horloge_->fixer(tests::instantLocal(2024, 3, 8, 12, 0));
    c.verifierJour();
    EXPECT_EQ(c.etat.jour, "2024-03-08");
    EXPECT_EQ(c.etat.minutes, 0);
}

TEST_F(CompteurTest, EtatDHierChargeAvecZeroMinuteEtDeblocageEnCours) {
    double demainMatin = tests::instantLocal(2024, 3, 10, 8, 0);
    double essai = maintenant() - 30;
    CompteurTempsEcran::Etat hier{"2024-03-08", 90, demainMatin, {essai}, maintenant() + 600};
    ecrireEtat(ecrireJSON(hier.versJSON()));

    CompteurTempsEcran c;
    EXPECT_EQ(c.etat.jour, "2024-03-09");
    EXPECT_EQ(c.etat.minutes, 0);
    EXPECT_EQ(c.etat.deblocageJusqua, demainMatin);
    EXPECT_EQ(c.etat.essaisPin, std::vector<double>{essai});
    EXPECT_EQ(c.etat.pauseADAJusqua, maintenant() + 600);
    EXPECT_EQ(etatDuFichier(), c.etat) << "the rollover is saved";
    auto info = plateforme::infoFichier(fichier());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, 0600u);

    PolitiqueMac::TempsEcran reglages;
    reglages.enabled = true;
    reglages.dailyLimitMinutes = 0;
    EXPECT_EQ(c.raisonVerrou(reglages), std::nullopt) << "the grant still runs";
}

TEST_F(CompteurTest, FichierIllisiblePourUnDetailDonneUnEtatNeuf) {
    const std::string valide =
        R"({"jour":"2024-03-09","minutes":42,"deblocageJusqua":1710000000.5,"essaisPin":[1709990000],"pauseADAJusqua":1710000100})";
    ASSERT_TRUE(CompteurTempsEcran::Etat::lire(valide));
    const char* illisibles[] = {
        R"({"jour":"2024-03-09","minutes":42})",                                 // no essaisPin
        R"({"minutes":42,"essaisPin":[]})",                                      // no jour
        R"({"jour":"2024-03-09","essaisPin":[]})",                               // no minutes
        R"({"jour":"2024-03-09","minutes":42.5,"essaisPin":[]})",                // not an integer
        R"({"jour":"2024-03-09","minutes":"42","essaisPin":[]})",                // text for a number
        R"({"jour":"2024-03-09","minutes":9223372036854775808,"essaisPin":[]})", // beyond 64 bits
        R"({"jour":"2024-03-09","minutes":1e300,"essaisPin":[]})",
        R"({"jour":20240309,"minutes":42,"essaisPin":[]})",
        R"({"jour":"2024-03-09","minutes":42,"essaisPin":["1709990000"]})",
        R"({"jour":"2024-03-09","minutes":42,"essaisPin":{}})",
        R"({"jour":"2024-03-09","minutes":42,"essaisPin":[],"deblocageJusqua":"demain"})",
        R"({"jour":"2024-03-09","minutes":42,"essaisPin":[],"pauseADAJusqua":true})",
        R"({"jour":"2024-03-09","minutes":42,"essaisPin":[],"deblocageJusqua":1e400})",
        R"({"jour":null,"minutes":42,"essaisPin":[]})",
        R"([1,2,3])",
        R"({"jour":"2024-03-09","minutes":42,"essaisPin":[])",
        "",
    };
    for (const char* texte : illisibles) {
        SCOPED_TRACE(texte);
        EXPECT_FALSE(CompteurTempsEcran::Etat::lire(texte));
        ecrireEtat(texte);
        CompteurTempsEcran c;
        EXPECT_EQ(c.etat, (CompteurTempsEcran::Etat{"2024-03-09", 0, std::nullopt, {}, std::nullopt}));
        EXPECT_EQ(plateforme::lireFichier(fichier()), std::string(texte)) << "left as it was until the next save";
        c.ajouterMinute(true);
        EXPECT_EQ(etatDuFichier(), c.etat) << "replaced at the next save";
    }

    // Order of keys, null optionals and 42.0 are fine.
    auto e = CompteurTempsEcran::Etat::lire(
        R"({"pauseADAJusqua":null,"essaisPin":[],"minutes":42.0,"jour":"2024-03-09","deblocageJusqua":null,"autre":1})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->minutes, 42);
    EXPECT_FALSE(e->deblocageJusqua);
    EXPECT_FALSE(e->pauseADAJusqua);
}

TEST_F(CompteurTest, ToutFichierTropGrosEstIgnore) {
    std::string texte = R"({"jour":"2024-03-09","minutes":42,"essaisPin":[)";
    for (int i = 0; i < 200000; ++i) texte += "1709990000.25,";
    texte += "1]}";
    ecrireEtat(texte);
    CompteurTempsEcran c;
    EXPECT_EQ(c.etat.minutes, 0);
    EXPECT_TRUE(c.etat.essaisPin.empty());
}

TEST_F(CompteurTest, NombresAbsurdesSansDebordement) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    CompteurTempsEcran::Etat absurde{"2024-03-09", max, 1e308, {-1e308, 1e308}, -1e308};
    ecrireEtat(ecrireJSON(absurde.versJSON()));
    CompteurTempsEcran c;
    EXPECT_EQ(c.etat, absurde);

    c.ajouterMinute(true);
    EXPECT_EQ(c.etat.minutes, max) << "no wrap to a negative count";
    EXPECT_EQ(etatDuFichier(), c.etat);

    // The grant of 1e308 still runs; once it is gone the limit holds for a full day.
    PolitiqueMac::TempsEcran reglages;
    reglages.enabled = true;
    reglages.dailyLimitMinutes = 120;
    EXPECT_EQ(c.raisonVerrou(reglages), std::nullopt);
    c.etat.deblocageJusqua = -1e308;
    EXPECT_EQ(c.raisonVerrou(reglages), "limite");
    reglages.dailyLimitMinutes = max;
    EXPECT_EQ(c.raisonVerrou(reglages), "limite");
    c.etat.minutes = min;
    c.ajouterMinute(true);
    EXPECT_EQ(c.etat.minutes, min + 1);
    EXPECT_EQ(c.raisonVerrou(reglages), std::nullopt);

    // The attempt from the far past is dropped, the one from the far future stays (one attempt: not blocked).
    EXPECT_EQ(c.enregistrerEssaiPin(true), std::nullopt);
    EXPECT_TRUE(c.etat.essaisPin.empty());
    auto r = c.debloquer(true, max);
    EXPECT_TRUE(r.accepte);
    EXPECT_EQ(r.message, "Débloqué pour 240 min.");
    EXPECT_EQ(c.etat.deblocageJusqua, maintenant() + 240 * 60);
}

TEST_F(CompteurTest, RaisonDuVerrouDansLOrdre) {
    PolitiqueMac::TempsEcran limite120;
    limite120.enabled = true;
    limite120.dailyLimitMinutes = 120;
    PolitiqueMac::TempsEcran coucherEtLimite = limite120;
    coucherEtLimite.bedtime = {true, "14:00", "16:00"};  // the clock says 15:00
    PolitiqueMac::TempsEcran coupe;                       // screen time and bedtime off
    coupe.dailyLimitMinutes = 1;

    struct Cas {
        const char* nom;
        const PolitiqueMac::TempsEcran* reglages;
        int64_t minutes;
        std::optional<double> deblocageDans;  // seconds from now
        std::optional<std::string> attendu;
    };
    const Cas cas[] = {
        {"limite atteinte", &limite120, 120, std::nullopt, "limite"},
        {"limite dépassée", &limite120, 500, std::nullopt, "limite"},
        {"une minute avant", &limite120, 119, std::nullopt, std::nullopt},
        {"coucher avant limite", &coucherEtLimite, 120, std::nullopt, "coucher"},
        {"coucher seul", &coucherEtLimite, 0, std::nullopt, "coucher"},
        {"déblocage lève le coucher", &coucherEtLimite, 120, 1, std::nullopt},
        {"déblocage échu", &coucherEtLimite, 120, 0, "coucher"},
        {"déblocage échu, limite", &limite120, 120, -60, "limite"},
        {"temps d'écran coupé", &coupe, 100000, std::nullopt, std::nullopt},
    };
    for (const auto& k : cas) {
        CompteurTempsEcran c;
        c.etat.minutes = k.minutes;
        if (k.deblocageDans) c.etat.deblocageJusqua = maintenant() + *k.deblocageDans;
        EXPECT_EQ(c.raisonVerrou(*k.reglages), k.attendu) << k.nom;
    }

    // Minutes are counted with screen time off too.
    CompteurTempsEcran c;
    c.ajouterMinute(true);
    EXPECT_EQ(c.etat.minutes, 1);
    EXPECT_EQ(c.raisonVerrou(coupe), std::nullopt);
}

TEST_F(CompteurTest, CinqEssaisFauxBloquentJusquaSixCentsSecondes) {
    const std::string trop = "Trop d'essais. Réessayez dans quelques minutes.";
    double t0 = maintenant();
    {
        CompteurTempsEcran c;
        for (int i = 0; i < 5; ++i) {
            horloge_->fixer(t0 + i * 10);
            EXPECT_EQ(c.enregistrerEssaiPin(false), "Code incorrect.") << "entry " << i + 1;
        }
        EXPECT_EQ(c.etat.essaisPin.size(), 5u);
    }

    // The attempts survive a restart; a right code is refused too, and the refusal adds nothing.
    CompteurTempsEcran c;
    ASSERT_EQ(c.etat.essaisPin.size(), 5u);
    horloge_->fixer(t0 + 100);
    auto r = c.debloquer(true, 30);
    EXPECT_FALSE(r.accepte);
    EXPECT_EQ(r.message, trop);
    EXPECT_FALSE(c.etat.deblocageJusqua);
    EXPECT_EQ(c.suspendreADA(false, 30).message, trop);
    EXPECT_EQ(c.etat.essaisPin.size(), 5u);
    EXPECT_EQ(etatDuFichier()->essaisPin.size(), 5u);

    horloge_->fixer(t0 + 599.9);  // the oldest is not yet 600 seconds old
    EXPECT_EQ(c.enregistrerEssaiPin(true), trop);

    horloge_->fixer(t0 + 600);  // now it is: four remain
    r = c.debloquer(true, 30);
    EXPECT_TRUE(r.accepte);
    EXPECT_EQ(r.message, "Débloqué pour 30 min.");
    EXPECT_TRUE(c.etat.essaisPin.empty()) << "a right code clears the attempts";
    EXPECT_EQ(etatDuFichier(), c.etat);
}

TEST_F(CompteurTest, QuatreEssaisFauxPuisLeBonCode) {
    CompteurTempsEcran c;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.enregistrerEssaiPin(false), "Code incorrect.");
    auto r = c.suspendreADA(true, 15);
    EXPECT_TRUE(r.accepte);
    EXPECT_EQ(r.message, "Analyse d'écran suspendue 15 min.");
    EXPECT_TRUE(c.etat.essaisPin.empty());
    // Five more wrong entries are needed to block again.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.enregistrerEssaiPin(false), "Code incorrect.");
    EXPECT_EQ(c.enregistrerEssaiPin(true), "Trop d'essais. Réessayez dans quelques minutes.");
}

TEST_F(CompteurTest, DureesBorneesEtMessages) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    struct Cas {
        bool pause;
        int64_t demande;
        int64_t accorde;
    };
    const Cas cas[] = {
        {false, 0, 5},    {false, -20, 5},   {false, 4, 5},       {false, 5, 5},     {false, 30, 30},
        {false, 240, 240}, {false, 241, 240}, {false, 1000, 240}, {false, max, 240}, {false, min, 5},
        {true, 0, 5},     {true, 15, 15},    {true, 60, 60},      {true, 61, 60},    {true, 1000, 60},
        {true, min, 5},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(std::string(k.pause ? "pause " : "déblocage ") + std::to_string(k.demande));
        plateforme::supprimerFichier(fichier());
        CompteurTempsEcran c;
        auto r = k.pause ? c.suspendreADA(true, k.demande) : c.debloquer(true, k.demande);
        EXPECT_TRUE(r.accepte);
        std::string m = std::to_string(k.accorde);
        EXPECT_EQ(r.message, k.pause ? "Analyse d'écran suspendue " + m + " min." : "Débloqué pour " + m + " min.");
        auto fin = k.pause ? c.etat.pauseADAJusqua : c.etat.deblocageJusqua;
        auto autre = k.pause ? c.etat.deblocageJusqua : c.etat.pauseADAJusqua;
        EXPECT_EQ(fin, maintenant() + k.accorde * 60);
        EXPECT_FALSE(autre);
        EXPECT_EQ(etatDuFichier(), c.etat);
    }
}

TEST_F(CompteurTest, UneNouvellePauseRemplaceMemeUnePlusLongue) {
    CompteurTempsEcran c;
    ASSERT_TRUE(c.suspendreADA(true, 60).accepte);
    ASSERT_TRUE(c.suspendreADA(true, 5).accepte);
    EXPECT_EQ(c.etat.pauseADAJusqua, maintenant() + 300);
    ASSERT_TRUE(c.debloquer(true, 240).accepte);
    ASSERT_TRUE(c.debloquer(true, 10).accepte);
    EXPECT_EQ(c.etat.deblocageJusqua, maintenant() + 600);

    // A wrong code changes neither.
    auto r = c.debloquer(false, 240);
    EXPECT_FALSE(r.accepte);
    EXPECT_EQ(r.message, "Code incorrect.");
    EXPECT_EQ(c.etat.deblocageJusqua, maintenant() + 600);
}

TEST_F(CompteurTest, EchecDEnregistrementNArretePasLeCompteur) {
    CompteurTempsEcran c;
    // The data folder replaced by a file: every save fails.
    std::string dossier = plateforme::cheminSysteme(chemins::dossierDonnees);
    ASSERT_EQ(std::system(("rm -rf '" + dossier + "' && touch '" + dossier + "'").c_str()), 0);
    c.ajouterMinute(true);
    c.ajouterMinute(true);
    EXPECT_EQ(c.etat.minutes, 2);
    EXPECT_TRUE(c.debloquer(true, 20).accepte);
}

}  // namespace
}  // namespace sentrelle
