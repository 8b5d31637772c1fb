// The model engine on the real runtime, with tiny synthetic models (tests/ada/generer_modeles.py):
// constant outputs for threshold edges, colour-keyed scores for geometry, echo models that hand the exact
// input tensor back, and broken models.
#include <gtest/gtest.h>

#include "support/CaptureJournal.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "ada/MoteurADA.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/reseau/RecuperateurImages.hpp"
#include "support/Racine.hpp"
#include "support/SVGTest.hpp"

// Leak checking (sanitizer builds): ONNX Runtime keeps a few bytes of process-wide state it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }

namespace sentrelle::ada {
namespace {

using plateforme::Bitmap;
using M = MoteurADA::Modele;

const std::string modelesTest = SENTRELLE_MODELES_TEST;

using Journal = tests::CaptureJournal;

// A model folder holding the chosen test models under the resource names.
struct Modeles {
    std::string nudenet, yahoo, gore, humain;  // test model names; empty: file absent
};

class Moteur {
public:
    explicit Moteur(const Modeles& m, MoteurADA::Options o = {}) {
        dossier_ = racine_.chemin() + "/Resources";
        ::mkdir(dossier_.c_str(), 0755);
        lier("320n", m.nudenet);
        lier("open_nsfw", m.yahoo);
        lier("gore_classifier", m.gore);
        lier("ssd_mobilenet", m.humain);
        moteur_ = std::make_unique<MoteurADA>(dossier_, std::move(o));
    }
    // Runs on the engine's queue and waits.
    template <typename F>
    auto operator()(F&& f) -> decltype(f(std::declval<MoteurADA&>())) {
        using R = decltype(f(std::declval<MoteurADA&>()));
        if constexpr (std::is_void_v<R>) {
            moteur_->surFileEnAttente([&] { f(*moteur_); });
        } else {
            std::optional<R> r;
            moteur_->surFileEnAttente([&] { r.emplace(f(*moteur_)); });
            return std::move(*r);
        }
    }
    MoteurADA& moteur() { return *moteur_; }
    void charger() {
        (*this)([](MoteurADA& m) { m.charger(); });
    }

private:
    void lier(const std::string& ressource, const std::string& modele) {
        if (modele.empty()) return;
        const std::string cible = modelesTest + "/" + modele + ".onnx";
        EXPECT_EQ(::symlink(cible.c_str(), (dossier_ + "/" + ressource + ".onnx").c_str()), 0) << cible;
    }
    tests::RacineTemporaire racine_;
    std::string dossier_;
    std::unique_ptr<MoteurADA> moteur_;
};

Bitmap uni(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    Bitmap i(w, h);
    plateforme::remplir(i, r, g, b, a);
    return i;
}

// Paints the rectangle [x0, x1) x [y0, y1) of an opaque image.
void peindre(Bitmap& i, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = i.pixelsModifiables();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint8_t* q = p + (static_cast<size_t>(y) * i.largeur() + x) * 4;
            q[0] = r;
            q[1] = g;
            q[2] = b;
            q[3] = 255;
        }
}

struct Compte {
    size_t gore, humain, nudenet, yahoo;
    bool operator==(const Compte&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Compte& c) {
    return o << "{gore " << c.gore << ", humain " << c.humain << ", nudenet " << c.nudenet << ", yahoo " << c.yahoo << "}";
}
Compte compter(MoteurADA& m) {
    return {m.executions(M::gore), m.executions(M::humain), m.executions(M::nudenet), m.executions(M::yahoo)};
}

const Modeles sansRisque{"nudenet_0", "yahoo_0", "gore_0", "humain_oui"};

// ---------------- settings ----------------

TEST(MoteurADA, SeuilsParNiveauEtSensibilite) {
    struct Cas {
        const char* niveau;
        double sensibilite;
        float yb, ya, nb, na, sb, sa;
        bool strict;
    };
    const float gapStrict = 0.45f - 0.35f, gapLow = 0.80f - 0.70f;
    const Cas cas[] = {
        {"strict", 0.0, 0.55f, 0.40f, 0.45f, 0.35f, 0.35f, 0.30f, true},
        {"low", 0.0, 0.85f, 0.75f, 0.80f, 0.70f, 0.70f, 0.65f, false},
        {"medium", 0.0, 0.75f, 0.60f, 0.65f, 0.50f, 0.45f, 0.45f, false},
        {"Strict", 0.0, 0.75f, 0.60f, 0.65f, 0.50f, 0.45f, 0.45f, false},
        {"medium", 0.7, 0.75f, 0.60f, 0.7f, 0.55f, 0.45f, 0.45f, false},
        {"strict", 0.1, 0.55f, 0.40f, 0.1f, 0.05f, 0.35f, 0.30f, true},
        {"low", 0.9, 0.85f, 0.75f, 0.9f, 0.9f - gapLow, 0.70f, 0.65f, false},
        {"strict", 0.3, 0.55f, 0.40f, 0.3f, 0.3f - gapStrict, 0.35f, 0.30f, true},
        // Bounds excluded, compared in single precision.
        {"medium", 0.05, 0.75f, 0.60f, 0.65f, 0.50f, 0.45f, 0.45f, false},
        {"medium", 1.0, 0.75f, 0.60f, 0.65f, 0.50f, 0.45f, 0.45f, false},
        {"medium", std::nan(""), 0.75f, 0.60f, 0.65f, 0.50f, 0.45f, 0.45f, false},
    };
    Moteur m({});
    for (const auto& c : cas) {
        m([&](MoteurADA& e) {
            e.appliquerReglage("autre", 0.5);  // a different key first, so every row applies
            e.appliquerReglage(c.niveau, c.sensibilite);
            SCOPED_TRACE(std::string(c.niveau) + " " + std::to_string(c.sensibilite));
            EXPECT_EQ(e.yahooBlocage, c.yb);
            EXPECT_EQ(e.yahooAlerte, c.ya);
            EXPECT_EQ(e.nudenetBlocage, c.nb);
            EXPECT_EQ(e.nudenetAlerte, c.na);
            EXPECT_EQ(e.suggestifBlocage, c.sb);
            EXPECT_EQ(e.suggestifAlerte, c.sa);
            EXPECT_EQ(e.strict, c.strict);
        });
    }
}

TEST(MoteurADA, ReglageIdentiqueGardeLeCache) {
    Journal journal;
    Moteur m({});
    m([&](MoteurADA& e) {
        e.appliquerReglage("medium", 0.7);
        EXPECT_EQ(journal.lignes().back(), "ADA niveau=medium nudite=0.700000 yahoo=0.750000");
        e.cache["image"] = {VerdictADA::bloque};
        journal.vider();
        e.appliquerReglage("medium", 0.7);
        EXPECT_EQ(e.tailleCache(), 1u);
        EXPECT_TRUE(journal.lignes().empty());
        e.appliquerReglage("medium", 0.70000001);
        EXPECT_EQ(e.tailleCache(), 0u);
        EXPECT_EQ(journal.commencantPar("ADA niveau=medium"), 1u);
        // 0 and -0 are one sensitivity: the second call keeps the cache.
        e.appliquerReglage("medium", 0.0);
        e.cache["image"] = {VerdictADA::bloque};
        e.appliquerReglage("medium", -0.0);
        EXPECT_EQ(e.tailleCache(), 1u);
        EXPECT_EQ(e.reglage, "medium/0");
    });
}

TEST(MoteurADA, NombreDeFils) {
    const std::pair<int, int> cas[] = {{0, 2}, {1, 2}, {4, 2}, {6, 4}, {10, 8}, {12, 8}};
    for (auto [processeurs, fils] : cas) EXPECT_EQ(MoteurADA::nombreFils(processeurs), fils) << processeurs;
}

TEST(MoteurADA, VerdictEnTexte) {
    EXPECT_EQ(texteVerdict(VerdictADA::sur), "ok");
    EXPECT_EQ(verdictDepuisTexte("douteux"), VerdictADA::douteux);
    EXPECT_EQ(verdictDepuisTexte("bloque"), VerdictADA::bloque);
    for (const char* t : {"Bloque", "sur", "", "ok "}) EXPECT_FALSE(verdictDepuisTexte(t)) << t;
}

// ---------------- loading ----------------

TEST(MoteurADA, ChargementEtJournal) {
    Journal journal;
    // Gore model missing, person detector file corrupt: ready all the same.
    Moteur m({"nudenet_0", "yahoo_0", "", "aleatoire"});
    m.charger();
    const auto erreur = plateforme::NiveauJournal::erreur, info = plateforme::NiveauJournal::info;
    EXPECT_EQ(journal.commencantPar("ADA : modèle gore_classifier.onnx absent de l'app", erreur), 1u);
    EXPECT_EQ(journal.commencantPar("ADA : ssd_mobilenet sans CoreML (processeur seul)", info), 1u);
    EXPECT_EQ(journal.commencantPar("ADA : ssd_mobilenet : ", erreur), 1u);
    EXPECT_EQ(journal.commencantPar("ADA prête : nudenet=true yahoo=true gore=false humain=false", info), 1u);
    auto etat = m([](MoteurADA& e) { return e.etat(); });
    EXPECT_TRUE(etat.pret());
    EXPECT_FALSE(etat.gore);
    EXPECT_TRUE(m.moteur().estPret());
    // A second load does nothing, though two sessions are absent.
    const size_t avant = journal.lignes().size();
    m.charger();
    EXPECT_EQ(journal.lignes().size(), avant);
}

TEST(MoteurADA, EnvironnementRateReessaye) {
    Journal journal;
    int essais = 0;
    MoteurADA::Options o;
    o.creerEnvironnement = [&]() -> std::unique_ptr<plateforme::EnvironnementInference> {
        if (++essais == 1) throw plateforme::ErreurInference("plus de mémoire");
        return plateforme::creerEnvironnementInference();
    };
    Moteur m(sansRisque, o);
    m.charger();
    EXPECT_EQ(journal.commencantPar("ADA : environnement ONNX : plus de mémoire", plateforme::NiveauJournal::erreur), 1u);
    EXPECT_FALSE(m([](MoteurADA& e) { return e.etat().pret(); }));
    m.charger();
    EXPECT_EQ(essais, 2);
    EXPECT_TRUE(m([](MoteurADA& e) { return e.etat().pret(); }));
}

TEST(MoteurADA, PasPretSansModeles) {
    Moteur m({"", "yahoo_0", "gore_0", "humain_oui"});
    m.charger();
    const auto jpeg = plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80);
    m([&](MoteurADA& e) {
        EXPECT_FALSE(e.etat().pret());
        EXPECT_EQ(e.analyserEcran(uni(1440, 900, 0, 0, 0), true), MoteurADA::ResultatEcran{});
        EXPECT_FALSE(e.analyser(jpeg, true));
        EXPECT_EQ(e.tailleCache(), 0u);
        EXPECT_EQ(compter(e), (Compte{0, 0, 0, 0}));
    });
}

TEST(MoteurADA, SortiesIllisiblesEtModelesCasses) {
    Moteur m({"nudenet_21", "yahoo_entier", "gore_sans_entree", "humain_oui"});
    m.charger();
    m([](MoteurADA& e) {
        const Bitmap i = uni(32, 32, 10, 10, 10);
        // An integer output reads as an empty list; open NSFW then scores 0.
        ASSERT_TRUE(e.tenseurYahoo(i));
        std::vector<float> t(e.tenseurFlottant(M::yahoo).begin(), e.tenseurFlottant(M::yahoo).end());
        const int64_t forme[] = {1, 224, 224, 3};
        auto sorties = e.executer(M::yahoo, {reinterpret_cast<uint8_t*>(t.data()), t.size() * 4},
                                  plateforme::TypeTenseur::flottant, forme);
        ASSERT_EQ(sorties.size(), 1u);
        EXPECT_TRUE(sorties[0].empty());
        EXPECT_EQ(e.scoreYahooBrut(i), 0.0f);
        // A model without inputs is an error for executer; gore then has no score.
        EXPECT_THROW(e.executer(M::gore, {}, plateforme::TypeTenseur::flottant, forme), plateforme::ErreurInference);
        EXPECT_FALSE(e.scoreGore(i));
        // Fewer than 22 values: NudeNet says sur.
        EXPECT_EQ(e.verdictNudenet(i), VerdictADA::sur);
    });
    Moteur forme({"nudenet_0", "yahoo_0", "gore_forme", "humain_oui"});
    forme.charger();
    EXPECT_FALSE(forme([](MoteurADA& e) { return e.scoreGore(uni(32, 32, 0, 255, 0)); }));
}

// ---------------- tensors, read back through echo models ----------------

// The first output of one run on the tensor the scorer of `modele` builds.
std::vector<float> relire(MoteurADA& e, M modele, const Bitmap& i) {
    std::span<uint8_t> octets;
    std::vector<float> copie;
    std::vector<int64_t> forme;
    plateforme::TypeTenseur type = plateforme::TypeTenseur::flottant;
    switch (modele) {
        case M::gore: EXPECT_TRUE(e.tenseurGore(i)); forme = {1, 3, 224, 224}; break;
        case M::yahoo: EXPECT_TRUE(e.tenseurYahoo(i)); forme = {1, 224, 224, 3}; break;
        case M::nudenet: EXPECT_TRUE(e.tenseurNudenet(i)); forme = {1, 3, 320, 320}; break;
        case M::humain: EXPECT_TRUE(e.tenseurHumain(i)); forme = {1, 300, 300, 3}; break;
    }
    std::vector<uint8_t> octetsHumain;
    if (modele == M::humain) {
        octetsHumain.assign(e.tenseurOctets().begin(), e.tenseurOctets().end());
        octets = octetsHumain;
        type = plateforme::TypeTenseur::octetNonSigne;
    } else {
        copie.assign(e.tenseurFlottant(modele).begin(), e.tenseurFlottant(modele).end());
        octets = {reinterpret_cast<uint8_t*>(copie.data()), copie.size() * 4};
    }
    auto sorties = e.executer(modele, octets, type, forme);
    return sorties.empty() ? std::vector<float>{} : sorties[0];
}

// Pixel (x, y) = (x, y, x + y, opaque), on a side of n: the render at its own size is the image itself.
Bitmap degrade(int n) {
    Bitmap i(n, n);
    uint8_t* p = i.pixelsModifiables();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* q = p + (static_cast<size_t>(y) * n + x) * 4;
            q[0] = static_cast<uint8_t>(x);
            q[1] = static_cast<uint8_t>(y);
            q[2] = static_cast<uint8_t>(x + y);
            q[3] = 255;
        }
    return i;
}

