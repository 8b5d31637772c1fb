// The screen analysis pass: gates, capture, fingerprints and the choice of what the engine looks at.
#include "ada/Analyseur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "socle/Journal.hpp"
#include "plateforme/base/Horloge.hpp"

namespace sentrelle::ada {

namespace {

constexpr double periode = 0.1;
constexpr double intervalleComplet = 3;
constexpr double graceSansAutorisation = 30;
constexpr double essaiSansAutorisation = 15;
constexpr int64_t echecsTolere = 4;
constexpr double largeurMax = 1440;
constexpr double marge = 0.03;
constexpr int64_t coteMin = 48;
constexpr int ecartGris = 10;

class MoteurEcranADA : public MoteurEcran {
public:
    MoteurEcranADA(MoteurADA& m, std::shared_ptr<plateforme::FileSerie> f) : m_(m), f_(std::move(f)) {}
    void charger() override { m_.charger(nullptr, nullptr); }
    void appliquerReglage(const std::string& niveau, double sensibilite) override {
        m_.appliquerReglage(niveau, sensibilite, nullptr, nullptr);
    }
    void analyserEcran(plateforme::Bitmap image, bool complet, std::function<void(MoteurADA::ResultatEcran)> fin) override {
        m_.analyserEcran(std::move(image), complet, f_, std::move(fin));
    }

private:
    MoteurADA& m_;
    std::shared_ptr<plateforme::FileSerie> f_;
};

// The rectangle of whole pixels that holds the zone scaled to W x H, clipped to the image.
plateforme::RectangleEntier pixelsDe(const Zone& z, int W, int H) {
    auto r = plateforme::rectangleIntegral({z.x * W, z.y * H, z.largeur * W, z.hauteur * H});
    const int64_t x0 = std::clamp<int64_t>(r.x, 0, W), y0 = std::clamp<int64_t>(r.y, 0, H);
    const int64_t x1 = std::clamp<int64_t>(r.x + r.largeur, 0, W), y1 = std::clamp<int64_t>(r.y + r.hauteur, 0, H);
    return {x0, y0, std::max<int64_t>(0, x1 - x0), std::max<int64_t>(0, y1 - y0)};
}

}  // namespace

std::shared_ptr<MoteurEcran> moteurEcran(MoteurADA& moteur, std::shared_ptr<plateforme::FileSerie> filePrincipale) {
    return std::make_shared<MoteurEcranADA>(moteur, std::move(filePrincipale));
}

Empreinte empreinte(const plateforme::Bitmap& capture) {
    Empreinte e{};
    plateforme::dessinerGris(capture, 32, 32, e.data());
    return e;
}

std::optional<Zone> zoneChangee(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != 1024 || b.size() != 1024) return Zone{0, 0, 1, 1};
    int c0 = 32, c1 = -1, r0 = 32, r1 = -1;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const size_t i = static_cast<size_t>(r * 32 + c);
            if (std::abs(int{a[i]} - int{b[i]}) <= ecartGris) continue;
            c0 = std::min(c0, c);
            c1 = std::max(c1, c);
            r0 = std::min(r0, r);
            r1 = std::max(r1, r);
        }
    if (c1 < 0) return std::nullopt;
    return Zone{c0 / 32.0, r0 / 32.0, (c1 - c0 + 1) / 32.0, (r1 - r0 + 1) / 32.0};
}

struct Analyseur::Passe {
    std::vector<plateforme::EcranCapturable> ecrans;
    size_t suivant = 0;
};

Analyseur::Analyseur(SystemeAnalyse systeme)
    : s_(std::move(systeme)), voile_(std::make_shared<Voile>(s_.application)), vivant_(std::make_shared<Analyseur*>(this)) {}

Analyseur::~Analyseur() {
    *vivant_ = nullptr;
    minuteur_.reset();
}

void Analyseur::demarrer() {
    if (minuteur_) return;
    std::weak_ptr<Analyseur*> vivant = vivant_;
    minuteur_ = s_.file->repeter(periode, periode, [vivant] {
        if (auto v = vivant.lock(); v && *v) (*v)->analyser();
    });
}

bool Analyseur::messageEnCours() const {
    return etat.messageJusqua && *etat.messageJusqua > plateforme::maintenant();
}

void Analyseur::analyser() {
    auto& e = etat;
    if (!(e.actif && e.filtre.nsfwDetectionEnabled)) {
        voile_->retirerTout();
        return;
    }
    double maintenant = plateforme::maintenant();
    if (!(e.pauseJusqua.value_or(-1e300) <= maintenant)) {
        voile_->retirerTout();
        return;
    }
    if (e.enCours) return;
    if (e.messageJusqua) {
        if (*e.messageJusqua > maintenant) return;
        e.messageJusqua.reset();
        voile_->retirerTout();
        e.zoneVoile.clear();
        e.empreintes.clear();
    }
    if (!s_.application->permissionEcran().preflight()) {
        const bool recente = e.derniereCaptureReussie && maintenant - *e.derniereCaptureReussie < graceSansAutorisation;
        if (!recente) {
            if (!(maintenant - e.dernierEssaiSansAutorisation > essaiSansAutorisation)) return;
            e.dernierEssaiSansAutorisation = maintenant;
        }
    }
    e.enCours = true;
    if (!e.modelesCharges) {
        s_.moteur->charger();
        e.modelesCharges = true;
    }
    s_.moteur->appliquerReglage(e.filtre.nsfwLevel, e.filtre.nsfwExplicitThreshold);
    auto contenu = s_.capture->contenuPartageable();
    if (contenu.erreur) {
        noterEchecCapture(*contenu.erreur);
        e.enCours = false;
        return;
    }
    auto passe = std::make_shared<Passe>();
    passe->ecrans = std::move(contenu.ecrans);
    continuer(passe);
}

