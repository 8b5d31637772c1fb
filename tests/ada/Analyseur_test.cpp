// The screen analysis on simulated screens, with a manual clock, the manual main queue and a spy engine that
// records what it is given and answers what the test says (posted back to the queue, as the real one does).
#include "ada/Analyseur.hpp"

#include <gtest/gtest.h>

#include "support/CaptureJournal.hpp"

#include <mutex>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"

namespace sentrelle::ada {
namespace {

using plateforme::Bitmap;
using R = MoteurADA::ResultatEcran;

class Espion : public MoteurEcran {
public:
    struct Appel {
        int largeur, hauteur;
        bool complet;
    };
    explicit Espion(std::shared_ptr<plateforme::FileSerie> f) : file_(std::move(f)) {}
    void charger() override { ++chargements; }
    void appliquerReglage(const std::string& niveau, double s) override { reglages.emplace_back(niveau, s); }
    void analyserEcran(Bitmap image, bool complet, std::function<void(R)> fin) override {
        appels.push_back({image.largeur(), image.hauteur(), complet});
        R r = reponse ? reponse(image, complet) : R{};
        file_->async([fin = std::move(fin), r] { fin(r); });
    }
    std::vector<Appel> appels;
    int chargements = 0;
    std::vector<std::pair<std::string, double>> reglages;
    std::function<R(const Bitmap&, bool)> reponse;

private:
    std::shared_ptr<plateforme::FileSerie> file_;
};

using Journal = tests::CaptureJournal;

plateforme::RectangleScene rect(double x, double y, double w, double h, uint8_t gris = 240) {
    return {{x, y, w, h}, gris, gris, gris};
}

class AnalyseurTest : public ::testing::Test {
protected:
    void SetUp() override {
        plateforme::definirHorloge(horloge);
        app->definirEcrans({{1, {0, 0, 1440, 900}}}, 1);
        app->permissionEcran().definirAccordee(true);
        bureau->definirPidCourant(100);
        a = std::make_unique<Analyseur>(SystemeAnalyse{file, app, capture, bureau, espion});
        a->definirActif(true);
        a->surBlocage = [this](const std::string& d) { rapports.push_back(d); };
    }
    void TearDown() override {
        a.reset();
        plateforme::definirHorloge(nullptr);
    }
    // One pass, the engine's answers included.
    void passe() {
        a->analyser();
        file->executerPret();
    }
    void scene(uint32_t ecran, std::vector<plateforme::RectangleScene> r) {
        plateforme::Scene s;
        s.rectangles = std::move(r);
        capture->definirScene(ecran, std::move(s));
    }
    std::shared_ptr<Voile> voile() { return a->voile(); }
    std::string legende(uint32_t ecran) {
        auto f = voile()->fenetres.at(ecran);
        auto e = f->chercher<plateforme::Etiquette>();
        return e ? e->texte : "";
    }
    size_t appels() const { return espion->appels.size(); }