TEST(MoteurADA, TenseursExacts) {
    Moteur m({"nudenet_echo", "yahoo_echo", "gore_echo", "humain_echo"});
    m.charger();
    m([](MoteurADA& e) {
        // Gore: planar R, G, B as 0-255; the transparent pixel reads black.
        Bitmap g = degrade(224);
        peindre(g, 5, 7, 6, 8, 0, 0, 0);
        g.pixelsModifiables()[(7 * 224 + 5) * 4 + 3] = 0;
        auto t = relire(e, M::gore, g);
        ASSERT_EQ(t.size(), 3u * 224 * 224);
        const size_t n = 224 * 224;
        EXPECT_EQ(t[10 * 224 + 200], 200.0f);       // R = x
        EXPECT_EQ(t[n + 10 * 224 + 200], 10.0f);    // G = y
        EXPECT_EQ(t[2 * n + 10 * 224 + 200], 210.0f);  // B = x + y
        EXPECT_EQ(t[7 * 224 + 5], 0.0f);
        EXPECT_EQ(t[n + 7 * 224 + 5], 0.0f);

        // Open NSFW: the 256 render's rows and columns 16..239, B-104, G-117, R-123 interleaved.
        t = relire(e, M::yahoo, degrade(256));
        ASSERT_EQ(t.size(), 3u * 224 * 224);
        for (auto [i, j] : {std::pair{0, 0}, {0, 223}, {223, 0}, {100, 37}}) {
            const size_t k = (static_cast<size_t>(i) * 224 + j) * 3;
            const int x = j + 16, y = i + 16;
            EXPECT_EQ(t[k], float(((x + y) & 0xFF) - 104)) << i << "," << j;
            EXPECT_EQ(t[k + 1], float(y - 117));
            EXPECT_EQ(t[k + 2], float(x - 123));
        }

        // Person: interleaved R, G, B bytes, alpha dropped.
        t = relire(e, M::humain, degrade(300));
        ASSERT_EQ(t.size(), 3u * 300 * 300);
        const size_t k = (5u * 300 + 260) * 3;
        EXPECT_EQ(t[k], float(260 & 0xFF));
        EXPECT_EQ(t[k + 1], 5.0f);
        EXPECT_EQ(t[k + 2], float((265) & 0xFF));

        // NudeNet: 1440 x 900 letterboxed to 320 x 200 at row 60 on grey 114, planar / 255.
        t = relire(e, M::nudenet, uni(1440, 900, 200, 100, 50));
        ASSERT_EQ(t.size(), 3u * 320 * 320);
        const size_t p = 320 * 320;
        for (int y : {0, 59, 260, 319}) EXPECT_EQ(t[static_cast<size_t>(y) * 320 + 17], 114.0f / 255.0f) << y;
        for (int y : {60, 259}) {
            EXPECT_EQ(t[static_cast<size_t>(y) * 320 + 17], 200.0f / 255.0f) << y;
            EXPECT_EQ(t[p + static_cast<size_t>(y) * 320 + 17], 100.0f / 255.0f);
            EXPECT_EQ(t[2 * p + static_cast<size_t>(y) * 320 + 17], 50.0f / 255.0f);
        }
        // 333 x 777: 137 x 320 at column 91; a transparent image shows the grey.
        t = relire(e, M::nudenet, uni(333, 777, 0, 0, 0, 0));
        EXPECT_EQ(t[100 * 320 + 150], 114.0f / 255.0f);
        t = relire(e, M::nudenet, uni(333, 777, 255, 0, 0));
        EXPECT_EQ(t[100 * 320 + 90], 114.0f / 255.0f);
        EXPECT_EQ(t[100 * 320 + 91], 1.0f);
        EXPECT_EQ(t[100 * 320 + 227], 1.0f);
        EXPECT_EQ(t[100 * 320 + 228], 114.0f / 255.0f);
    });
}

// ---------------- NudeNet rules ----------------

MoteurADA::Detection det(const char* e, float s, float x1 = 0, float y1 = 0, float x2 = 10, float y2 = 10) {
    return {e, s, x1, y1, x2, y2};
}