void Analyseur::continuer(const std::shared_ptr<Passe>& passe) {
    while (passe->suivant < passe->ecrans.size()) {
        // Once the content is closed, the other displays wait for the message to end.
        if (messageEnCours()) break;
        const auto d = passe->ecrans[passe->suivant++];
        const double base = d.largeur < 2 ? 1 : d.largeur;
        const double echelle = std::min(1.0, largeurMax / base);
        const double lw = std::trunc(d.largeur * echelle), lh = std::trunc(d.hauteur * echelle);
        const int w = std::isfinite(lw) && lw > 0 && lw < 1e6 ? static_cast<int>(lw) : 0;
        const int h = std::isfinite(lh) && lh > 0 && lh < 1e6 ? static_cast<int>(lh) : 0;
        auto capture = s_.capture->capturer(d.numero, w, h);
        if (!capture.image) {
            noterEchecCapture(capture.erreur);
            continue;
        }
        if (traiterCapture(passe, d.numero, *capture.image)) return;
    }
    etat.enCours = false;
}

void Analyseur::demanderVerdict(const std::shared_ptr<Passe>& passe, plateforme::Bitmap image, bool complet,
                                std::function<void(const MoteurADA::ResultatEcran&)> suite) {
    std::weak_ptr<Analyseur*> vivant = vivant_;
    s_.moteur->analyserEcran(std::move(image), complet, [vivant, passe, suite = std::move(suite)](MoteurADA::ResultatEcran r) {
        auto v = vivant.lock();
        if (!v || !*v) return;
        Analyseur& a = **v;
        ++a.etat.analyses;
        // A failed analysis judged nothing: the veils stay as they are.
        if (!r.echec) suite(r);
        a.continuer(passe);
    });
}

bool Analyseur::traiterCapture(const std::shared_ptr<Passe>& passe, uint32_t ecran, const plateforme::Bitmap& capture) {
    auto& e = etat;
    const double maintenant = plateforme::maintenant();
    e.echecsCapture = 0;
    e.captureOk = true;
    e.derniereCaptureReussie = maintenant;
    const int W = capture.largeur(), H = capture.hauteur();
    const Empreinte nouvelle = empreinte(capture);
    std::optional<Zone> changee;
    auto ancienne = e.empreintes.find(ecran);
    const bool nouveau = ancienne == e.empreintes.end();
    if (!nouveau) changee = zoneChangee(ancienne->second, nouvelle);
    e.empreintes[ecran] = nouvelle;

    auto complet = e.dernierComplet.find(ecran);
    if (nouveau || complet == e.dernierComplet.end() || maintenant - complet->second > intervalleComplet) {
        e.dernierComplet[ecran] = maintenant;
        demanderVerdict(passe, capture, true, [this, ecran](const MoteurADA::ResultatEcran& r) {
            traiterVerdict(r.verdict, ecran, true, r.zone);
        });
        return true;
    }
    if (!changee) {
        auto voilee = e.zoneVoile.find(ecran);
        if (voilee == e.zoneVoile.end()) return false;
        auto rect = pixelsDe(voilee->second, W, H);
        auto morceau = rect.largeur > 0 && rect.hauteur > 0 ? capture.rogner(rect) : std::nullopt;
        if (!morceau) return false;
        demanderVerdict(passe, std::move(*morceau), true, [this, ecran](const MoteurADA::ResultatEcran& r) {
            if (r.verdict != VerdictADA::sur || messageEnCours()) return;
            voile_->retirer(ecran);
            etat.zoneVoile.erase(ecran);
        });
        return true;
    }
    const Zone g{changee->x - marge, changee->y - marge, changee->largeur + 2 * marge, changee->hauteur + 2 * marge};
    const auto rect = pixelsDe(g, W, H);
    if (rect.largeur < coteMin || rect.hauteur < coteMin) return false;
    auto morceau = capture.rogner(rect);
    if (!morceau) return false;
    ++e.compteurZoom;
    const bool completZoom = e.compteurZoom % 3 == 0;
    demanderVerdict(passe, std::move(*morceau), completZoom, [this, ecran, rect, W, H](const MoteurADA::ResultatEcran& r) {
        const double cw = static_cast<double>(rect.largeur), ch = static_cast<double>(rect.hauteur);
        const Zone z{(r.zone.x * cw + static_cast<double>(rect.x)) / W, (r.zone.y * ch + static_cast<double>(rect.y)) / H,
                     r.zone.largeur * cw / W, r.zone.hauteur * ch / H};
        traiterVerdict(r.verdict, ecran, false, z);
    });
    return true;
}

void Analyseur::noterEchecCapture(const std::string& erreur) {
    ++etat.echecsCapture;
    if (etat.echecsCapture > echecsTolere) etat.captureOk = false;
    agent::journalSystemeErreur("capture : " + erreur);
}

}  // namespace sentrelle::ada