    std::shared_ptr<plateforme::HorlogeManuelle> horloge = std::make_shared<plateforme::HorlogeManuelle>(1'700'000'000.0);
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::shared_ptr<plateforme::CaptureEcran> capture = std::make_shared<plateforme::CaptureEcran>([this] {
        std::vector<plateforme::EcranCapturable> e;
        for (const auto& x : app->ecrans()) e.push_back({x.numero, x.cadre.largeur, x.cadre.hauteur});
        return e;
    }, [this] { return app->permissionEcran().preflight(); });
    std::shared_ptr<plateforme::Bureau> bureau = std::make_shared<plateforme::Bureau>();
    std::shared_ptr<Espion> espion = std::make_shared<Espion>(file);
    std::unique_ptr<Analyseur> a;
    std::vector<std::string> rapports;
};

TEST(ZoneChangee, Table) {
    std::vector<uint8_t> base(1024, 100);
    auto avec = [&](std::vector<std::pair<int, int>> cellules, int delta) {
        auto v = base;
        for (auto [c, r] : cellules) v[static_cast<size_t>(r * 32 + c)] = static_cast<uint8_t>(100 + delta);
        return v;
    };
    EXPECT_EQ(zoneChangee(base, base), std::nullopt);
    EXPECT_EQ(zoneChangee(base, avec({{5, 7}}, 10)), std::nullopt);  // exactly 10: unchanged
    EXPECT_EQ(zoneChangee(base, avec({{5, 7}}, -10)), std::nullopt);
    EXPECT_EQ(zoneChangee(base, avec({{5, 7}}, 11)), (Zone{5 / 32.0, 7 / 32.0, 1 / 32.0, 1 / 32.0}));
    EXPECT_EQ(zoneChangee(base, avec({{5, 7}}, -11)), (Zone{5 / 32.0, 7 / 32.0, 1 / 32.0, 1 / 32.0}));
    EXPECT_EQ(zoneChangee(base, avec({{2, 30}, {9, 4}}, 50)), (Zone{2 / 32.0, 4 / 32.0, 8 / 32.0, 27 / 32.0}));
    EXPECT_EQ(zoneChangee(std::vector<uint8_t>(1023, 100), base), (Zone{0, 0, 1, 1}));
    EXPECT_EQ(zoneChangee(base, {}), (Zone{0, 0, 1, 1}));
}

TEST(Empreinte, GrisParCellule) {
    Bitmap i(64, 64);
    plateforme::remplir(i, 255, 0, 0, 255);  // red: (77 * 255 + 128) >> 8 = 77
    uint8_t* p = i.pixelsModifiables();
    for (int y = 0; y < 2; ++y)  // the top-left 2 x 2 cell white
        for (int x = 0; x < 2; ++x) std::fill_n(p + (y * 64 + x) * 4, 4, uint8_t{255});
    auto e = empreinte(i);
    EXPECT_EQ(e[0], 255);
    EXPECT_EQ(e[1], 77);
    EXPECT_EQ(e[1023], 77);
    // 1440 x 900: cells of 45 x 28 or 29 pixels, every pixel counted once.
    Bitmap g(1440, 900);
    plateforme::remplir(g, 0, 0, 0, 255);
    p = g.pixelsModifiables();
    for (int y = 281; y < 309; ++y)
        for (int x = 450; x < 495; ++x) std::fill_n(p + (static_cast<size_t>(y) * 1440 + x) * 4, 3, uint8_t{200});
    auto f = empreinte(g);
    EXPECT_EQ(f[10 * 32 + 10], 200);
    EXPECT_EQ(f[10 * 32 + 9], 0);
    EXPECT_EQ(f[9 * 32 + 10], 0);
}

TEST_F(AnalyseurTest, PassesScenarisees) {
    // A 2880 x 1800 display is captured at 1440 x 900.
    app->definirEcrans({{1, {0, 0, 2880, 1800}}}, 1);
    passe();
    ASSERT_EQ(appels(), 1u);
    EXPECT_EQ(espion->appels[0].largeur, 1440);
    EXPECT_EQ(espion->appels[0].hauteur, 900);
    EXPECT_TRUE(espion->appels[0].complet);
    EXPECT_EQ(espion->chargements, 1);
    EXPECT_EQ(espion->reglages.back(), (std::pair<std::string, double>{"medium", 0.0}));
    EXPECT_EQ(a->analyses(), 1);
    EXPECT_FALSE(a->etat.enCours);

    app->definirEcrans({{1, {0, 0, 1440, 900}}}, 1);
    horloge->avancer(1);
    passe();  // unchanged, not veiled: nothing
    EXPECT_EQ(appels(), 1u);
    horloge->avancer(2.1);  // more than 3 s since the whole analysis
    passe();
    ASSERT_EQ(appels(), 2u);
    EXPECT_TRUE(espion->appels[1].complet);
    EXPECT_EQ(espion->appels[1].largeur, 1440);

    // One fingerprint cell (10, 10) changes: its zone grown by 3 % per side, rounded outwards.
    horloge->avancer(0.1);
    scene(1, {rect(450, 282, 45, 26)});
    passe();
    ASSERT_EQ(appels(), 3u);
    EXPECT_EQ(espion->appels[2].largeur, 133);
    EXPECT_EQ(espion->appels[2].hauteur, 83);
    EXPECT_FALSE(espion->appels[2].complet);
    EXPECT_EQ(a->etat.compteurZoom, 1);

    // The top-left cell: clipped to the screenshot.
    horloge->avancer(0.1);
    scene(1, {rect(450, 282, 45, 26), rect(0, 0, 40, 20)});
    passe();
    ASSERT_EQ(appels(), 4u);
    EXPECT_EQ(espion->appels[3].largeur, 89);
    EXPECT_EQ(espion->appels[3].hauteur, 56);

    // The crop's verdict zone is mapped back to the screenshot and veiled there.
    horloge->avancer(0.1);
    espion->reponse = [](const Bitmap&, bool) { return R{VerdictADA::douteux, Zone{0.5, 0.5, 0.5, 0.5}}; };
    scene(1, {rect(0, 0, 40, 20)});  // cell (10, 10) back to the background
    passe();
    ASSERT_EQ(appels(), 5u);
    EXPECT_EQ(espion->appels[4].largeur, 133);
    ASSERT_TRUE(a->etat.zoneVoile.contains(1));
    const Zone z = a->etat.zoneVoile.at(1);
    EXPECT_DOUBLE_EQ(z.x, (0.5 * 133 + 406) / 1440);
    EXPECT_DOUBLE_EQ(z.y, (0.5 * 83 + 254) / 900);
    EXPECT_DOUBLE_EQ(z.largeur, 0.5 * 133 / 1440);
    EXPECT_EQ(a->blocages(), 1);
    EXPECT_EQ(rapports, (std::vector<std::string>{"image douteuse"}));

    // Unchanged and veiled: the veiled zone is checked again at each pass; doubtful keeps the veil, safe lifts it.
    horloge->avancer(0.1);
    passe();
    ASSERT_EQ(appels(), 6u);
    EXPECT_TRUE(espion->appels[5].complet);
    EXPECT_EQ(espion->appels[5].largeur, plateforme::rectangleIntegral({z.x * 1440, 0, z.largeur * 1440, 1}).largeur);
    EXPECT_TRUE(voile()->fenetres.contains(1));
    EXPECT_EQ(a->blocages(), 1);
    espion->reponse = nullptr;
    horloge->avancer(0.1);
    passe();
    EXPECT_EQ(appels(), 7u);
    EXPECT_FALSE(voile()->fenetres.contains(1));
    EXPECT_FALSE(a->etat.zoneVoile.contains(1));
    EXPECT_EQ(a->analyses(), 7);
}

TEST_F(AnalyseurTest, UneAnalyseEchoueeLaisseLeVoile) {
    const Zone z{0, 0, 0.5, 0.5};
    espion->reponse = [&](const Bitmap&, bool) { return R{VerdictADA::bloque, z}; };
    passe();
    ASSERT_TRUE(voile()->fenetres.contains(1));
    // The engine fails (its answer is only the neutral one) on the whole screenshot, then on the veiled zone
    // checked again: neither lifts the veil nor forgets its zone.
    espion->reponse = [](const Bitmap&, bool) { return R{VerdictADA::sur, Zone{}, true}; };
    horloge->avancer(3.1);
    passe();
    ASSERT_EQ(appels(), 2u);
    EXPECT_TRUE(espion->appels[1].complet);
    horloge->avancer(0.1);
    passe();
    ASSERT_EQ(appels(), 3u);
    EXPECT_EQ(espion->appels[2].largeur, 720);
    EXPECT_TRUE(voile()->fenetres.contains(1));
    EXPECT_EQ(a->etat.zoneVoile.at(1), z);
    EXPECT_EQ(a->blocages(), 1);
    // A real safe answer still lifts it.
    espion->reponse = nullptr;
    horloge->avancer(0.1);
    passe();
    EXPECT_FALSE(voile()->fenetres.contains(1));
}

TEST_F(AnalyseurTest, PetiteRegionIgnoreeEtTroisiemeComplet) {
    app->definirEcrans({{1, {0, 0, 800, 600}}}, 1);
    passe();
    ASSERT_EQ(appels(), 1u);
    // Bottom-right corner cell of 800 x 600: 37 pixels high once clipped, skipped.
    horloge->avancer(0.1);
    scene(1, {rect(780, 585, 20, 15)});
    passe();
    EXPECT_EQ(appels(), 1u);
    EXPECT_EQ(a->etat.compteurZoom, 0);
    // Changed-region analyses 1..12: only every third asks for the whole crop pass.
    a->etat.compteurZoom = 9;
    for (int k = 0; k < 3; ++k) {
        horloge->avancer(0.1);
        scene(1, {rect(300 + 25 * (k % 2), 300, 25, 19)});
        passe();
    }
    ASSERT_EQ(appels(), 4u);
    EXPECT_FALSE(espion->appels[1].complet);
    EXPECT_FALSE(espion->appels[2].complet);
    EXPECT_TRUE(espion->appels[3].complet);
}

TEST_F(AnalyseurTest, Portes) {
    // Inactive: a veil left on screen goes, nothing is captured.
    voile()->afficher(1, "x", Zone{});
    a->definirActif(false);
    passe();
    EXPECT_TRUE(voile()->fenetres.empty());
    EXPECT_EQ(capture->captures(), 0u);
    a->definirActif(true);
    a->etat.filtre.nsfwDetectionEnabled = false;
    passe();
    EXPECT_EQ(capture->captures(), 0u);
    a->etat.filtre.nsfwDetectionEnabled = true;
    // Paused until later: nothing; a pause that ends now lets the pass run.
    a->definirPauseJusqua(horloge->maintenant() + 1);
    passe();
    EXPECT_EQ(capture->captures(), 0u);
    a->definirPauseJusqua(horloge->maintenant());
    passe();
    EXPECT_EQ(capture->captures(), 1u);
    EXPECT_EQ(appels(), 1u);
    // A pass waiting for the engine: ticks do nothing meanwhile.
    horloge->avancer(3.5);
    a->analyser();
    EXPECT_TRUE(a->etat.enCours);
    a->analyser();
    EXPECT_EQ(capture->captures(), 2u);
    file->executerPret();
    EXPECT_FALSE(a->etat.enCours);
}

TEST_F(AnalyseurTest, SansAutorisation) {
    app->permissionEcran().definirAccordee(false);
    // Never captured: at most one attempt per 15 s (each fails without the permission).
    std::vector<double> essais;
    for (int k = 0; k <= 320; ++k) {
        const int64_t avant = a->etat.echecsCapture;
        passe();
        if (a->etat.echecsCapture > avant) essais.push_back(k / 10.0);
        horloge->avancer(0.1);
    }
    ASSERT_EQ(essais.size(), 3u);
    EXPECT_EQ(essais[0], 0);
    EXPECT_NEAR(essais[1], 15.1, 1e-9);
    EXPECT_NEAR(essais[2], 30.2, 1e-9);
    // Within 30 s of a successful capture: every tick; then every 15 s again.
    app->permissionEcran().definirAccordee(true);
    passe();
    EXPECT_EQ(capture->captures(), 1u);
    app->permissionEcran().definirAccordee(false);
    const int64_t avant = a->etat.echecsCapture;
    for (int k = 0; k < 5; ++k) {
        horloge->avancer(0.1);
        passe();
    }
    EXPECT_EQ(a->etat.echecsCapture, avant + 5);
    horloge->avancer(30);
    passe();
    horloge->avancer(0.1);
    passe();
    EXPECT_EQ(a->etat.echecsCapture, avant + 6);
}

TEST_F(AnalyseurTest, EchecsDeCapture) {
    Journal j;
    plateforme::Scene s;
    s.erreur = "affichage indisponible";
    capture->definirScene(1, s);
    for (int k = 0; k < 4; ++k) passe();
    EXPECT_TRUE(a->captureOk());
    EXPECT_FALSE(a->etat.enCours);
    passe();
    EXPECT_FALSE(a->captureOk());
    EXPECT_EQ(a->etat.echecsCapture, 5);
    EXPECT_EQ(j.compte("capture : affichage indisponible"), 5u);
    EXPECT_EQ(j.commencantPar("capture : affichage indisponible", plateforme::NiveauJournal::erreur), 5u);
    EXPECT_EQ(appels(), 0u);
    capture->definirScene(1, {});
    passe();
    EXPECT_TRUE(a->captureOk());
    EXPECT_EQ(a->etat.echecsCapture, 0);
    EXPECT_EQ(a->derniereCaptureReussie(), horloge->maintenant());
    // No shareable content: the failure is counted and the pass ends.
    capture->definirErreurContenu("pas de contenu");
    a->analyser();
    EXPECT_FALSE(a->etat.enCours);
    EXPECT_EQ(a->etat.echecsCapture, 1);
    EXPECT_EQ(j.compte("capture : pas de contenu"), 1u);
}

TEST_F(AnalyseurTest, EpisodesEtFermeture) {
    app->definirEcrans({{1, {0, 0, 1440, 900}}, {2, {1440, 0, 1280, 800}}}, 1);
    const Zone gauche{0, 0, 0.25, 0.25}, droite{0.5, 0.5, 0.25, 0.25};
    // A doubtful verdict: counted, reported, veiled with the plain caption; a second one grows the veil.
    a->traiterVerdict(VerdictADA::douteux, 1, false, gauche);
    EXPECT_EQ(a->blocages(), 1);
    EXPECT_EQ(rapports, (std::vector<std::string>{"image douteuse"}));
    EXPECT_EQ(legende(1), Analyseur::legendeMasque);
    a->traiterVerdict(VerdictADA::bloque, 1, false, droite);
    EXPECT_EQ(a->blocages(), 1);
    EXPECT_EQ(a->etat.zoneVoile.at(1), (Zone{0, 0, 0.75, 0.75}));
    // Safe crops: elsewhere, the veil stays; touching only at an edge, it stays; overlapping, it goes.
    a->traiterVerdict(VerdictADA::sur, 1, false, Zone{0.8, 0.8, 0.1, 0.1});
    EXPECT_TRUE(voile()->fenetres.contains(1));
    a->traiterVerdict(VerdictADA::sur, 1, false, Zone{0.75, 0, 0.1, 0.1});
    EXPECT_TRUE(voile()->fenetres.contains(1));
    a->traiterVerdict(VerdictADA::sur, 1, false, Zone{0.7, 0.7, 0.1, 0.1});
    EXPECT_FALSE(voile()->fenetres.contains(1));
    // A safe whole screenshot lifts it too.
    a->traiterVerdict(VerdictADA::bloque, 1, true, gauche);
    EXPECT_EQ(rapports.back(), "image");
    a->traiterVerdict(VerdictADA::sur, 1, true, Zone{});
    EXPECT_FALSE(voile()->fenetres.contains(1));

    // Third new veil (display 2) at +20 s, fourth at +59 s: the fourth closes the content instead.
    horloge->avancer(20);
    a->traiterVerdict(VerdictADA::douteux, 2, false, droite);
    EXPECT_EQ(a->etat.episodes.size(), 3u);
    horloge->avancer(39);
    Journal j;
    a->traiterVerdict(VerdictADA::bloque, 1, false, gauche);
    EXPECT_EQ(a->blocages(), 4);
    EXPECT_EQ(rapports, (std::vector<std::string>{"image douteuse", "image", "image douteuse", "image", "contenu fermé"}));
    EXPECT_EQ(j.compte("ADA : blocages à la chaîne — contenu fermé"), 1u);
    EXPECT_TRUE(a->etat.episodes.empty());
    // Every screen shows the message, the one that already had a veil too, each over the whole display.
    ASSERT_EQ(voile()->fenetres.size(), 2u);
    EXPECT_EQ(legende(1), Analyseur::legendeFerme);
    EXPECT_EQ(legende(2), Analyseur::legendeFerme);
    EXPECT_EQ(voile()->fenetres.at(2)->cadre(), (plateforme::Rect{1440, 0, 1280, 800}));
    EXPECT_EQ(a->etat.messageJusqua, horloge->maintenant() + 5);

    // Until the 5 s are over, verdicts change nothing and no pass runs.
    a->traiterVerdict(VerdictADA::sur, 2, true, Zone{});
    a->traiterVerdict(VerdictADA::bloque, 1, false, droite);
    EXPECT_EQ(legende(2), Analyseur::legendeFerme);
    EXPECT_EQ(a->blocages(), 4);
    horloge->avancer(4.9);
    passe();
    EXPECT_EQ(capture->captures(), 0u);
    horloge->avancer(0.2);
    a->etat.empreintes[1] = {};
    passe();
    // Then every veil, veiled zone and fingerprint is cleared: every display analysed whole.
    EXPECT_FALSE(a->etat.messageJusqua);
    EXPECT_TRUE(voile()->fenetres.empty());
    ASSERT_EQ(appels(), 2u);
    EXPECT_TRUE(espion->appels[0].complet);
    EXPECT_EQ(espion->appels[1].largeur, 1280);
}

TEST_F(AnalyseurTest, FermetureArreteLaPasse) {
    // The content closed on display 1 during a pass: display 2 is not analysed before the message ends.
    app->definirEcrans({{1, {0, 0, 1440, 900}}, {2, {1440, 0, 1280, 800}}}, 1);
    a->etat.episodes = {horloge->maintenant() - 1, horloge->maintenant() - 1, horloge->maintenant() - 1};
    espion->reponse = [](const Bitmap& i, bool) { return R{VerdictADA::bloque, Zone{}}; };
    passe();
    EXPECT_EQ(appels(), 1u);
    EXPECT_FALSE(a->etat.enCours);
    EXPECT_EQ(legende(1), Analyseur::legendeFerme);
    EXPECT_EQ(legende(2), Analyseur::legendeFerme);
}

struct CasFermeture {
    const char* identifiant;
    bool accessibilite;
    std::vector<plateforme::EvenementClavier> touches;
    bool masquee;
};

TEST_F(AnalyseurTest, FermerContenuSelonLApplication) {
    using E = plateforme::EvenementClavier;
    const std::vector<CasFermeture> cas = {
        {"com.google.Chrome", true, {E{7, 13, true, true}, E{7, 13, true, false}}, false},
        {"com.google.Chrome.canary", true, {E{7, 13, true, true}, E{7, 13, true, false}}, false},
        {"com.apple.QuickTimePlayerX", true, {E{7, 49, false, true}, E{7, 49, false, false}}, true},
        {"com.apple.Preview", true, {E{7, 49, false, true}, E{7, 49, false, false}}, true},
        {"com.google.Chrome", false, {}, true},
        {"com.apple.finder", true, {}, false},
        {"", true, {E{7, 49, false, true}, E{7, 49, false, false}}, true},  // no bundle identifier
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.identifiant);
        bureau->oublier();
        plateforme::ApplicationOuverte o{7, std::string(c.identifiant), "Appli"};
        if (std::string(c.identifiant).empty()) o.identifiant.reset();
        bureau->definirApplicationFrontale(o);
        bureau->definirAccessibilite(c.accessibilite);
        a->etat.messageJusqua.reset();
        a->fermerContenu();
        EXPECT_EQ(bureau->evenements(), c.touches);
        EXPECT_EQ(bureau->masquages().size(), c.masquee ? 1u : 0u);
    }
    // This application in front: nothing sent or hidden; the report and the message still happen.
    bureau->oublier();
    bureau->definirApplicationFrontale(plateforme::ApplicationOuverte{100, "com.sentrelle.mac", "Sentrelle"});
    rapports.clear();
    a->fermerContenu();
    EXPECT_TRUE(bureau->evenements().empty());
    EXPECT_TRUE(bureau->masquages().empty());
    EXPECT_EQ(rapports, (std::vector<std::string>{"contenu fermé"}));
    EXPECT_EQ(legende(1), Analyseur::legendeFerme);
}

TEST_F(AnalyseurTest, SautDeScene) {
    a->etat.filtre.adaPlus = true;
    bureau->definirApplicationFrontale(plateforme::ApplicationOuverte{7, "com.apple.Safari.beta", "Safari"});
    // Not trusted: one prompt, ever, and no key.
    a->traiterVerdict(VerdictADA::bloque, 1, true, Zone{0, 0, 0.5, 0.5});
    EXPECT_EQ(legende(1), Analyseur::legendeScene);
    horloge->avancer(2);
    a->passerScene();
    EXPECT_EQ(bureau->invitesAccessibilite(), 1u);
    EXPECT_TRUE(bureau->evenements().empty());
    // Trusted: Right Arrow down, up, down, up; a second verdict 1 s later skips nothing more.
    bureau->definirAccessibilite(true);
    a->voile()->retirerTout();
    a->etat.zoneVoile.clear();
    horloge->avancer(2);
    a->traiterVerdict(VerdictADA::bloque, 1, true, Zone{});
    horloge->avancer(1);
    a->traiterVerdict(VerdictADA::bloque, 1, true, Zone{});
    using E = plateforme::EvenementClavier;
    EXPECT_EQ(bureau->evenements(), (std::vector<E>{{7, 124, false, true}, {7, 124, false, false}, {7, 124, false, true},
                                                    {7, 124, false, false}}));
    // Another program (no media prefix): nothing.
    bureau->oublier();
    bureau->definirApplicationFrontale(plateforme::ApplicationOuverte{8, "com.apple.mail", "Mail"});
    horloge->avancer(2);
    a->passerScene();
    EXPECT_TRUE(bureau->evenements().empty());
}

TEST_F(AnalyseurTest, VoileLongEtFermeturePendantLeSaut) {
    bureau->definirApplicationFrontale(plateforme::ApplicationOuverte{7, "org.videolan.vlc", "VLC"});
    a->traiterVerdict(VerdictADA::douteux, 1, true, Zone{});
    a->etat.empreintes[1] = {};
    horloge->avancer(21);
    a->traiterVerdict(VerdictADA::douteux, 1, true, Zone{});
    EXPECT_EQ(bureau->masquages(), (std::vector<int64_t>{7}));
    EXPECT_FALSE(voile()->fenetres.contains(1));
    EXPECT_FALSE(a->etat.zoneVoile.contains(1));
    EXPECT_FALSE(a->etat.empreintes.contains(1));
    // The Finder in front: never hidden.
    bureau->oublier();
    bureau->definirApplicationFrontale(plateforme::ApplicationOuverte{9, "com.apple.finder", "Finder"});
    a->traiterVerdict(VerdictADA::douteux, 1, true, Zone{});
    horloge->avancer(21);
    a->traiterVerdict(VerdictADA::douteux, 1, true, Zone{});
    EXPECT_TRUE(bureau->masquages().empty());
    EXPECT_TRUE(voile()->fenetres.contains(1));

    // The skip closes the content (a veil older than 1 s, the fourth episode): the message stays, though
    // the display's veil is older than 20 s.
    a->etat.filtre.adaPlus = true;
    bureau->definirAccessibilite(true);
    bureau->definirApplicationFrontale(plateforme::ApplicationOuverte{7, "com.apple.Safari", "Safari"});
    a->etat.episodes = {horloge->maintenant() - 1, horloge->maintenant() - 1, horloge->maintenant() - 1};
    a->traiterVerdict(VerdictADA::bloque, 1, true, Zone{});
    ASSERT_TRUE(a->etat.messageJusqua);
    EXPECT_TRUE(voile()->fenetres.contains(1));
    EXPECT_EQ(legende(1), Analyseur::legendeFerme);
    EXPECT_EQ(rapports.back(), "contenu fermé");
    using E = plateforme::EvenementClavier;
    EXPECT_EQ(bureau->evenements(), (std::vector<E>{{7, 13, true, true}, {7, 13, true, false}}));
}

TEST(Voile, Geometrie) {
    using plateforme::Rect;
    EXPECT_EQ(Voile::rectangle({0, 0, 1000, 800}, {0.25, 0.25, 0.5, 0.5}), (Rect{220, 176, 560, 448}));
    EXPECT_EQ(Voile::rectangle({0, 0, 1440, 900}, {0, 0, 1, 1}), (Rect{0, 0, 1440, 900}));
    // A secondary screen to the right and above: y counted from its top.
    EXPECT_EQ(Voile::rectangle({1440, 900, 1000, 800}, {0, 0, 0.5, 0.25}), (Rect{1440, 1488, 530, 212}));
    // Outside the display: an empty frame.
    EXPECT_EQ(Voile::rectangle({0, 0, 1000, 800}, {2, 2, 0.1, 0.1}).largeur, 0);
    for (auto [h, s, l] : std::vector<std::tuple<double, double, double>>{{100, 28, 24}, {200, 36, 31}, {800, 56, 48}}) {
        EXPECT_DOUBLE_EQ(Voile::tailleLogo(h).hauteur, s);
        EXPECT_DOUBLE_EQ(Voile::tailleLogo(h).largeur, l);
    }
}

TEST(Voile, AfficherDeplacerRetirer) {
    auto horloge = std::make_shared<plateforme::HorlogeManuelle>(1000);
    plateforme::definirHorloge(horloge);
    auto app = plateforme::Application::creer();
    app->definirEcrans({{1, {0, 0, 1000, 800}}, {7, {1000, 0, 1000, 800}}}, 1);
    Voile v(app);
    v.retirerTout();
    v.afficher(7, "Contenu masqué par Sentrelle", {0.25, 0.25, 0.5, 0.5});
    ASSERT_TRUE(v.fenetres.contains(7));
    auto f = v.fenetres.at(7);
    EXPECT_EQ(f->cadre(), (plateforme::Rect{1220, 176, 560, 448}));
    EXPECT_EQ(f->niveau, 1000);
    EXPECT_TRUE(f->ignoreSouris);
    EXPECT_TRUE(f->exclueDesCaptures);
    EXPECT_FALSE(f->opaque);
    EXPECT_TRUE(f->visible());
    EXPECT_TRUE(f->comportement.tousLesEspaces && f->comportement.stationnaire && f->comportement.ignoreCycle &&
                f->comportement.auxiliairePleinEcran);
    EXPECT_EQ(f->chercher<plateforme::VueImage>()->image.taille, (plateforme::Taille{48, 56}));
    EXPECT_EQ(v.depuis.at(7), 1000);
    // Moved: same window, caption and date.
    horloge->avancer(5);
    v.afficher(7, "autre", {0, 0, 1, 1});
    EXPECT_EQ(v.fenetres.at(7), f);
    EXPECT_EQ(f->cadre(), (plateforme::Rect{1000, 0, 1000, 800}));
    EXPECT_EQ(f->chercher<plateforme::Etiquette>()->texte, "Contenu masqué par Sentrelle");
    EXPECT_EQ(v.depuis.at(7), 1000);
    // An unknown display: nothing; a display unplugged: its veil is still removed.
    v.afficher(3, "x", {});
    EXPECT_FALSE(v.fenetres.contains(3));
    app->definirEcrans({{1, {0, 0, 1000, 800}}}, 1);
    v.retirer(7);
    EXPECT_FALSE(f->visible());
    EXPECT_TRUE(v.fenetres.empty());
    EXPECT_TRUE(v.depuis.empty());
    plateforme::definirHorloge(nullptr);
}

}  // namespace
}  // namespace sentrelle::ada