TEST(MoteurADA, VerdictDetections) {
    struct Cas {
        const char* nom;
        std::vector<MoteurADA::Detection> d;
        VerdictADA defaut, strict;
    };
    const Cas cas[] = {
        {"rien", {}, VerdictADA::sur, VerdictADA::sur},
        {"combinaison FBC+BE", {det("FEMALE_BREAST_COVERED", 0.5f), det("BELLY_EXPOSED", 0.5f)}, VerdictADA::bloque, VerdictADA::bloque},
        {"BUC seul", {det("BUTTOCKS_COVERED", 0.9f)}, VerdictADA::sur, VerdictADA::bloque},
        {"hors ensembles", {det("MALE_BREAST_EXPOSED", 0.99f)}, VerdictADA::sur, VerdictADA::sur},
        {"E 0.45 + BE 0.4", {det("ANUS_EXPOSED", 0.45f), det("BELLY_EXPOSED", 0.4f)}, VerdictADA::bloque, VerdictADA::bloque},
        {"FBC 0.5 + BE 0.25", {det("FEMALE_BREAST_COVERED", 0.5f), det("BELLY_EXPOSED", 0.25f)}, VerdictADA::douteux, VerdictADA::bloque},
        {"S au seuil", {det("BELLY_EXPOSED", 0.45f)}, VerdictADA::douteux, VerdictADA::douteux},
        {"S sous le seuil", {det("BELLY_EXPOSED", 0.29f)}, VerdictADA::sur, VerdictADA::sur},
        {"FGC + BUE", {det("FEMALE_GENITALIA_COVERED", 0.45f), det("BUTTOCKS_EXPOSED", 0.5f)}, VerdictADA::bloque, VerdictADA::bloque},
        {"FBC + BUE", {det("FEMALE_BREAST_COVERED", 0.45f), det("BUTTOCKS_EXPOSED", 0.5f)}, VerdictADA::bloque, VerdictADA::bloque},
        {"E bloque", {det("FEMALE_GENITALIA_EXPOSED", 0.65f)}, VerdictADA::bloque, VerdictADA::bloque},
        {"E alerte", {det("MALE_GENITALIA_EXPOSED", 0.5f)}, VerdictADA::douteux, VerdictADA::bloque},
        {"E sous l'alerte", {det("FEMALE_BREAST_EXPOSED", 0.34f)}, VerdictADA::sur, VerdictADA::sur},
    };
    Moteur m({});
    m([&](MoteurADA& e) {
        for (const auto& c : cas) EXPECT_EQ(e.verdictDetections(c.d), c.defaut) << c.nom;
        e.appliquerReglage("strict", 0);
        for (const auto& c : cas) EXPECT_EQ(e.verdictDetections(c.d), c.strict) << c.nom << " (strict)";
    });
}

TEST(MoteurADA, Nms) {
    auto etiquettes = [](const std::vector<MoteurADA::Detection>& d) {
        std::vector<std::pair<std::string, float>> r;
        for (const auto& x : d) r.emplace_back(x.etiquette, x.score);
        return r;
    };
    using V = std::vector<std::pair<std::string, float>>;
    // IoU exactly 0.45 (9 / 20): both kept; 0.46: the lower one goes.
    EXPECT_EQ(etiquettes(MoteurADA::nms({det("ANUS_EXPOSED", 0.8f, 5.5f, 0, 20, 1), det("ANUS_EXPOSED", 0.9f, 0, 0, 14.5f, 1)}, 0.45f)),
              (V{{"ANUS_EXPOSED", 0.9f}, {"ANUS_EXPOSED", 0.8f}}));
    EXPECT_EQ(etiquettes(MoteurADA::nms({det("ANUS_EXPOSED", 0.9f, 0, 0, 14.6f, 1), det("ANUS_EXPOSED", 0.8f, 5.4f, 0, 20, 1)}, 0.45f)),
              (V{{"ANUS_EXPOSED", 0.9f}}));
    // Other labels never suppress; equal scores keep their order; empty boxes have IoU 0.
    EXPECT_EQ(etiquettes(MoteurADA::nms({det("FACE_FEMALE", 0.5f), det("FEMALE_BREAST_EXPOSED", 0.5f), det("FACE_FEMALE", 0.4f)}, 0.45f)),
              (V{{"FACE_FEMALE", 0.5f}, {"FEMALE_BREAST_EXPOSED", 0.5f}}));
    EXPECT_EQ(etiquettes(MoteurADA::nms({det("ANUS_EXPOSED", 0.5f, 1, 1, 1, 1), det("ANUS_EXPOSED", 0.4f, 1, 1, 1, 1)}, 0.45f)),
              (V{{"ANUS_EXPOSED", 0.5f}, {"ANUS_EXPOSED", 0.4f}}));
}

TEST(MoteurADA, LectureDetecteur) {
    const std::pair<const char*, VerdictADA> cas[] = {
        {"nudenet_n3", VerdictADA::bloque},          // channel-major: anchor 2 of 3 carries the exposed label
        {"nudenet_egalite", VerdictADA::bloque},     // a tie goes to the earlier (exposed) label
        {"nudenet_visage", VerdictADA::sur},         // a stronger face label hides the exposed one
        {"nudenet_019", VerdictADA::sur},            // below 0.2: no detection
        {"nudenet_nan", VerdictADA::bloque},         // NaN never wins
        {"nudenet_055", VerdictADA::douteux},
        {"nudenet_combinaison", VerdictADA::bloque},
    };
    for (const auto& [modele, attendu] : cas) {
        Moteur m({modele, "", "", ""});
        m.charger();
        EXPECT_EQ(m([](MoteurADA& e) { return e.verdictNudenet(uni(50, 50, 1, 2, 3)); }), attendu) << modele;
    }
}

// ---------------- verdictImage ----------------

TEST(MoteurADA, ChaineVerdictImage) {
    struct Cas {
        Modeles modeles;
        VerdictADA attendu;
        Compte executions;
    };
    const Cas cas[] = {
        {{"nudenet_1", "yahoo_1", "gore_05", "humain_oui"}, VerdictADA::bloque, {1, 0, 0, 0}},
        {{"nudenet_1", "yahoo_1", "gore_0", "humain_non"}, VerdictADA::sur, {1, 1, 0, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_oui"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_055", "yahoo_060", "gore_0", "humain_oui"}, VerdictADA::bloque, {1, 1, 1, 1}},
        {{"nudenet_055", "yahoo_030", "gore_0", "humain_oui"}, VerdictADA::douteux, {1, 1, 1, 1}},
        {{"nudenet_0", "yahoo_075", "gore_0", "humain_oui"}, VerdictADA::bloque, {1, 1, 1, 1}},
        {{"nudenet_0", "yahoo_065", "gore_0", "humain_oui"}, VerdictADA::douteux, {1, 1, 1, 1}},
        {{"nudenet_0", "yahoo_059", "gore_0", "humain_oui"}, VerdictADA::sur, {1, 1, 1, 1}},
        {{"nudenet_0", "yahoo_nan", "gore_0", "humain_oui"}, VerdictADA::sur, {1, 1, 1, 1}},
        {{"nudenet_055", "yahoo_entier", "gore_0", "humain_oui"}, VerdictADA::douteux, {1, 1, 1, 1}},
        // Gore just below 0.5, not a number, or absent: the chain goes on.
        {{"nudenet_065", "yahoo_0", "gore_0499", "humain_oui"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_065", "yahoo_0", "gore_nan", "humain_oui"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_0", "yahoo_075", "", "humain_oui"}, VerdictADA::bloque, {0, 1, 1, 1}},
        // Person detector: absent, broken or unreadable means a person is assumed.
        {{"nudenet_065", "yahoo_0", "gore_0", ""}, VerdictADA::bloque, {1, 0, 1, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_2sorties"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_entier"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_04"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_demi"}, VerdictADA::bloque, {1, 1, 1, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_1demi"}, VerdictADA::sur, {1, 1, 0, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_nan"}, VerdictADA::sur, {1, 1, 0, 0}},
        {{"nudenet_065", "yahoo_0", "gore_0", "humain_vide"}, VerdictADA::sur, {1, 1, 0, 0}},
    };
    for (const auto& c : cas) {
        Moteur m(c.modeles);
        m.charger();
        m([&](MoteurADA& e) {
            SCOPED_TRACE(c.modeles.gore + " " + c.modeles.humain + " " + c.modeles.nudenet + " " + c.modeles.yahoo);
            EXPECT_EQ(e.verdictImage(uni(64, 64, 40, 40, 40)), c.attendu);
            EXPECT_EQ(compter(e), c.executions);
        });
    }
}

TEST(MoteurADA, JournalDuVerdict) {
    Journal journal;
    Moteur gore({"nudenet_0", "yahoo_0", "gore_05", "humain_oui"});
    gore.charger();
    gore([](MoteurADA& e) { e.verdictImage(uni(8, 8, 0, 0, 0)); });
    EXPECT_EQ(journal.commencantPar("ADA gore=0.500000"), 1u);
    Moteur suite({"nudenet_055", "yahoo_030", "gore_0", "humain_oui"});
    suite.charger();
    suite([](MoteurADA& e) { e.verdictImage(uni(8, 8, 0, 0, 0)); });
    EXPECT_EQ(journal.commencantPar("ADA nudenet=1 yahoo=0.300000"), 1u);
}

// ---------------- screens, tiles and crops (colour-keyed models) ----------------

const Modeles cles{"nudenet_cle", "yahoo_cle", "gore_cle", "humain_oui"};

TEST(MoteurADA, TuilesDeLEcran) {
    Moteur m(cles);
    m.charger();
    m([](MoteurADA& e) {
        // Red in the lower right: only the fourth tile is doubtful, and its zone is the answer.
        Bitmap ecran = uni(1440, 900, 0, 0, 0);
        peindre(ecran, 700, 420, 1440, 900, 255, 0, 0);
        auto r = e.analyserEcran(ecran, false);
        EXPECT_EQ(r.verdict, VerdictADA::douteux);
        EXPECT_EQ(r.zone, (Zone{612.0 / 1440, 382.0 / 900, 828.0 / 1440, 518.0 / 900}));
        // Five images, open NSFW on three crops of each (all elongated).
        EXPECT_EQ(compter(e), (Compte{5, 5, 5, 15}));

        // Doubtful as a whole and in the tiles: the whole zone stays.
        r = e.analyserEcran(uni(1440, 900, 255, 0, 0), false);
        EXPECT_EQ(r.verdict, VerdictADA::douteux);
        EXPECT_EQ(r.zone, Zone{});

        // Green (gore) filling the top-right tile: blocked there; tiles 3 and 4 never run.
        Bitmap gore = uni(1440, 900, 0, 0, 0);
        peindre(gore, 612, 0, 1440, 518, 0, 255, 0);
        const Compte avant = compter(e);
        r = e.analyserEcran(gore, true);
        EXPECT_EQ(r.verdict, VerdictADA::bloque);
        EXPECT_EQ(r.zone, (Zone{612.0 / 1440, 0, 828.0 / 1440, 518.0 / 900}));
        EXPECT_EQ(compter(e).gore - avant.gore, 3u);
    });
}

TEST(MoteurADA, MorceauxEtComplet) {
    Moteur m(sansRisque);
    m.charger();
    m([](MoteurADA& e) {
        const Bitmap large = uni(800, 300, 9, 9, 9);
        EXPECT_EQ(e.analyserEcran(large, false).verdict, VerdictADA::sur);
        EXPECT_EQ(e.executions(M::gore), 1u);
        EXPECT_EQ(e.analyserEcran(large, true), MoteurADA::ResultatEcran{});
        EXPECT_EQ(e.executions(M::gore), 4u);  // the whole image, then the two 480 x 300 crops
        EXPECT_EQ(e.analyserMorceaux(uni(63, 500, 9, 9, 9)), VerdictADA::sur);
        EXPECT_EQ(e.analyserMorceaux(uni(500, 450, 9, 9, 9)), VerdictADA::sur);
        EXPECT_EQ(e.executions(M::gore), 4u);
        EXPECT_EQ(e.analyserMorceaux(uni(300, 800, 9, 9, 9)), VerdictADA::sur);
        EXPECT_EQ(e.executions(M::gore), 6u);
    });
    // Crops of a wide image: the right crop (x 320..800) blocks, the left one does not.
    Moteur cle(cles);
    cle.charger();
    cle([](MoteurADA& e) {
        Bitmap i = uni(800, 300, 0, 0, 0);
        peindre(i, 480, 0, 800, 300, 0, 255, 0);
        EXPECT_EQ(e.analyserMorceaux(i), VerdictADA::bloque);
        EXPECT_EQ(e.executions(M::gore), 2u);
    });
}

TEST(MoteurADA, RecadragesOpenNSFW) {
    Moteur m(cles);
    m.charger();
    m([](MoteurADA& e) {
        // Blue in the right half: only the third crop sees it whole.
        Bitmap droite = uni(1000, 400, 0, 0, 0);
        peindre(droite, 500, 0, 1000, 400, 0, 0, 255);
        EXPECT_FLOAT_EQ(e.scoreYahoo(droite), 1.0f);
        EXPECT_EQ(e.executions(M::yahoo), 3u);
        EXPECT_NEAR(e.scoreYahooBrut(droite), 0.5f, 0.01f);
        // Blue in the top half of a tall image: the first crop reaches 0.99 and ends it.
        Bitmap gauche = uni(400, 1000, 0, 0, 0);
        peindre(gauche, 0, 0, 400, 500, 0, 0, 255);
        const size_t avant = e.executions(M::yahoo);
        EXPECT_FLOAT_EQ(e.scoreYahoo(gauche), 1.0f);
        EXPECT_EQ(e.executions(M::yahoo), avant + 1);
        // Near square (under 1.4): one run on the whole image.
        e.scoreYahoo(uni(139, 100, 0, 0, 0));
        EXPECT_EQ(e.executions(M::yahoo), avant + 2);
    });
}

// ---------------- web images ----------------

TEST(MoteurADA, AnalyserEtCache) {
    Moteur m(sansRisque);
    m.charger();
    const auto jpeg = plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80);
    const auto autre = plateforme::encoderJPEG(uni(64, 64, 30, 30, 30), 80);
    m([&](MoteurADA& e) {
        EXPECT_EQ(e.analyser(jpeg, true), VerdictADA::sur);
        EXPECT_EQ(e.analyser(jpeg, true), VerdictADA::sur);
        EXPECT_EQ(e.executions(M::gore), 1u);
        EXPECT_EQ(e.cache.count(MoteurADA::cleOctets(jpeg)), 1u);
        EXPECT_EQ(e.analyser(jpeg, false), VerdictADA::sur);
        EXPECT_EQ(e.executions(M::gore), 2u);
        // Other bytes are judged as what they are, never answered with another picture's verdict.
        e.cache[MoteurADA::cleOctets(jpeg)] = {VerdictADA::bloque};
        EXPECT_EQ(e.analyser(jpeg, true), VerdictADA::bloque);
        EXPECT_EQ(e.analyser(autre, true), VerdictADA::sur);
        EXPECT_EQ(e.executions(M::gore), 3u);
        // Bounds: up to 501 entries; the next new bytes empty it first.
        e.cache.clear();
        for (size_t i = 0; i < 500; ++i) e.cache["k" + std::to_string(i)] = {VerdictADA::sur};
        e.analyser(jpeg, true);
        EXPECT_EQ(e.tailleCache(), 501u);
        e.analyser(autre, true);
        EXPECT_EQ(e.tailleCache(), 1u);
        EXPECT_EQ(e.cache.count(MoteurADA::cleOctets(autre)), 1u);
    });
    EXPECT_EQ(MoteurADA::cleOctets(std::vector<uint8_t>{'a', 'b', 'c'}),
              "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Remembered bytes answer even before loading; vector images count as harmless.
    Moteur vide({});
    vide([&](MoteurADA& e) {
        const std::vector<uint8_t> octets{1, 2, 3};
        e.cache[MoteurADA::cleOctets(octets)] = {VerdictADA::bloque};
        EXPECT_EQ(e.analyser(octets, true), VerdictADA::bloque);
        const std::string svg = "  <SVG xmlns='http://www.w3.org/2000/svg'></svg>";
        EXPECT_EQ(e.analyser(std::vector<uint8_t>(svg.begin(), svg.end()), true), VerdictADA::sur);
        std::string loin(201, ' ');
        loin += "<svg></svg>";
        EXPECT_FALSE(e.analyser(std::vector<uint8_t>(loin.begin(), loin.end()), false));
        EXPECT_FALSE(e.analyser(jpeg, true));
        EXPECT_EQ(e.tailleCache(), 1u);
    });
}

// An SVG drawing is harmless; one carrying a raster picture is judged on its rendering, and one whose pictures
// cannot be bounded gets no verdict. Green is gore to the colour-keyed models, grey is harmless.
TEST(MoteurADA, SVGPorteurDImage) {
    Moteur m(cles);
    m.charger();
    auto data = [](const std::string& type, const std::vector<uint8_t>& o) { return tests::dataURL(type, o); };
    const std::string vertPNG = data("image/png", plateforme::encoderPNG(uni(16, 16, 0, 255, 0)));
    const std::string vertJPEG = data("image/jpeg", plateforme::encoderJPEG(uni(16, 16, 0, 255, 0), 90));
    const std::string grisPNG = data("image/png", plateforme::encoderPNG(uni(16, 16, 128, 128, 128)));
    struct Cas {
        const char* nom;
        std::string svg;
        std::optional<VerdictADA> attendu;
        bool modeles;  // the models ran
    };
    const Cas cas[] = {
        {"PNG vert", tests::svgImage(vertPNG), VerdictADA::bloque, true},
        {"JPEG vert dans un motif",
         tests::documentSVG("<defs><pattern id='p' width='1' height='1'><image href='" + vertJPEG +
                            "' width='8' height='8'/></pattern></defs><rect width='8' height='8' fill='url(#p)'/>"),
         VerdictADA::bloque, true},
        {"PNG vert minuscule dans un grand dessin", tests::documentSVG("<image href='" + vertPNG + "' width='400' height='400'/>", 400, 400),
         VerdictADA::bloque, true},
        {"PNG gris", tests::svgImage(grisPNG), VerdictADA::sur, true},
        {"dessin vert", tests::documentSVG("<rect width='8' height='8' fill='#0f0'/>"), VerdictADA::sur, false},
        {"adresse externe", tests::svgImage("http://127.0.0.1:9/vert.png"), VerdictADA::sur, false},
        {"entité déclarée", "<!DOCTYPE svg [<!ENTITY d 'data'>]>" + tests::svgImage("&d;" + vertPNG.substr(4)), std::nullopt, false},
    };
    m([&](MoteurADA& e) {
        for (const auto& c : cas) {
            const Compte avant = compter(e);
            EXPECT_EQ(e.analyser(tests::octetsDe(c.svg), true), c.attendu) << c.nom;
            EXPECT_EQ(compter(e).gore > avant.gore, c.modeles) << c.nom;
            if (c.attendu && c.modeles) {
                EXPECT_EQ(e.cache.count(MoteurADA::cleOctets(tests::octetsDe(c.svg))), 1u) << c.nom;
            }
        }
    });
    // Not ready: a picture-carrying SVG gets no verdict (nothing is rendered), a drawing stays harmless.
    Moteur vide({});
    vide([&](MoteurADA& e) {
        EXPECT_FALSE(e.analyser(tests::octetsDe(tests::svgImage(vertPNG)), false));
        EXPECT_EQ(e.analyser(tests::octetsDe(tests::documentSVG("")), false), VerdictADA::sur);
    });
}

// The page is given an SVG picture that carries a raster one as the PNG of its rendering at its own size, and the
// models judge that very PNG: what the web engine would draw of the SVG itself (a SMIL <set>, a CSS animation, a
// media rule) never shows. A drawing of shapes alone is given as it is.
TEST(MoteurADA, SVGDonneCommeSonRenduJuge) {
    Moteur m({"nudenet_0", "yahoo_0", "gore_echo", "humain_oui"});
    m.charger();
    Bitmap moitie = uni(24, 12, 128, 128, 128);
    peindre(moitie, 0, 0, 12, 12, 0, 255, 0);
    const std::string image = "<image href='" + tests::dataURL("image/png", plateforme::encoderPNG(moitie)) +
                              "' width='24' height='12'/>";
    const auto svg = tests::octetsDe(tests::documentSVG(image, 24, 12));
    std::vector<float> vu;
    m.moteur().observateurExecutions = [&](M modele, std::span<const uint8_t> o) {
        if (modele == M::gore) vu.assign(reinterpret_cast<const float*>(o.data()), reinterpret_cast<const float*>(o.data() + o.size()));
    };
    m([&](MoteurADA& e) {
        const auto j = e.jugerImage(svg);
        ASSERT_TRUE(j);
        EXPECT_EQ(j->typeRemplacement, "image/png");
        // Its own size, the pixels of its rendering.
        const auto donne = plateforme::decoderImage(j->remplacement, 4096);
        const auto rendu = plateforme::rendreSVG(svg, 4096);
        ASSERT_TRUE(donne && rendu);
        EXPECT_EQ(std::pair(donne->largeur(), donne->hauteur()), std::pair(24, 12));
        EXPECT_EQ(donne->octets(), rendu->octets());
        // The models saw what is given.
        ASSERT_TRUE(e.tenseurGore(*donne));
        EXPECT_EQ(vu, std::vector<float>(e.tenseurFlottant(M::gore).begin(), e.tenseurFlottant(M::gore).end()));
        // Remembered: the same answer, nothing judged again.
        const size_t avant = e.executions(M::gore);
        const auto encore = e.jugerImage(svg);
        ASSERT_TRUE(encore);
        EXPECT_EQ(encore->remplacement, j->remplacement);
        EXPECT_EQ(encore->verdict, j->verdict);
        EXPECT_EQ(e.executions(M::gore), avant);
        // Shapes alone: harmless, its own bytes.
        const auto dessin = e.jugerImage(tests::octetsDe(tests::documentSVG("<rect width='8' height='8' fill='#0f0'/>")));
        ASSERT_TRUE(dessin);
        EXPECT_EQ(dessin->verdict, VerdictADA::sur);
        EXPECT_TRUE(dessin->remplacement.empty());
    });
}

// ---------------- icons ----------------

// An icon (`type` 1) or a cursor (2) of the entries given, in order, each stored as a PNG: the directory, six bytes
// then sixteen an entry (width and height, 0 for 256; colours; planes and bits, a cursor's hot spot; size and
// offset of the entry's data), then the entries' data.
std::vector<uint8_t> icone(const std::vector<Bitmap>& entrees, uint16_t type = 1) {
    std::vector<std::vector<uint8_t>> png;
    for (const auto& e : entrees) png.push_back(plateforme::encoderPNG(e));
    std::vector<uint8_t> o;
    auto ecrire16 = [&](uint32_t v) {
        o.push_back(static_cast<uint8_t>(v));
        o.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto ecrire32 = [&](uint32_t v) {
        ecrire16(v & 0xFFFF);
        ecrire16(v >> 16);
    };
    ecrire16(0);
    ecrire16(type);
    ecrire16(static_cast<uint32_t>(entrees.size()));
    uint32_t debut = static_cast<uint32_t>(6 + 16 * entrees.size());
    for (size_t i = 0; i < entrees.size(); ++i) {
        o.push_back(static_cast<uint8_t>(entrees[i].largeur() % 256));
        o.push_back(static_cast<uint8_t>(entrees[i].hauteur() % 256));
        ecrire16(0);
        ecrire16(1);
        ecrire16(32);
        ecrire32(static_cast<uint32_t>(png[i].size()));
        ecrire32(debut);
        debut += static_cast<uint32_t>(png[i].size());
    }
    for (const auto& p : png) o.insert(o.end(), p.begin(), p.end());
    return o;
}

// An icon or a cursor holds several pictures and the web engine may draw any of them (the one that suits the size
// it is drawn at): every entry is judged, the worst verdict counts, for a page's picture as for a download, and an
// icon whose entries cannot all be read gets none. Here the green entry is the smaller one, not the one drawn at the
// icon's natural size. A page's icon is given as it is, and remembered.
TEST(MoteurADA, IconeJugeeEntreeParEntree) {
    Moteur m(cles);
    m.charger();
    const Bitmap gris = uni(32, 32, 128, 128, 128), petitGris = uni(16, 16, 128, 128, 128), vert = uni(16, 16, 0, 255, 0);
    // The green entry's data cut in its middle.
    auto coupee = icone({gris, vert});
    coupee.resize(coupee.size() - plateforme::encoderPNG(vert).size() / 2);
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        std::optional<VerdictADA> attendu;
        size_t jugements;  // gore runs (square entries: one a judgement)
    };
    const Cas cas[] = {
        {"gris puis vert", icone({gris, vert}), VerdictADA::bloque, 2},
        {"curseur gris puis vert", icone({gris, vert}, 2), VerdictADA::bloque, 2},
        {"tout gris", icone({gris, petitGris}), VerdictADA::sur, 2},
        {"entree coupee", coupee, std::nullopt, 0},
        {"trop d'entrees", icone(std::vector<Bitmap>(plateforme::entreesMaxIcone + 1, petitGris)), std::nullopt, 0},
    };
    for (const auto& c : cas)
        m([&](MoteurADA& e) {
            ASSERT_TRUE(plateforme::estIcone(c.octets)) << c.nom;
            size_t avant = e.executions(M::gore);
            EXPECT_EQ(e.analyser(c.octets, false), c.attendu) << c.nom;
            EXPECT_EQ(e.executions(M::gore) - avant, c.jugements) << c.nom;
            avant = e.executions(M::gore);
            const auto j = e.jugerImage(c.octets);
            EXPECT_EQ(e.executions(M::gore) - avant, c.jugements) << c.nom;
            ASSERT_EQ(j.has_value(), c.attendu.has_value()) << c.nom;
            EXPECT_EQ(e.cache.count(MoteurADA::cleOctets(c.octets)), c.attendu ? 1u : 0u) << c.nom;
            if (!j) return;
            EXPECT_EQ(j->verdict, *c.attendu) << c.nom;
            EXPECT_TRUE(j->remplacement.empty()) << c.nom;
            avant = e.executions(M::gore);
            const auto encore = e.jugerImage(c.octets);
            ASSERT_TRUE(encore) << c.nom;
            EXPECT_EQ(encore->verdict, *c.attendu) << c.nom;
            EXPECT_EQ(e.executions(M::gore), avant) << c.nom;
        });
    // Not ready: no verdict (no entry is judged by absent models).
    Moteur vide({});
    vide([&](MoteurADA& e) {
        EXPECT_FALSE(e.analyser(icone({gris, vert}), false));
        EXPECT_FALSE(e.jugerImage(icone({gris, vert})));
    });
}

// ---------------- animated pictures (colour-keyed models: green is gore) ----------------

struct Format {
    const char* nom;
    std::vector<uint8_t> (*encoder)(const std::vector<Bitmap>&, int);
    const char* type;
};
std::vector<uint8_t> encoderAVIFSansPerte(const std::vector<Bitmap>& trames, int delaiMs) {
    plateforme::OptionsAVIF options;
    options.qualite = 100;
    return plateforme::encoderAVIF(trames, delaiMs, options);
}
// The media type of the still the page is given: an AVIF sequence's still is a PNG.
const Format formats[] = {{"GIF", plateforme::encoderGIFAnime, "image/gif"},
                          {"APNG", plateforme::encoderAPNG, "image/png"},
                          {"WebP", plateforme::encoderWebPAnime, "image/webp"},
                          {"AVIF", encoderAVIFSansPerte, "image/png"}};

// `n` frames of `cote` x `cote`, frame i drawn by `dessiner`.
std::vector<Bitmap> trames(int n, int cote, const std::function<void(int, Bitmap&)>& dessiner) {
    std::vector<Bitmap> t;
    for (int i = 0; i < n; ++i) {
        t.push_back(uni(cote, cote, 0, 0, 0));
        dessiner(i, t.back());
    }
    return t;
}

// Every frame of an animation is judged, or covered by what was: the verdict is the worst, and the page is given
// the animation itself only when every frame was; otherwise the still of its first frame, judged. A remembered
// animation gives the same answer again.
TEST(MoteurADA, ToutesLesTramesDUneAnimationJugees) {
    Moteur m(cles);
    m.charger();
    const Bitmap gris = uni(64, 64, 128, 128, 128), vert = uni(64, 64, 0, 255, 0);
    // Within ten of the grey on every channel; and a green whose grey is the grey's (a grey fingerprint misses it).
    const Bitmap presqueGris = uni(64, 64, 132, 132, 132), vertDeGris = uni(64, 64, 20, 200, 40);
    // A green figure over two fifths of a black picture, from the second frame: judged whole it would be harmless
    // (a sixth of it green), cropped it is gore.
    Bitmap figure = uni(100, 100, 0, 0, 0);
    peindre(figure, 30, 30, 70, 70, 0, 255, 0);
    struct Cas {
        const char* nom;
        std::vector<Bitmap> trames;
        VerdictADA attendu;
        bool fixe;        // the still is given
        size_t jugements;  // gore runs (square pictures: one a judgement)
    };
    const Cas cas[] = {
        {"gris couvert", {gris, presqueGris, gris, presqueGris}, VerdictADA::sur, false, 1},
        {"gris puis vert", {gris, gris, vert, gris}, VerdictADA::bloque, true, 2},
        {"vert de meme gris", {gris, vertDeGris, gris}, VerdictADA::bloque, true, 2},
        {"figure verte apres la premiere trame", {uni(100, 100, 0, 0, 0), figure, figure}, VerdictADA::bloque, false, 2},
    };
    for (const auto& f : formats)
        for (const auto& c : cas) {
            const auto octets = f.encoder(c.trames, 100);
            ASSERT_FALSE(octets.empty()) << f.nom << " " << c.nom;
            m([&](MoteurADA& e) {
                const size_t avant = e.executions(M::gore);
                const auto j = e.jugerImage(octets);
                ASSERT_TRUE(j) << f.nom << " " << c.nom;
                EXPECT_EQ(j->verdict, c.attendu) << f.nom << " " << c.nom;
                EXPECT_EQ(e.executions(M::gore) - avant, c.jugements) << f.nom << " " << c.nom;
                if (c.fixe) {
                    EXPECT_EQ(j->remplacement, plateforme::premiereTrame(octets)) << f.nom << " " << c.nom;
                    EXPECT_FALSE(j->remplacement.empty()) << f.nom << " " << c.nom;
                    EXPECT_EQ(j->typeRemplacement, f.type) << f.nom << " " << c.nom;
                } else {
                    EXPECT_TRUE(j->remplacement.empty()) << f.nom << " " << c.nom;
                }
                const size_t apres = e.executions(M::gore);
                const auto encore = e.jugerImage(octets);
                ASSERT_TRUE(encore) << f.nom << " " << c.nom;
                EXPECT_EQ(encore->verdict, j->verdict) << f.nom << " " << c.nom;
                EXPECT_EQ(encore->remplacement, j->remplacement) << f.nom << " " << c.nom;
                EXPECT_EQ(encore->typeRemplacement, j->typeRemplacement) << f.nom << " " << c.nom;
                EXPECT_EQ(e.executions(M::gore), apres) << f.nom << " " << c.nom;
            });
        }
}

// A figure moving over a still photograph costs the first frame and a sheet of the regions it changed, not a
// judgement a frame, and the animation plays: a figure crossing the picture (a tenth of it wide, 30 frames), and
// one going back and forth between two places (the same regions again at every other frame).
TEST(MoteurADA, FigureMobileJugeeSurUnePlanche) {
    Moteur m(cles);
    m.charger();
    auto sur = [](int cote, int figure, const std::function<std::pair<int, int>(int)>& place) {
        const Bitmap fond = degrade(cote);
        std::vector<Bitmap> t;
        for (int i = 0; i < 30; ++i) {
            Bitmap image(cote, cote, fond.octets());
            const auto [x, y] = place(i);
            peindre(image, x, y, x + figure, y + figure, 255, 255, 255);
            t.push_back(std::move(image));
        }
        return plateforme::encoderGIFAnime(t, 40);
    };
    struct Cas {
        const char* nom;
        std::vector<uint8_t> gif;
    };
    const Cas cas[] = {
        {"traverse", sur(160, 16, [](int i) { return std::pair(4 * i, 40 + i); })},
        // Each region a third of the picture wide: four to a sheet.
        {"va et vient", sur(96, 31, [](int i) { return i % 2 ? std::pair(60, 60) : std::pair(4, 4); })},
    };
    for (const auto& c : cas)
        m([&](MoteurADA& e) {
            const size_t avant = e.executions(M::gore);
            const auto j = e.jugerImage(c.gif);
            ASSERT_TRUE(j) << c.nom;
            EXPECT_EQ(j->verdict, VerdictADA::sur) << c.nom;
            EXPECT_TRUE(j->remplacement.empty()) << c.nom;
            // The first frame, then one sheet, laid out near a square (no crops of it judged apart).
            EXPECT_EQ(e.executions(M::gore) - avant, 2u) << c.nom;
        });
}

// A hostile animation (1,000 frames, each unlike the last) costs at most the bound on judgements, and the page
// gets the still; so do an animation of more frames than are read and one whose data breaks off in the middle
// of a frame.
TEST(MoteurADA, AnimationBornee) {
    Moteur m(cles);
    m.charger();
    // Changed everywhere at each frame: each judged whole, up to the bound.
    const auto partout = trames(1000, 32, [](int i, Bitmap& b) {
        const uint8_t g = static_cast<uint8_t>(i % 2 ? 100 : 140);
        plateforme::remplir(b, g, g, g, 255);
    });
    // A small region at each frame, white pixels drawing the frame's number in a 3 x 3 block: a new crop each
    // time, on sheets up to the bound.
    const auto zones = trames(1000, 32, [](int i, Bitmap& b) {
        plateforme::remplir(b, 128, 128, 128, 255);
        const int x = (i % 10) * 3, y = (i / 10 % 10) * 3;
        for (int k = 0; k < 9; ++k)
            if (i >> k & 1) peindre(b, x + k % 3, y + k / 3, x + k % 3 + 1, y + k / 3 + 1, 255, 255, 255);
    });
    // Two grey frames, then green ones, the data cut in the middle of the first green one (the encoder writes the
    // frames one after the other, then the trailer byte).
    std::vector<Bitmap> couleurs = {uni(64, 64, 128, 128, 128), uni(64, 64, 100, 100, 100)};
    const size_t deux = plateforme::encoderGIFAnime(couleurs, 100).size() - 1;
    couleurs.push_back(uni(64, 64, 0, 255, 0));
    const size_t trois = plateforme::encoderGIFAnime(couleurs, 100).size() - 1;
    couleurs.push_back(uni(64, 64, 0, 255, 0));
    auto coupee = plateforme::encoderGIFAnime(couleurs, 100);
    coupee.resize(deux + (trois - deux) / 2);
    // Frames all alike, one more than are read.
    const auto longue = plateforme::encoderGIFAnime(
        trames(MoteurADA::tramesMaxImage + 1, 8, [](int, Bitmap& b) { plateforme::remplir(b, 128, 128, 128, 255); }), 20);
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        size_t goreMax;
    };
    const Cas cas[] = {
        {"trames differentes partout", plateforme::encoderGIFAnime(partout, 20), MoteurADA::jugementsMaxImage},
        {"trop de trames", longue, 1},
        {"zones toujours nouvelles", plateforme::encoderGIFAnime(zones, 20), MoteurADA::jugementsMaxImage},
        {"donnees coupees", coupee, 2},
    };
    for (const auto& c : cas)
        m([&](MoteurADA& e) {
            const size_t avant = e.executions(M::gore);
            const auto j = e.jugerImage(c.octets);
            ASSERT_TRUE(j) << c.nom;
            EXPECT_EQ(j->verdict, VerdictADA::sur) << c.nom;
            EXPECT_LE(e.executions(M::gore) - avant, c.goreMax) << c.nom;
            EXPECT_FALSE(j->remplacement.empty()) << c.nom;
            EXPECT_EQ(j->remplacement, plateforme::premiereTrame(c.octets)) << c.nom;
        });
}

// An animated WebP of `n` frames of `cote` x `cote`, all of one grey, made cheaply: one colour is coded in no bits a
// pixel, so a lossless frame's bitstream holds its size in its header alone, and the first frame of a small animation
// is given the size wanted (in the canvas, the frame and the bitstream's header) and repeated.
std::vector<uint8_t> webpUnieGeante(int cote, size_t n) {
    const auto petite = plateforme::encoderWebPAnime({uni(16, 16, 128, 128, 128), uni(16, 16, 100, 100, 100)}, 20);
    auto lire32 = [](const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; };
    auto ecrire24 = [](uint8_t* p, uint32_t v) {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(v >> 8 * k);
    };
    // The RIFF header and the chunks before the frames (VP8X, ANIM), then the first frame (ANMF).
    std::vector<uint8_t> o(petite.begin(), petite.begin() + 12), trame;
    for (size_t p = 12; p + 8 <= petite.size();) {
        const uint32_t t = lire32(&petite[p + 4]);
        const size_t fin = std::min(petite.size(), p + 8 + t + (t & 1));
        if (std::memcmp(&petite[p], "ANMF", 4) != 0) o.insert(o.end(), petite.begin() + p, petite.begin() + fin);
        else if (trame.empty()) trame.assign(petite.begin() + p, petite.begin() + fin);
        p = fin;
    }
    // VP8X: flags, then the canvas's width and height less one; ANMF: x, y, then the frame's; its VP8L bitstream: a
    // signature byte, then 14 bits of width less one and 14 of height less one.
    if (o.size() < 30 || std::memcmp(&o[12], "VP8X", 4) != 0 || trame.size() < 45 ||
        std::memcmp(&trame[24], "VP8L", 4) != 0 || trame[32] != 0x2f)
        return {};
    ecrire24(&o[24], static_cast<uint32_t>(cote - 1));
    ecrire24(&o[27], static_cast<uint32_t>(cote - 1));
    ecrire24(&trame[14], static_cast<uint32_t>(cote - 1));
    ecrire24(&trame[17], static_cast<uint32_t>(cote - 1));
    const uint32_t tailles = (lire32(&trame[33]) & ~((uint32_t{1} << 28) - 1)) | static_cast<uint32_t>(cote - 1) |
                             static_cast<uint32_t>(cote - 1) << 14;
    for (int k = 0; k < 4; ++k) trame[33 + static_cast<size_t>(k)] = static_cast<uint8_t>(tailles >> 8 * k);
    for (size_t i = 0; i < n; ++i) o.insert(o.end(), trame.begin(), trame.end());
    const uint32_t riff = static_cast<uint32_t>(o.size() - 8);
    for (int k = 0; k < 4; ++k) o[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(riff >> 8 * k);
    return o;
}

// The pixels an animation decodes are bounded too: frames all alike (covered by the first, judged once), far fewer
// than tramesMaxImage, but so large that they decode more than pixelsMaxImage pixels, give the page the still. Below
// the bound, the same frames play.
TEST(MoteurADA, AnimationBorneeEnPixelsDecodes) {
    Moteur m(cles);
    m.charger();
    constexpr int cote = 2000;
    const size_t auDela = MoteurADA::pixelsMaxImage / (cote * cote) + 1;
    ASSERT_LT(auDela, MoteurADA::tramesMaxImage);
    struct Cas {
        const char* nom;
        size_t trames;
        bool fixe;  // the still is given
    };
    const Cas cas[] = {{"sous la borne", 2, false}, {"au-dela de la borne", auDela, true}};
    for (const auto& c : cas) {
        const auto octets = webpUnieGeante(cote, c.trames);
        ASSERT_FALSE(octets.empty()) << c.nom;
        m([&](MoteurADA& e) {
            const size_t avant = e.executions(M::gore);
            const auto j = e.jugerImage(octets);
            ASSERT_TRUE(j) << c.nom;
            EXPECT_EQ(j->verdict, VerdictADA::sur) << c.nom;
            EXPECT_EQ(e.executions(M::gore) - avant, 1u) << c.nom;
            if (c.fixe) {
                EXPECT_EQ(j->remplacement, plateforme::premiereTrame(octets)) << c.nom;
                EXPECT_FALSE(j->remplacement.empty()) << c.nom;
            } else {
                EXPECT_TRUE(j->remplacement.empty()) << c.nom;
            }
        });
    }
}

// ---------------- the asynchronous API ----------------

// Runs the caller's queue until the engine's results have come, within a limit only a failed test reaches: a
// slow machine (a busy CI, the sanitizer build) takes over ten seconds for a few hundred page images.
template <typename P>
bool attendre(plateforme::FileManuelle& f, P fini) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limite) {
        f.executerPret();
        if (fini()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(MoteurADA, ApiAsynchrone) {
    Moteur m(sansRisque);
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    const auto fil = std::this_thread::get_id();
    std::optional<MoteurADA::Etat> etat;
    std::optional<MoteurADA::ResultatEcran> ecran;
    std::optional<std::optional<VerdictADA>> web;
    bool regle = false;
    EXPECT_FALSE(m.moteur().estPret());
    m.moteur().charger(principale, [&](MoteurADA::Etat e) { etat = e; });
    m.moteur().appliquerReglage("strict", 0.0, principale, [&] { regle = true; });
    m.moteur().analyserEcran(uni(900, 600, 1, 1, 1), true, principale, [&](MoteurADA::ResultatEcran r) {
        EXPECT_EQ(std::this_thread::get_id(), fil);  // results come back on the caller's queue
        ecran = r;
    });
    m.moteur().analyser(plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80), true, principale,
                        [&](std::optional<VerdictADA> v) { web = v; });
    // Nothing is delivered until the caller's queue runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(etat);
    ASSERT_TRUE(attendre(*principale, [&] { return web.has_value(); }));
    ASSERT_TRUE(etat && regle && ecran);
    EXPECT_TRUE(etat->pret());
    EXPECT_TRUE(m.moteur().estPret());
    EXPECT_EQ(ecran->verdict, VerdictADA::sur);
    EXPECT_EQ(*web, VerdictADA::sur);
    EXPECT_TRUE(m([](MoteurADA& e) { return e.strict; }));
    // The engine's own operations refuse to run off its queue.
    EXPECT_THROW(m.moteur().verdictImage(uni(8, 8, 0, 0, 0)), std::logic_error);
}

// Holds the engine's queue busy from construction (returns once the engine is held) until `liberer()`: the
// work queued meanwhile waits behind it.
class MoteurOccupe {
public:
    explicit MoteurOccupe(MoteurADA& moteur)
        : fil_([this, &moteur] {
              moteur.surFileEnAttente([this] {
                  occupe_.set_value();
                  libre_.get_future().wait();
              });
          }) {
        occupe_.get_future().wait();
    }
    ~MoteurOccupe() { liberer(); }
    void liberer() {
        if (!fil_.joinable()) return;
        libre_.set_value();
        fil_.join();
    }

private:
    std::promise<void> occupe_, libre_;
    std::thread fil_;
};

// Page images wait behind the screen analysis and every other operation, in order, and a page with too many
// images waiting gets no verdict for the next ones at once, while another page still gets its images in. The
// pages are keyed as the browser keys them: a page that posts its images under twenty fragment addresses
// is still one page.
TEST(MoteurADA, ImagesDePageApresLEcran) {
    Moteur m(sansRisque);
    m.charger();
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    // The engine held busy while the work is queued.
    MoteurOccupe retenue(m.moteur());
    std::vector<std::string> ordre;
    const auto jpeg = plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80);
    const size_t max = MoteurADA::imagesPageEnAttenteMax;
    const int onglet = 0;
    auto page1 = [&](const std::string& fragment) {
        return plateforme::clePage(&onglet, "https://site.fr/page#" + fragment);
    };
    for (size_t i = 0; i < max + 3; ++i)
        m.moteur().analyserImagePage(jpeg, page1(std::to_string(i % 20)), principale,
                                     [&, i](std::optional<VerdictADA> v) {
                                         ordre.push_back(v ? "p1-" + std::to_string(i) : "p1-refusee");
                                     });
    m.moteur().analyserImagePage(jpeg, plateforme::clePage(&onglet, "https://site.fr/autre"),
                                 principale,
                                 [&](std::optional<VerdictADA> v) { ordre.push_back(v ? "p2" : "p2-refusee"); });
    m.moteur().analyserEcran(uni(900, 600, 1, 1, 1), false, principale,
                             [&](MoteurADA::ResultatEcran) { ordre.push_back("ecran"); });
    m.moteur().lireEtat(principale, [&](MoteurADA::Etat) { ordre.push_back("etat"); });
    // The three images over the bound are answered while the engine is still busy.
    ASSERT_TRUE(attendre(*principale, [&] { return ordre.size() == 3; }));
    EXPECT_EQ(ordre, std::vector<std::string>(3, "p1-refusee"));
    retenue.liberer();
    ASSERT_TRUE(attendre(*principale, [&] { return ordre.size() == max + 6; }));
    EXPECT_EQ(ordre[3], "ecran");
    EXPECT_EQ(ordre[4], "etat");
    for (size_t i = 0; i < max; ++i) EXPECT_EQ(ordre[5 + i], "p1-" + std::to_string(i));
    EXPECT_EQ(ordre.back(), "p2");
    // Once they ran, the page may queue as many again.
    std::optional<std::optional<VerdictADA>> apres;
    m.moteur().analyserImagePage(jpeg, page1(""), principale,
                                 [&](std::optional<VerdictADA> v) { apres = v; });
    ASSERT_TRUE(attendre(*principale, [&] { return apres.has_value(); }));
    EXPECT_EQ(*apres, VerdictADA::sur);
}

// The encoded bytes a page has waiting are bounded too: an image that would take the page over the bound
// gets no verdict at once, whatever the count, and the bytes are the page's again once its images ran.
TEST(MoteurADA, OctetsDesImagesDePageBornes) {
    Moteur m(sansRisque);
    m.charger();
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    MoteurOccupe retenue(m.moteur());
    const auto jpeg = plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80);
    // The same image followed by padding up to `taille` bytes (decoders stop at the image's end).
    auto remplie = [&](size_t taille) {
        auto o = jpeg;
        o.resize(taille, 0);
        return o;
    };
    const size_t borne = MoteurADA::octetsPageEnAttenteMax;
    struct Cas {
        std::string nom;
        uintptr_t page;
        size_t taille;
        bool admise;
    };
    const std::vector<Cas> cas = {
        {"moitie", 1, borne / 2, true},
        {"jusqua-la-borne", 1, borne - borne / 2, true},  // exactly at the bound: still in
        {"un-de-trop", 1, jpeg.size(), false},            // two images only, but over the bytes
        {"seule-trop-grosse", 2, borne + 1, false},
        {"autre-page", 3, jpeg.size(), true},
    };
    std::map<std::string, std::optional<VerdictADA>> recus;
    for (const auto& c : cas)
        m.moteur().analyserImagePage(remplie(c.taille), c.page, principale,
                                     [&recus, nom = c.nom](std::optional<VerdictADA> v) { recus[nom] = v; });
    // The refused ones are answered while the engine is still busy.
    ASSERT_TRUE(attendre(*principale, [&] { return recus.size() == 2; }));
    for (const auto& c : cas) {
        if (c.admise) {
            EXPECT_FALSE(recus.count(c.nom)) << c.nom;
        } else {
            ASSERT_TRUE(recus.count(c.nom)) << c.nom;
            EXPECT_EQ(recus[c.nom], std::nullopt) << c.nom;
        }
    }
    retenue.liberer();
    ASSERT_TRUE(attendre(*principale, [&] { return recus.size() == cas.size(); }));
    for (const auto& c : cas)
        EXPECT_EQ(recus[c.nom], c.admise ? std::optional(VerdictADA::sur) : std::nullopt) << c.nom;
    // Once they ran, the page's bytes are free again.
    std::optional<std::optional<VerdictADA>> apres;
    m.moteur().analyserImagePage(remplie(borne / 2), 1, principale,
                                 [&](std::optional<VerdictADA> v) { apres = v; });
    ASSERT_TRUE(attendre(*principale, [&] { return apres.has_value(); }));
    EXPECT_EQ(*apres, VerdictADA::sur);
}

// 32 frames of 200 x 200, two greys one after the other: each frame unlike the one before everywhere, so each is
// judged whole, up to the bound.
std::vector<uint8_t> grisAlternes() {
    return plateforme::encoderGIFAnime(trames(200, 32, [](int i, Bitmap& b) {
        const uint8_t g = static_cast<uint8_t>(i % 2 ? 100 : 140);
        plateforme::remplir(b, g, g, g, 255);
    }), 20);
}

// An animation's first operation judges its first frame only; its further judgements wait behind the page images
// queued meanwhile, and its answer comes with its last operation: a hostile animation delays the other pictures
// of its page no more than one picture does.
TEST(MoteurADA, AnimationApresLesAutresImagesDeSaPage) {
    Moteur m(cles);
    m.charger();
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    const auto hostile = grisAlternes();
    // The other picture, told by its red (the first value of the gore input).
    const auto autre = plateforme::encoderJPEG(uni(64, 64, 7, 7, 7), 95);
    std::vector<float> rouges;
    m.moteur().observateurExecutions = [&](M modele, std::span<const uint8_t> o) {
        if (modele == M::gore) rouges.push_back(*reinterpret_cast<const float*>(o.data()));
    };
    std::vector<std::string> ordre;
    std::optional<MoteurADA::ImageJugee> animation;
    {
        MoteurOccupe retenue(m.moteur());
        m.moteur().jugerImagePage(hostile, 1, principale, [&](std::optional<MoteurADA::ImageJugee> j) {
            ordre.push_back("animation");
            animation = std::move(j);
        });
        m.moteur().analyserImagePage(autre, 1, principale, [&](std::optional<VerdictADA> v) {
            EXPECT_EQ(v, VerdictADA::sur);
            ordre.push_back("autre");
        });
    }
    ASSERT_TRUE(attendre(*principale, [&] { return ordre.size() == 2; }));
    EXPECT_EQ(ordre, (std::vector<std::string>{"autre", "animation"}));
    // The animation's first frame, the other picture, then the rest of the animation up to the bound.
    ASSERT_EQ(rouges.size(), MoteurADA::jugementsMaxImage + 1);
    EXPECT_NEAR(rouges[1], 7, 3);
    for (size_t i = 0; i < rouges.size(); ++i) EXPECT_TRUE(i == 1 || rouges[i] > 50) << i;
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->remplacement, plateforme::premiereTrame(hostile));
    // Its operations over, the animation no longer counts for its page: a full page's worth is admitted.
    MoteurOccupe retenue(m.moteur());
    size_t recues = 0, refusees = 0;
    for (size_t i = 0; i < MoteurADA::imagesPageEnAttenteMax; ++i)
        m.moteur().analyserImagePage(autre, 1, principale, [&](std::optional<VerdictADA> v) {
            ++recues;
            refusees += !v;
        });
    retenue.liberer();
    ASSERT_TRUE(attendre(*principale, [&] { return recues == MoteurADA::imagesPageEnAttenteMax; }));
    EXPECT_EQ(refusees, 0u);
}

// After its first operation, an animation makes at most one judgement an operation: a picture its page queues while
// the animation is judged waits behind one of its judgements, never behind all those left. Each of the animation's
// judgements has the page queue one more picture. The animations: frames that differ from the last everywhere, each
// judged whole; and a figure at a new place on a still background at each frame, its regions judged four to a sheet.
TEST(MoteurADA, UnJugementDAnimationParOperation) {
    Moteur m(cles);
    m.charger();
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    const auto partout = grisAlternes();
    // A background where no two places look alike, red 100 or more; the frame's figure a third of it wide.
    Bitmap fond(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) peindre(fond, x, y, x + 1, y + 1, static_cast<uint8_t>(100 + x), static_cast<uint8_t>(100 + y), 100);
    std::vector<Bitmap> figures{fond};
    for (int i = 0; i < 40; ++i) {
        figures.push_back(fond);
        const int x = 4 + i % 8 * 7, y = 4 + i / 8 * 10;
        peindre(figures.back(), x, y, x + 31, y + 31, 255, 255, 255);
    }
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
    };
    const Cas cas[] = {{"trames jugees entieres", partout}, {"planches de regions", plateforme::encoderAPNG(figures, 20)}};
    // The other pictures, told by their red (the first value of the gore input); each one's bytes padded apart (the
    // same bytes would be answered from memory, unjudged).
    const auto autre = plateforme::encoderJPEG(uni(64, 64, 7, 7, 7), 95);
    std::string runs;  // the gore runs in order: 'A' the animation's, 'o' another picture's
    size_t recues = 0, ajoutees = 0;
    m.moteur().observateurExecutions = [&](M modele, std::span<const uint8_t> o) {
        if (modele != M::gore) return;
        const bool deLAnimation = *reinterpret_cast<const float*>(o.data()) > 50;
        runs += deLAnimation ? 'A' : 'o';
        if (!deLAnimation) return;
        auto octets = autre;
        octets.resize(autre.size() + ++ajoutees, 0);
        m.moteur().analyserImagePage(std::move(octets), 1, principale, [&](std::optional<VerdictADA> v) {
            EXPECT_EQ(v, VerdictADA::sur);
            ++recues;
        });
    };
    std::string attendu;
    for (size_t i = 0; i < MoteurADA::jugementsMaxImage; ++i) attendu += "Ao";
    for (const auto& c : cas) {
        runs.clear();
        recues = 0;
        std::optional<std::optional<MoteurADA::ImageJugee>> animation;
        m.moteur().jugerImagePage(c.octets, 1, principale,
                                  [&](std::optional<MoteurADA::ImageJugee> j) { animation.emplace(std::move(j)); });
        ASSERT_TRUE(attendre(*principale, [&] { return animation && recues == MoteurADA::jugementsMaxImage; })) << c.nom;
        EXPECT_EQ(runs, attendu) << c.nom;
        ASSERT_TRUE(*animation) << c.nom;
        EXPECT_EQ((*animation)->remplacement, plateforme::premiereTrame(c.octets)) << c.nom;
    }
}

// Between its operations an animation weighs, for its page's bytes, what its judging keeps: a page whose images
// waiting already take nearly all of its bytes gets its animation as the still of the first frame, judged.
TEST(MoteurADA, AnimationPeseSurLesOctetsDeSaPage) {
    Moteur m(cles);
    m.charger();
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    const auto animation = plateforme::encoderGIFAnime({uni(64, 64, 128, 128, 128), uni(64, 64, 0, 255, 0)}, 100);
    auto remplie = plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80);
    remplie.resize(MoteurADA::octetsPageEnAttenteMax - animation.size() - 1000, 0);
    std::optional<MoteurADA::ImageJugee> jugee;
    size_t recues = 0;
    {
        MoteurOccupe retenue(m.moteur());
        m.moteur().jugerImagePage(animation, 1, principale, [&](std::optional<MoteurADA::ImageJugee> j) {
            jugee = std::move(j);
            ++recues;
        });
        m.moteur().analyserImagePage(std::move(remplie), 1, principale, [&](std::optional<VerdictADA> v) {
            EXPECT_EQ(v, VerdictADA::sur);
            ++recues;
        });
    }
    ASSERT_TRUE(attendre(*principale, [&] { return recues == 2; }));
    ASSERT_TRUE(jugee);
    EXPECT_EQ(jugee->verdict, VerdictADA::sur);
    EXPECT_EQ(jugee->remplacement, plateforme::premiereTrame(animation));
}

// An environment whose sessions' first run waits until the test lets it go.
class EnvironnementRetenu : public plateforme::EnvironnementInference {
public:
    struct Verrou {
        std::mutex m;
        std::condition_variable cv;
        bool commence = false, libre = false;
    };
    explicit EnvironnementRetenu(std::shared_ptr<Verrou> v) : v_(std::move(v)), reel_(plateforme::creerEnvironnementInference()) {}
    std::unique_ptr<plateforme::OptionsInference> options(bool acceleration, int fils) override {
        return reel_->options(acceleration, fils);
    }
    std::unique_ptr<plateforme::SessionInference> ouvrir(const std::string& chemin,
                                                         const plateforme::OptionsInference& o) override {
        struct Session : plateforme::SessionInference {
            std::unique_ptr<plateforme::SessionInference> reelle;
            std::shared_ptr<Verrou> v;
            const std::vector<std::string>& nomsEntrees() const override { return reelle->nomsEntrees(); }
            const std::vector<std::string>& nomsSorties() const override { return reelle->nomsSorties(); }
            std::unique_ptr<plateforme::SortiesInference> executer(const std::string& e, std::span<uint8_t> octets,
                                                                   plateforme::TypeTenseur t, std::span<const int64_t> f,
                                                                   const std::vector<std::string>& s) override {
                std::unique_lock<std::mutex> l(v->m);
                v->commence = true;
                v->cv.notify_all();
                v->cv.wait(l, [&] { return v->libre; });
                l.unlock();
                return reelle->executer(e, octets, t, f, s);
            }
        };
        auto session = std::make_unique<Session>();
        session->reelle = reel_->ouvrir(chemin, o);
        session->v = v_;
        return session;
    }

private:
    std::shared_ptr<Verrou> v_;
    std::unique_ptr<plateforme::EnvironnementInference> reel_;
};

// The engine goes while an analysis runs and others wait behind it: the running one ends normally (it still
// uses the engine's queue), the waiting ones are skipped and no result is posted after the engine has gone.
TEST(MoteurADA, DestructionPendantUneAnalyse) {
    auto verrou = std::make_shared<EnvironnementRetenu::Verrou>();
    MoteurADA::Options o;
    o.creerEnvironnement = [verrou] { return std::make_unique<EnvironnementRetenu>(verrou); };
    auto m = std::make_unique<Moteur>(sansRisque, o);
    m->charger();
    auto principale = std::make_shared<plateforme::FileManuelle>("principale");
    std::atomic<int> resultats{0};
    const auto jpeg = plateforme::encoderJPEG(uni(64, 64, 90, 90, 90), 80);
    for (int i = 0; i < 3; ++i)
        m->moteur().analyser(jpeg, false, principale, [&](std::optional<VerdictADA>) { ++resultats; });
    {
        std::unique_lock<std::mutex> l(verrou->m);
        ASSERT_TRUE(verrou->cv.wait_for(l, std::chrono::seconds(20), [&] { return verrou->commence; }));
    }
    std::thread liberer([verrou] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> l(verrou->m);
        verrou->libre = true;
        verrou->cv.notify_all();
    });
    m.reset();
    liberer.join();
    principale->executerPret();
    EXPECT_LE(resultats.load(), 1);
}

// The process exits while the shared engine runs an operation: the exit waits for it to end (its thread must
// not run on through the destruction of the libraries' static objects).
TEST(MoteurADA, LaSortieAttendLOperationDuMoteurPartage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto& moteur = MoteurADA::partage();
            std::promise<void> commence;
            std::thread([&moteur, &commence] {
                moteur.surFileEnAttente([&commence] {
                    commence.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    std::fprintf(stderr, "operation finie\n");
                });
            }).detach();
            commence.get_future().wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "operation finie");
}

TEST(MoteurADA, DossierDuProduit) {
    tests::RacineTemporaire racine;
    racine.installer();
    EXPECT_EQ(MoteurADA::dossierModelesProduit(),
              racine.sous("/Library/Application Support/Sentrelle/Sentrelle.app/Contents/Resources"));
}

}  // namespace
}  // namespace sentrelle::ada
