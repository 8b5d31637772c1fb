#include "ada/MoteurADA.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <set>
#include <thread>

#include "socle/Journal.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::ada {

using plateforme::Bitmap;
using plateforme::TypeTenseur;

// ---------------- VerdictADA ----------------

std::string_view texteVerdict(VerdictADA v) {
    switch (v) {
        case VerdictADA::sur: return "ok";
        case VerdictADA::douteux: return "douteux";
        case VerdictADA::bloque: return "bloque";
    }
    return "ok";
}

std::optional<VerdictADA> verdictDepuisTexte(std::string_view t) {
    if (t == "ok") return VerdictADA::sur;
    if (t == "douteux") return VerdictADA::douteux;
    if (t == "bloque") return VerdictADA::bloque;
    return std::nullopt;
}

namespace {

constexpr int coteVignette = 640;
constexpr size_t tailleMaxCache = 500;
constexpr int64_t formeGore[] = {1, 3, 224, 224};
constexpr int64_t formeHumain[] = {1, 300, 300, 3};
constexpr int64_t formeYahoo[] = {1, 224, 224, 3};
constexpr int64_t formeNudenet[] = {1, 3, 320, 320};

std::string format(const char* f, auto... a) {
    char tampon[512];
    int n = std::snprintf(tampon, sizeof tampon, f, a...);
    return std::string(tampon, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof tampon - 1));
}

void log(const std::string& texte) { agent::journalSysteme(texte); }
void logErreur(const std::string& texte) { agent::journalSystemeErreur(texte); }

const char* booleen(bool b) { return b ? "true" : "false"; }

std::string texteSensibilite(double s) {
    if (s == 0) s = 0;  // -0 and 0 are one sensitivity: one key
    char t[64];
    auto r = std::to_chars(t, t + sizeof t, s);
    return std::string(t, r.ptr);
}

// The rectangle `r` of an image as a zone of it.
Zone zoneDe(const plateforme::RectangleEntier& r, int w, int h) {
    return {static_cast<double>(r.x) / w, static_cast<double>(r.y) / h, static_cast<double>(r.largeur) / w,
            static_cast<double>(r.hauteur) / h};
}

}  // namespace

// ---------------- construction, shared instance ----------------

MoteurADA::MoteurADA(std::string dossierModeles) : MoteurADA(std::move(dossierModeles), Options{}) {}

MoteurADA::MoteurADA(std::string dossierModeles, Options options)
    : dossier_(std::move(dossierModeles)), options_(std::move(options)),
      file_(plateforme::creerFileSerie("com.sentrelle.ada")) {}

MoteurADA::~MoteurADA() {
    // The running operation still uses the engine and its queue: it ends before the queue goes, and the
    // operations queued behind it are skipped.
    arreter();
    file_.reset();
}

void MoteurADA::arreter() {
    arret_ = true;
    file_->sync([] {});
}

namespace {

// The thread that runs static initialisation: the main thread, whose exit ends the process.
const std::thread::id filPrincipal = std::this_thread::get_id();

// The shared engine is never destroyed, but its thread would go on running through the process's exit,
// inside libraries whose static objects are being destroyed under it (ONNX Runtime makes its own on first
// use, from the engine's thread, so they go before any exit handler set up earlier). The objects of the
// thread that exits are destroyed before every static object: this guard, on the main thread, waits there
// for the running operation and stops the engine, so nothing of it runs once static destruction begins.
struct GardeSortie {
    MoteurADA* moteur = nullptr;
    ~GardeSortie() {
        if (moteur) moteur->arreter();
    }
};
thread_local GardeSortie gardeSortie;

}  // namespace

MoteurADA& MoteurADA::partage() {
    static MoteurADA* moteur = new MoteurADA(dossierModelesProduit());
    if (std::this_thread::get_id() == filPrincipal) gardeSortie.moteur = moteur;
    return *moteur;
}

std::string MoteurADA::dossierModelesProduit() {
    return plateforme::cheminSysteme("/Library/Application Support/Sentrelle/Sentrelle.app/Contents/Resources");
}

// ---------------- asynchronous API ----------------

template <typename R>
std::function<void()> MoteurADA::travail(FileRetour retour, std::function<void(R)> fin, std::function<R()> operation,
                                         R secours) {
    return [this, retour = std::move(retour), fin = std::move(fin), operation = std::move(operation),
            secours = std::move(secours)]() mutable {
        R resultat = std::move(secours);
        try {
            resultat = operation();
        } catch (const std::exception& e) {
            log(std::string("ADA : erreur : ") + e.what());
        }
        if (retour && fin) retour->async([fin = std::move(fin), r = std::move(resultat)]() mutable { fin(std::move(r)); });
    };
}

template <typename R>
void MoteurADA::poster(FileRetour retour, std::function<void(R)> fin, std::function<R()> operation, R secours) {
    auto t = travail<R>(std::move(retour), std::move(fin), std::move(operation), std::move(secours));
    {
        std::lock_guard<std::mutex> g(attente_);
        autres_.push_back(std::move(t));
    }
    file_->async([this] { executerSuivant(); });
}

void MoteurADA::executerSuivant() {
    if (arret_) return;
    std::function<void()> t;
    {
        std::lock_guard<std::mutex> g(attente_);
        if (!autres_.empty()) {
            t = std::move(autres_.front());
            autres_.pop_front();
        } else if (!imagesPage_.empty()) {
            auto& suivante = imagesPage_.front();
            t = std::move(suivante.travail);
            auto& a = attenteParPage_[suivante.page];
            a.octets -= suivante.octets;
            if (--a.images == 0) attenteParPage_.erase(suivante.page);
            imagesPage_.pop_front();
        }
    }
    if (t) t();
}

void MoteurADA::analyserImagePage(std::vector<uint8_t> octets, uintptr_t page, FileRetour retour,
                                  std::function<void(std::optional<VerdictADA>)> fin) {
    std::function<void(std::optional<ImageJugee>)> f;
    if (fin)
        f = [fin = std::move(fin)](std::optional<ImageJugee> j) {
            fin(j ? std::optional<VerdictADA>(j->verdict) : std::nullopt);
        };
    jugerImagePage(std::move(octets), page, std::move(retour), std::move(f));
}

void MoteurADA::jugerImagePage(std::vector<uint8_t> octets, uintptr_t page, FileRetour retour,
                               std::function<void(std::optional<ImageJugee>)> fin) {
    const size_t taille = octets.size();
    auto premiere = [this, page, octets = std::move(octets), retour, fin]() mutable {
        std::shared_ptr<Animation> suite;
        std::optional<ImageJugee> r;
        try {
            r = commencerImage(octets, &octets, suite);
        } catch (const std::exception& e) {
            log(std::string("ADA : erreur : ") + e.what());
            r.reset();
            suite.reset();
        }
        if (suite) return poursuivreImagePage(page, std::move(suite), std::move(retour), std::move(fin));
        if (retour && fin) retour->async([fin = std::move(fin), r = std::move(r)]() mutable { fin(std::move(r)); });
    };
    if (enfilerImagePage(page, taille, std::move(premiere), false)) return;
    // Too many images or bytes of this page waiting: this one gets no verdict.
    if (retour && fin) retour->async([fin = std::move(fin)] { fin(std::nullopt); });
}

bool MoteurADA::enfilerImagePage(uintptr_t page, size_t octets, std::function<void()> travail, bool suite) {
    {
        std::lock_guard<std::mutex> g(attente_);
        auto& compte = attenteParPage_[page];
        if ((!suite && compte.images >= imagesPageEnAttenteMax) || octets > octetsPageEnAttenteMax - compte.octets) {
            if (compte.images == 0) attenteParPage_.erase(page);
            return false;
        }
        ++compte.images;
        compte.octets += octets;
        imagesPage_.push_back({page, octets, std::move(travail)});
    }
    file_->async([this] { executerSuivant(); });
    return true;
}

void MoteurADA::charger(FileRetour retour, std::function<void(Etat)> fin) {
    poster<Etat>(std::move(retour), std::move(fin), [this] { charger(); return etat(); }, Etat{});
}

void MoteurADA::appliquerReglage(std::string niveau, double sensibilite, FileRetour retour, std::function<void()> fin) {
    std::function<void(bool)> f;
    if (fin) f = [fin = std::move(fin)](bool) { fin(); };
    poster<bool>(std::move(retour), std::move(f),
                 [this, niveau = std::move(niveau), sensibilite] { appliquerReglage(niveau, sensibilite); return true; },
                 false);
}

void MoteurADA::analyser(std::vector<uint8_t> octets, bool memoriser, FileRetour retour,
                         std::function<void(std::optional<VerdictADA>)> fin) {
    poster<std::optional<VerdictADA>>(
        std::move(retour), std::move(fin),
        [this, octets = std::move(octets), memoriser] { return analyser(std::span<const uint8_t>(octets), memoriser); },
        std::nullopt);
}

void MoteurADA::analyserEcran(Bitmap image, bool complet, FileRetour retour, std::function<void(ResultatEcran)> fin) {
    poster<ResultatEcran>(std::move(retour), std::move(fin),
                          [this, image = std::move(image), complet] { return analyserEcran(image, complet); },
                          ResultatEcran{VerdictADA::sur, Zone{}, true});
}

void MoteurADA::analyserMorceaux(Bitmap image, FileRetour retour, std::function<void(VerdictADA)> fin) {
    poster<VerdictADA>(std::move(retour), std::move(fin),
                       [this, image = std::move(image)] { return analyserMorceaux(image); }, VerdictADA::sur);
}

void MoteurADA::lireEtat(FileRetour retour, std::function<void(Etat)> fin) {
    poster<Etat>(std::move(retour), std::move(fin), [this] { return etat(); }, Etat{});
}

void MoteurADA::surFileEnAttente(const std::function<void()>& bloc) { file_->sync(bloc); }

void MoteurADA::verifierFile() const {
    if (!file_->estCourante()) throw std::logic_error("MoteurADA : opération hors de la file du moteur");
}

// ---------------- loading ----------------

MoteurADA::Session& MoteurADA::session(Modele m) {
    switch (m) {
        case Modele::nudenet: return nudenet;
        case Modele::yahoo: return yahoo;
        case Modele::gore: return gore;
        case Modele::humain: return humain;
    }
    return nudenet;
}

const MoteurADA::Session& MoteurADA::session(Modele m) const { return const_cast<MoteurADA*>(this)->session(m); }

MoteurADA::Etat MoteurADA::etat() const {
    verifierFile();
    return {nudenet.session != nullptr, yahoo.session != nullptr, gore.session != nullptr, humain.session != nullptr};
}

size_t MoteurADA::executions(Modele m) const {
    verifierFile();
    return session(m).executions;
}

int MoteurADA::nombreFils(int processeurs) { return std::min(8, std::max(2, processeurs - 2)); }

void MoteurADA::charger() {
    verifierFile();
    if (env) return;
    try {
        env = options_.creerEnvironnement ? options_.creerEnvironnement() : plateforme::creerEnvironnementInference();
        if (!env) throw plateforme::ErreurInference("environnement absent");
    } catch (const std::exception& e) {
        env.reset();
        logErreur(std::string("ADA : environnement ONNX : ") + e.what());
        return;
    }
    nudenet.session = ouvrirSession("320n");
    yahoo.session = ouvrirSession("open_nsfw");
    gore.session = ouvrirSession("gore_classifier");
    humain.session = ouvrirSession("ssd_mobilenet");
    log(format("ADA prête : nudenet=%s yahoo=%s gore=%s humain=%s", booleen(nudenet.session != nullptr),
               booleen(yahoo.session != nullptr), booleen(gore.session != nullptr), booleen(humain.session != nullptr)));
    pret_.store(etat().pret());
}

std::unique_ptr<plateforme::OptionsInference> MoteurADA::options(bool coreML, int fils) {
    verifierFile();
    if (!env) throw plateforme::ErreurInference("environnement absent");
    return env->options(coreML, fils);
}

std::unique_ptr<plateforme::SessionInference> MoteurADA::ouvrirSession(const std::string& nom) {
    verifierFile();
    const std::string chemin = dossier_ + "/" + nom + ".onnx";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(chemin, ec)) {
        logErreur("ADA : modèle " + nom + ".onnx absent de l'app");
        return nullptr;
    }
    const int fils = nombreFils(options_.processeurs > 0 ? options_.processeurs : plateforme::processeursActifs());
    try {
        auto o = options(true, fils);
        return env->ouvrir(chemin, *o);
    } catch (const std::exception&) {
        log("ADA : " + nom + " sans CoreML (processeur seul)");
    }
    try {
        auto o = options(false, fils);
        return env->ouvrir(chemin, *o);
    } catch (const std::exception& e) {
        logErreur("ADA : " + nom + " : " + e.what());
        return nullptr;
    }
}

// ---------------- settings ----------------

void MoteurADA::appliquerReglage(const std::string& niveau, double sensibilite) {
    verifierFile();
    std::string cle = niveau + "/" + texteSensibilite(sensibilite);
    if (cle == reglage) return;
    reglage = std::move(cle);
    cache.clear();
    struct Ligne {
        float yb, ya, nb, na, sb, sa;
        bool strict;
    };
    Ligne l{0.75f, 0.60f, 0.65f, 0.50f, 0.45f, 0.45f, false};
    if (niveau == "strict") l = {0.55f, 0.40f, 0.45f, 0.35f, 0.35f, 0.30f, true};
    else if (niveau == "low") l = {0.85f, 0.75f, 0.80f, 0.70f, 0.70f, 0.65f, false};
    yahooBlocage = l.yb;
    yahooAlerte = l.ya;
    nudenetBlocage = l.nb;
    nudenetAlerte = l.na;
    suggestifBlocage = l.sb;
    suggestifAlerte = l.sa;
    strict = l.strict;
    // Both bounds compared in single precision: (float)0.05 lies above the double 0.05.
    const float s = static_cast<float>(sensibilite);
    if (s > 0.05f && s < 1.0f) {
        const float ecart = l.nb - l.na;
        nudenetBlocage = s;
        nudenetAlerte = std::max(s - ecart, 0.05f);
    }
    log(format("ADA niveau=%s nudite=%f yahoo=%f", niveau.c_str(), static_cast<double>(nudenetBlocage),
               static_cast<double>(yahooBlocage)));
}

// ---------------- running a model ----------------

std::vector<std::vector<float>> MoteurADA::executer(Modele modele, std::span<uint8_t> octets, TypeTenseur type,
                                                    std::span<const int64_t> forme, std::vector<bool>* flottantes) {
    verifierFile();
    Session& s = session(modele);
    if (!s.session) throw plateforme::ErreurInference("session absente");
    ++s.executions;
    const auto& entrees = s.session->nomsEntrees();
    if (entrees.empty()) throw plateforme::ErreurInference("modèle sans entrée");
    const auto& noms = s.session->nomsSorties();
    if (observateurExecutions) observateurExecutions(modele, octets);
    const auto debut = std::chrono::steady_clock::now();
    auto sorties = s.session->executer(entrees.front(), octets, type, forme, noms);
    secondesInference += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    std::vector<std::vector<float>> resultat;
    resultat.reserve(noms.size());
    for (const auto& nom : noms) resultat.push_back(lireSortie(nom, *sorties));
    if (flottantes) {
        flottantes->clear();
        for (const auto& nom : noms) {
            auto v = sorties->valeur(nom);
            flottantes->push_back(v && v->type == TypeTenseur::flottant);
        }
    }
    return resultat;
}

std::vector<float> MoteurADA::lireSortie(const std::string& nom, const plateforme::SortiesInference& sorties) {
    auto v = sorties.valeur(nom);
    if (!v || v->type != TypeTenseur::flottant) return {};
    std::vector<float> f(v->octets.size() / sizeof(float));
    if (!f.empty()) std::memcpy(f.data(), v->octets.data(), f.size() * sizeof(float));
    return f;
}

std::optional<Bitmap> MoteurADA::decoderImage(std::span<const uint8_t> octets) {
    return plateforme::decoderImage(octets, coteVignette);
}

// ---------------- tensors ----------------

bool MoteurADA::tenseurGore(const Bitmap& image) {
    if (image.vide()) return false;
    plateforme::redimensionner(image, 224, 224, renduGore_);
    constexpr size_t n = 224 * 224;
    tampGore_.resize(3 * n);
    float* r = tampGore_.data();
    float* g = r + n;
    float* b = g + n;
    for (int y = 0; y < 224; ++y) {
        const uint8_t* p = renduGore_.ligne(y);
        for (int x = 0; x < 224; ++x, p += 4, ++r, ++g, ++b) {
            *r = p[0];
            *g = p[1];
            *b = p[2];
        }
    }
    return true;
}

bool MoteurADA::tenseurHumain(const Bitmap& image) {
    if (image.vide()) return false;
    plateforme::redimensionner(image, 300, 300, renduHumain_);
    tampHumain_.resize(300 * 300 * 3);
    uint8_t* d = tampHumain_.data();
    for (int y = 0; y < 300; ++y) {
        const uint8_t* p = renduHumain_.ligne(y);
        for (int x = 0; x < 300; ++x, p += 4, d += 3) {
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
        }
    }
    return true;
}

bool MoteurADA::tenseurYahoo(const Bitmap& image) {
    if (image.vide()) return false;
    plateforme::redimensionner(image, 256, 256, renduYahoo_);
    tampYahoo_.resize(224 * 224 * 3);
    float* d = tampYahoo_.data();
    for (int y = 16; y < 240; ++y) {
        const uint8_t* p = renduYahoo_.ligne(y) + 16 * 4;
        for (int x = 16; x < 240; ++x, p += 4, d += 3) {
            d[0] = static_cast<float>(p[2]) - 104.0f;
            d[1] = static_cast<float>(p[1]) - 117.0f;
            d[2] = static_cast<float>(p[0]) - 123.0f;
        }
    }
    return true;
}

bool MoteurADA::tenseurNudenet(const Bitmap& image) {
    if (image.vide()) return false;
    const int W = image.largeur(), H = image.hauteur();
    const float r = std::min(320.0f / static_cast<float>(W), 320.0f / static_cast<float>(H));
    const int64_t w = std::lround(static_cast<float>(W) * r), h = std::lround(static_cast<float>(H) * r);
    if (renduNudenet_.largeur() != 320) renduNudenet_ = Bitmap(320, 320);
    plateforme::remplir(renduNudenet_, 114, 114, 114, 255);
    plateforme::dessiner(image, renduNudenet_, {(320 - w) / 2, (320 - h) / 2, w, h});
    constexpr size_t n = 320 * 320;
    tampNudenet_.resize(3 * n);
    float* rr = tampNudenet_.data();
    float* g = rr + n;
    float* b = g + n;
    for (int y = 0; y < 320; ++y) {
        const uint8_t* p = renduNudenet_.ligne(y);
        for (int x = 0; x < 320; ++x, p += 4, ++rr, ++g, ++b) {
            *rr = static_cast<float>(p[0]) / 255.0f;
            *g = static_cast<float>(p[1]) / 255.0f;
            *b = static_cast<float>(p[2]) / 255.0f;
        }
    }
    return true;
}

std::span<const float> MoteurADA::tenseurFlottant(Modele m) const {
    switch (m) {
        case Modele::gore: return tampGore_;
        case Modele::yahoo: return tampYahoo_;
        case Modele::nudenet: return tampNudenet_;
        case Modele::humain: break;
    }
    return {};
}

namespace {
std::span<uint8_t> enOctets(std::vector<float>& v) {
    return {reinterpret_cast<uint8_t*>(v.data()), v.size() * sizeof(float)};
}
}  // namespace

// ---------------- scorers ----------------

std::optional<float> MoteurADA::scoreGore(const Bitmap& image) {
    verifierFile();
    if (!gore.session || !tenseurGore(image)) return std::nullopt;
    try {
        auto sorties = executer(Modele::gore, enOctets(tampGore_), TypeTenseur::flottant, formeGore);
        if (sorties.empty() || sorties[0].empty()) return std::nullopt;
        return sorties[0][0];
    } catch (const plateforme::ErreurInference&) {
        return std::nullopt;
    }
}

bool MoteurADA::contientPersonne(const Bitmap& image) {
    verifierFile();
    if (!humain.session || !tenseurHumain(image)) return true;
    std::vector<std::vector<float>> sorties;
    std::vector<bool> flottantes;
    try {
        sorties = executer(Modele::humain, tampHumain_, TypeTenseur::octetNonSigne, formeHumain, &flottantes);
    } catch (const plateforme::ErreurInference&) {
        return true;
    }
    if (sorties.size() < 3) return true;
    // A class or score output that is there but not float cannot be read: like a failed run, a person is
    // assumed (reading it as "nobody" would pass the image unchecked).
    if (!flottantes[1] || !flottantes[2]) return true;
    const auto& classes = sorties[1];
    const auto& scores = sorties[2];
    const size_t n = std::min(classes.size(), scores.size());
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(classes[i])) continue;
        if (std::round(classes[i]) == 1.0f && scores[i] >= seuilHumain) return true;
    }
    return false;
}

float MoteurADA::scoreYahooBrut(const Bitmap& image) {
    verifierFile();
    if (!yahoo.session || !tenseurYahoo(image)) return 0.0f;
    try {
        auto sorties = executer(Modele::yahoo, enOctets(tampYahoo_), TypeTenseur::flottant, formeYahoo);
        if (sorties.empty() || sorties[0].size() < 2) return 0.0f;
        return sorties[0][1];
    } catch (const plateforme::ErreurInference&) {
        return 0.0f;
    }
}

float MoteurADA::scoreYahoo(const Bitmap& image) {
    verifierFile();
    const int W = image.largeur(), H = image.hauteur();
    const int m = std::min(W, H), L = std::max(W, H);
    if (m <= 0 || static_cast<float>(L) < 1.4f * static_cast<float>(m)) return scoreYahooBrut(image);
    const bool large = W >= H;
    auto morceau = [&](int decalage, int longueur) -> std::optional<Bitmap> {
        if (large) return image.rogner(plateforme::RectangleEntier{decalage, 0, longueur, H});
        return image.rogner(plateforme::RectangleEntier{0, decalage, W, longueur});
    };
    const int b = L / 2;
    float courant = 0.0f;
    if (auto c1 = morceau(0, b)) {
        const float s1 = scoreYahooBrut(*c1);
        courant = (std::isnan(s1) || s1 < 0.0f) ? 0.0f : s1;
        if (courant >= 0.99f) return courant;
    }
    if (auto c2 = morceau(L / 4, std::min(L - L / 4, b))) {
        const float s = scoreYahooBrut(*c2);
        if (s > courant) courant = s;
    }
    if (courant < 0.99f) {
        if (auto c3 = morceau(b, std::min(L - b, b))) {
            const float s = scoreYahooBrut(*c3);
            if (s > courant) courant = s;
        }
    }
    return courant;
}

VerdictADA MoteurADA::verdictNudenet(const Bitmap& image) {
    verifierFile();
    if (!nudenet.session || !tenseurNudenet(image)) return VerdictADA::sur;
    std::vector<std::vector<float>> sorties;
    try {
        sorties = executer(Modele::nudenet, enOctets(tampNudenet_), TypeTenseur::flottant, formeNudenet);
    } catch (const plateforme::ErreurInference&) {
        return VerdictADA::sur;
    }
    if (sorties.empty() || sorties[0].size() < 22) return VerdictADA::sur;
    const auto& o = sorties[0];
    const size_t N = o.size() / 22;
    const auto& etiquettes = etiquettesNudenet();
    std::vector<Detection> detections;
    for (size_t i = 0; i < N; ++i) {
        float meilleur = 0.0f;
        int etiquette = -1;
        for (int c = 4; c < 22; ++c) {
            const float v = o[static_cast<size_t>(c) * N + i];
            if (v > meilleur) {
                meilleur = v;
                etiquette = c - 4;
            }
        }
        if (etiquette < 0 || !(meilleur >= 0.2f)) continue;
        const float cx = o[i], cy = o[N + i], bw = o[2 * N + i], bh = o[3 * N + i];
        detections.push_back({etiquettes[static_cast<size_t>(etiquette)], meilleur, cx - bw / 2, cy - bh / 2,
                              cx + bw / 2, cy + bh / 2});
    }
    return verdictDetections(nms(std::move(detections), 0.45f));
}

// ---------------- NudeNet rules ----------------

const std::vector<std::string>& MoteurADA::etiquettesNudenet() {
    static const std::vector<std::string> e = {
        "FEMALE_GENITALIA_COVERED", "FACE_FEMALE",        "BUTTOCKS_EXPOSED",       "FEMALE_BREAST_EXPOSED",
        "FEMALE_GENITALIA_EXPOSED", "MALE_BREAST_EXPOSED", "ANUS_EXPOSED",          "FEET_EXPOSED",
        "BELLY_COVERED",            "FEET_COVERED",       "ARMPITS_COVERED",        "ARMPITS_EXPOSED",
        "FACE_MALE",                "BELLY_EXPOSED",      "MALE_GENITALIA_EXPOSED", "ANUS_COVERED",
        "FEMALE_BREAST_COVERED",    "BUTTOCKS_COVERED"};
    return e;
}

const std::vector<std::string>& MoteurADA::etiquettesExposees() {
    static const std::vector<std::string> e = {"FEMALE_BREAST_EXPOSED", "FEMALE_GENITALIA_EXPOSED",
                                               "MALE_GENITALIA_EXPOSED", "ANUS_EXPOSED", "BUTTOCKS_EXPOSED"};
    return e;
}

const std::vector<std::string>& MoteurADA::etiquettesSuggestives() {
    static const std::vector<std::string> e = {"BELLY_EXPOSED", "FEMALE_GENITALIA_COVERED", "FEMALE_BREAST_COVERED"};
    return e;
}

std::vector<MoteurADA::Detection> MoteurADA::nms(std::vector<Detection> d, float seuilIoU) {
    std::stable_sort(d.begin(), d.end(), [](const Detection& a, const Detection& b) { return a.score > b.score; });
    auto iou = [](const Detection& a, const Detection& b) {
        const float l = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
        const float h = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
        const float inter = l * h;
        const float uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
        return uni > 0.0f ? inter / uni : 0.0f;
    };
    std::vector<Detection> gardees;
    while (!d.empty()) {
        Detection premier = std::move(d.front());
        d.erase(d.begin());
        std::erase_if(d, [&](const Detection& x) { return x.etiquette == premier.etiquette && iou(premier, x) > seuilIoU; });
        gardees.push_back(std::move(premier));
    }
    return gardees;
}

VerdictADA MoteurADA::verdictDetections(const std::vector<Detection>& detections) const {
    verifierFile();
    float E = 0, S = 0, BE = 0, FBC = 0, FGC = 0, BUE = 0, BUC = 0;
    const auto& exposees = etiquettesExposees();
    const auto& suggestives = etiquettesSuggestives();
    auto monter = [](float& m, float s) {
        if (s > m) m = s;
    };
    for (const auto& d : detections) {
        const auto& e = d.etiquette;
        if (std::find(exposees.begin(), exposees.end(), e) != exposees.end()) monter(E, d.score);
        if (std::find(suggestives.begin(), suggestives.end(), e) != suggestives.end()) monter(S, d.score);
        if (e == "BELLY_EXPOSED") monter(BE, d.score);
        if (e == "FEMALE_BREAST_COVERED") monter(FBC, d.score);
        if (e == "FEMALE_GENITALIA_COVERED") monter(FGC, d.score);
        if (e == "BUTTOCKS_EXPOSED") monter(BUE, d.score);
        if (e == "BUTTOCKS_COVERED" && strict) monter(BUC, d.score);
    }
    const float sB = suggestifBlocage, nA = nudenetAlerte;
    const bool C = (FBC >= sB && (BE >= sB || FGC >= sB)) || (FGC >= sB && (BUC >= sB || BUE >= nA)) ||
                   (FBC >= sB && BUE >= nA);
    if (E >= nudenetBlocage || C || (E >= 0.45f && BE >= 0.4f) || (strict && FBC >= 0.5f && BE >= 0.25f) ||
        (strict && BUC >= 0.4f))
        return VerdictADA::bloque;
    if (E >= nudenetAlerte || S >= suggestifAlerte) return VerdictADA::douteux;
    return VerdictADA::sur;
}

// ---------------- verdicts ----------------

VerdictADA MoteurADA::verdictImage(const Bitmap& image) {
    verifierFile();
    if (goreActif) {
        const auto s = scoreGore(image);
        if (s && *s >= seuilGore) {
            log(format("ADA gore=%f", static_cast<double>(*s)));
            return VerdictADA::bloque;
        }
    }
    if (!contientPersonne(image)) return VerdictADA::sur;
    const VerdictADA n = verdictNudenet(image);
    if (n == VerdictADA::bloque) return VerdictADA::bloque;
    const float y = scoreYahoo(image);
    log(format("ADA nudenet=%ld yahoo=%f", n == VerdictADA::douteux ? 1L : 0L, static_cast<double>(y)));
    if (y >= yahooBlocage) return VerdictADA::bloque;
    if (y >= yahooAlerte) return n == VerdictADA::douteux ? VerdictADA::bloque : VerdictADA::douteux;
    return n == VerdictADA::douteux ? VerdictADA::douteux : VerdictADA::sur;
}

VerdictADA MoteurADA::analyserMorceaux(const Bitmap& image) {
    verifierFile();
    const double W = image.largeur(), H = image.hauteur();
    if (std::min(W, H) < 64) return VerdictADA::sur;
    plateforme::Rectangle morceaux[2];
    if (W >= 1.25 * H) {
        morceaux[0] = {0, 0, 0.6 * W, H};
        morceaux[1] = {W - 0.6 * W, 0, 0.6 * W, H};
    } else if (H >= 1.25 * W) {
        morceaux[0] = {0, 0, W, 0.6 * H};
        morceaux[1] = {0, H - 0.6 * H, W, 0.6 * H};
    } else {
        return VerdictADA::sur;
    }
    bool douteux = false;
    for (const auto& r : morceaux) {
        auto m = image.rogner(r);
        if (!m) continue;
        const VerdictADA v = verdictImage(*m);
        if (v == VerdictADA::bloque) return VerdictADA::bloque;
        if (v == VerdictADA::douteux) douteux = true;
    }
    return douteux ? VerdictADA::douteux : VerdictADA::sur;
}

MoteurADA::ResultatEcran MoteurADA::analyserEcran(const Bitmap& image, bool complet) {
    verifierFile();
    ResultatEcran r;
    if (!etat().pret()) return r;
    const VerdictADA v = verdictImage(image);
    if (v == VerdictADA::bloque) return {VerdictADA::bloque, Zone{}};
    r.verdict = v;
    const int W = image.largeur(), H = image.hauteur();
    if (std::max(W, H) > 800) {
        const double tw = 0.575 * W, th = 0.575 * H;
        const plateforme::Rectangle tuiles[4] = {
            {0, 0, tw, th}, {W - tw, 0, tw, th}, {0, H - th, tw, th}, {W - tw, H - th, tw, th}};
        for (const auto& t : tuiles) {
            const auto ri = plateforme::rectangleIntegral(t);
            auto morceau = image.rogner(ri);
            if (!morceau) continue;
            const VerdictADA vt = verdictImage(*morceau);
            if (vt == VerdictADA::bloque) return {VerdictADA::bloque, zoneDe(ri, W, H)};
            if (vt == VerdictADA::douteux) {
                if (r.verdict == VerdictADA::sur) r.zone = zoneDe(ri, W, H);
                r.verdict = VerdictADA::douteux;
            }
        }
        return r;
    }
    if (v == VerdictADA::sur && complet) return {analyserMorceaux(image), Zone{}};
    return r;
}

std::string MoteurADA::cleOctets(std::span<const uint8_t> octets) {
    return "sha256:" +
           plateforme::hexa(plateforme::sha256(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size())));
}

// ---------------- page pictures ----------------

namespace {

// How a frame of an animation is told from the base it is compared with: per-channel (R, G, B) means of square
// cells, about this many on the thumbnail's longer side; a cell changed when a mean moves by more than
// ecartCellule (the screen analysis's grey step, each colour on its own: a change of hue at equal grey counts).
constexpr int cellulesCote = 128;
constexpr int ecartCellule = 10;
// Cells added on every side of a changed region before it is cropped.
constexpr int margeCellules = 1;
// The frames one operation reads at most, and the pixels it decodes at most (then the animation waits its turn
// again).
constexpr size_t tramesParOperation = 32;
constexpr uint64_t pixelsParOperation = 4'000'000;

// A frame's cell means, row by row, three bytes a cell.
struct Grille {
    int cote = 1, colonnes = 0, lignes = 0;
    std::vector<uint8_t> moyennes;
};

Grille grille(const Bitmap& image) {
    Grille g;
    const int W = image.largeur(), H = image.hauteur();
    g.cote = std::max(1, (std::max(W, H) + cellulesCote - 1) / cellulesCote);
    g.colonnes = (W + g.cote - 1) / g.cote;
    g.lignes = (H + g.cote - 1) / g.cote;
    g.moyennes.resize(static_cast<size_t>(g.colonnes) * static_cast<size_t>(g.lignes) * 3);
    std::vector<uint32_t> sommes(static_cast<size_t>(g.colonnes) * 3);
    for (int l = 0; l < g.lignes; ++l) {
        std::fill(sommes.begin(), sommes.end(), 0);
        const int y0 = l * g.cote, y1 = std::min(H, y0 + g.cote);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = image.ligne(y);
            for (int c = 0; c < g.colonnes; ++c) {
                uint32_t* s = &sommes[static_cast<size_t>(c) * 3];
                const int x1 = std::min(W, (c + 1) * g.cote);
                for (int x = c * g.cote; x < x1; ++x, p += 4) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        uint8_t* m = &g.moyennes[static_cast<size_t>(l) * static_cast<size_t>(g.colonnes) * 3];
        for (int c = 0; c < g.colonnes; ++c) {
            const uint32_t n = static_cast<uint32_t>(std::min(W, (c + 1) * g.cote) - c * g.cote) * static_cast<uint32_t>(y1 - y0);
            for (int k = 0; k < 3; ++k) *m++ = static_cast<uint8_t>((sommes[static_cast<size_t>(c) * 3 + k] + n / 2) / n);
        }
    }
    return g;
}

// The cells of `b` that differ from `a` (1 in `masque`), and how many. Grids of different shapes differ everywhere.
size_t cellulesChangees(const Grille& a, const Grille& b, std::vector<uint8_t>& masque) {
    masque.assign(b.moyennes.size() / 3, 1);
    if (a.colonnes != b.colonnes || a.lignes != b.lignes || a.cote != b.cote) return masque.size();
    size_t n = 0;
    for (size_t i = 0; i < masque.size(); ++i) {
        const uint8_t* p = &a.moyennes[i * 3];
        const uint8_t* q = &b.moyennes[i * 3];
        masque[i] = std::abs(p[0] - q[0]) > ecartCellule || std::abs(p[1] - q[1]) > ecartCellule ||
                    std::abs(p[2] - q[2]) > ecartCellule;
        n += masque[i];
    }
    return n;
}

// The changed regions, in cells: the changed cells grown by margeCellules on every side, and each connected
// group's bounding box.
std::vector<plateforme::RectangleEntier> regionsChangees(const std::vector<uint8_t>& masque, int colonnes, int lignes) {
    const size_t n = masque.size();
    std::vector<uint8_t> horizontal(n, 0), etendu(n, 0);
    auto indice = [colonnes](int c, int l) { return static_cast<size_t>(l) * static_cast<size_t>(colonnes) + static_cast<size_t>(c); };
    for (int l = 0; l < lignes; ++l)
        for (int c = 0; c < colonnes; ++c)
            if (masque[indice(c, l)])
                for (int k = std::max(0, c - margeCellules); k <= std::min(colonnes - 1, c + margeCellules); ++k)
                    horizontal[indice(k, l)] = 1;
    for (int l = 0; l < lignes; ++l)
        for (int c = 0; c < colonnes; ++c)
            if (horizontal[indice(c, l)])
                for (int k = std::max(0, l - margeCellules); k <= std::min(lignes - 1, l + margeCellules); ++k)
                    etendu[indice(c, k)] = 1;
    std::vector<plateforme::RectangleEntier> regions;
    std::vector<std::pair<int, int>> pile;
    for (int l = 0; l < lignes; ++l)
        for (int c = 0; c < colonnes; ++c) {
            if (etendu[indice(c, l)] != 1) continue;
            int c0 = c, c1 = c, l0 = l, l1 = l;
            etendu[indice(c, l)] = 2;
            pile.push_back({c, l});
            while (!pile.empty()) {
                const auto [x, y] = pile.back();
                pile.pop_back();
                c0 = std::min(c0, x);
                c1 = std::max(c1, x);
                l0 = std::min(l0, y);
                l1 = std::max(l1, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int vx = x + dx, vy = y + dy;
                        if (vx < 0 || vy < 0 || vx >= colonnes || vy >= lignes || etendu[indice(vx, vy)] != 1) continue;
                        etendu[indice(vx, vy)] = 2;
                        pile.push_back({vx, vy});
                    }
            }
            regions.push_back({c0, l0, c1 - c0 + 1, l1 - l0 + 1});
        }
    return regions;
}

// A sheet of crops laid unscaled on shelves, left to right and top to bottom, at most as large as the thumbnail
// the crops come from: judged, the models see each crop at least as large as in a judgement of the whole frame.
class Planche {
public:
    Planche() = default;
    Planche(int largeur, int hauteur) : largeur_(largeur), hauteur_(hauteur) {}

    // Lays the crops, in order, when they all fit on what is left of the sheet; otherwise lays none.
    bool poser(const std::vector<Bitmap>& morceaux) {
        Curseur c = curseur_;
        std::vector<std::pair<int, int>> places;
        for (const auto& m : morceaux) {
            auto p = c.placer(m.largeur(), m.hauteur(), largeur_, hauteur_);
            if (!p) return false;
            places.push_back(*p);
        }
        if (feuille_.vide()) feuille_ = Bitmap(largeur_, hauteur_);
        uint8_t* d = feuille_.pixelsModifiables();
        for (size_t i = 0; i < morceaux.size(); ++i) {
            const auto& m = morceaux[i];
            const size_t ligne = static_cast<size_t>(m.largeur()) * 4;
            for (int y = 0; y < m.hauteur(); ++y)
                std::memcpy(d + (static_cast<size_t>(places[i].second + y) * static_cast<size_t>(largeur_) +
                                 static_cast<size_t>(places[i].first)) * 4,
                            m.ligne(y), ligne);
        }
        curseur_ = c;
        return true;
    }
    // The crops fit on an empty sheet.
    bool tiennent(const std::vector<Bitmap>& morceaux) const {
        Curseur c;
        for (const auto& m : morceaux)
            if (!c.placer(m.largeur(), m.hauteur(), largeur_, hauteur_)) return false;
        return true;
    }
    bool vide() const { return feuille_.vide(); }
    // The part of the sheet in use; the sheet is empty again.
    Bitmap tirer() {
        auto r = feuille_.rogner(plateforme::RectangleEntier{0, 0, curseur_.largeur, curseur_.y + curseur_.hauteur});
        feuille_ = Bitmap();
        curseur_ = Curseur{};
        return r ? std::move(*r) : Bitmap();
    }

private:
    struct Curseur {
        int x = 0, y = 0, hauteur = 0, largeur = 0;  // the shelf's next place and height; the width in use
        std::optional<std::pair<int, int>> placer(int w, int h, int W, int H) {
            if (x + w > W) {
                y += hauteur;
                x = 0;
                hauteur = 0;
            }
            if (w > W || y + std::max(hauteur, h) > H) return std::nullopt;
            const std::pair<int, int> p{x, y};
            x += w;
            hauteur = std::max(hauteur, h);
            largeur = std::max(largeur, x);
            return p;
        }
    };
    int largeur_ = 0, hauteur_ = 0;
    Curseur curseur_;
    Bitmap feuille_;
};

// The media type of a picture's bytes (a still made by premiereTrame keeps its format).
std::string typeImage(std::span<const uint8_t> o) {
    auto commence = [&](std::string_view d, size_t a = 0) {
        return o.size() >= a + d.size() && std::memcmp(o.data() + a, d.data(), d.size()) == 0;
    };
    if (commence("GIF8")) return "image/gif";
    if (commence("\x89PNG")) return "image/png";
    if (commence("RIFF") && commence("WEBP", 8)) return "image/webp";
    return "application/octet-stream";
}

}  // namespace

struct MoteurADA::Animation {
    // The bytes the reader reads (owned by `possedes` when the animation outlives its caller's bytes).
    std::vector<uint8_t> possedes;
    std::span<const uint8_t> octets;
    std::unique_ptr<plateforme::LecteurTrames> lecteur;
    std::string cle, reglage;
    // The last frame judged whole, and the sheet of changed regions waiting to be judged.
    Grille base;
    Planche planche;
    // The crops laid on sheets so far, by digest of their size and pixels.
    std::set<plateforme::Empreinte> prises;
    VerdictADA pire = VerdictADA::sur;
    size_t jugements = 0;
    std::optional<ImageJugee> reponse;
};

VerdictADA MoteurADA::jugerVignette(const Bitmap& vignette) {
    const VerdictADA v = verdictImage(vignette);
    if (v == VerdictADA::bloque) return v;
    return std::max(v, analyserMorceaux(vignette));
}

std::optional<VerdictADA> MoteurADA::jugerFixe(std::span<const uint8_t> octets, std::optional<Bitmap> vignette,
                                               std::vector<uint8_t>* rendu, bool& memorisable) {
    memorisable = true;
    if (!vignette) {
        const size_t n = std::min<size_t>(octets.size(), 200);
        std::string debut = plateforme::reparerUTF8(std::string_view(reinterpret_cast<const char*>(octets.data()), n));
        for (char& c : debut)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (debut.find("<svg") == std::string::npos) return std::nullopt;
        // An SVG drawing counts as harmless; one carrying a raster picture is judged on its rendering at its own
        // size, the very pixels the page is then given (as PNG), and one whose pictures cannot be told or bounded
        // is not judged at all.
        switch (plateforme::natureSVG(octets)) {
            case plateforme::NatureSVG::vectorielle: memorisable = false; return VerdictADA::sur;
            case plateforme::NatureSVG::refusee: return std::nullopt;
            case plateforme::NatureSVG::matricielle: break;
        }
        if (!etat().pret()) return std::nullopt;
        const auto image = plateforme::rendreSVG(octets, coteMaxRenduSVG);
        if (!image) return std::nullopt;
        std::vector<uint8_t> png = plateforme::encoderPNG(*image);
        vignette = decoderImage(png);
        if (!vignette) return std::nullopt;
        if (rendu) *rendu = std::move(png);
    }
    if (!etat().pret()) return std::nullopt;
    return jugerVignette(*vignette);
}

void MoteurADA::memoriser(const std::string& cle, Souvenir s) {
    if (cache.size() > tailleMaxCache) cache.clear();
    cache[cle] = s;
}

std::optional<MoteurADA::ImageJugee> MoteurADA::rappeler(std::span<const uint8_t> octets, const Souvenir& s) {
    ImageJugee j{s.verdict, {}, {}};
    switch (s.remplacement) {
        case Remplacement::aucun: return j;
        case Remplacement::premiereTrame:
            j.remplacement = plateforme::premiereTrame(octets);
            j.typeRemplacement = typeImage(octets);
            break;
        case Remplacement::rendu:
            if (auto image = plateforme::rendreSVG(octets, coteMaxRenduSVG)) j.remplacement = plateforme::encoderPNG(*image);
            j.typeRemplacement = "image/png";
            break;
    }
    if (j.remplacement.empty()) return std::nullopt;
    return j;
}

std::optional<VerdictADA> MoteurADA::analyser(std::span<const uint8_t> octets, bool memoriser) {
    verifierFile();
    if (memoriser) {
        auto j = jugerImage(octets);
        return j ? std::optional(j->verdict) : std::nullopt;
    }
    bool memorisable = false;
    return jugerFixe(octets, decoderImage(octets), nullptr, memorisable);
}

std::optional<MoteurADA::ImageJugee> MoteurADA::jugerImage(std::span<const uint8_t> octets) {
    std::shared_ptr<Animation> a;
    auto r = commencerImage(octets, nullptr, a);
    if (!a) return r;
    while (!poursuivreImage(*a)) {
    }
    return std::move(a->reponse);
}

std::optional<MoteurADA::ImageJugee> MoteurADA::commencerImage(std::span<const uint8_t> octets,
                                                               std::vector<uint8_t>* proprietaire,
                                                               std::shared_ptr<Animation>& suite) {
    verifierFile();
    std::string cle = cleOctets(octets);
    if (auto it = cache.find(cle); it != cache.end()) return rappeler(octets, it->second);
    auto lecteur = plateforme::LecteurTrames::ouvrir(octets, coteVignette);
    if (!lecteur || !lecteur->animee()) {
        // A still: the reader's one frame is its thumbnail (an SVG document has no reader).
        std::optional<Bitmap> vignette = lecteur ? lecteur->suivante() : decoderImage(octets);
        lecteur.reset();
        ImageJugee j;
        bool memorisable = false;
        const auto v = jugerFixe(octets, std::move(vignette), &j.remplacement, memorisable);
        if (!v) return std::nullopt;
        j.verdict = *v;
        if (!j.remplacement.empty()) j.typeRemplacement = "image/png";
        if (memorisable) memoriser(cle, {*v, j.remplacement.empty() ? Remplacement::aucun : Remplacement::rendu});
        return j;
    }
    if (!etat().pret()) return std::nullopt;
    auto premiere = lecteur->suivante();
    if (!premiere) return std::nullopt;
    auto a = std::make_shared<Animation>();
    // Moving the caller's vector keeps its buffer, which the reader reads.
    if (proprietaire) a->possedes = std::move(*proprietaire);
    a->octets = octets;
    a->lecteur = std::move(lecteur);
    a->cle = std::move(cle);
    a->reglage = reglage;
    a->base = grille(*premiere);
    a->planche = Planche(premiere->largeur(), premiere->hauteur());
    if (!jugerPartie(*a, *premiere, false)) return std::move(a->reponse);
    suite = std::move(a);
    return std::nullopt;
}

bool MoteurADA::jugerPartie(Animation& a, const Bitmap& image, bool derniere) {
    if (a.jugements >= jugementsMaxImage) {
        finirAnimation(a, false);
        return false;
    }
    ++a.jugements;
    a.pire = std::max(a.pire, jugerVignette(image));
    if (a.pire != VerdictADA::bloque) return true;
    finirAnimation(a, derniere);
    return false;
}

void MoteurADA::finirAnimation(Animation& a, bool toutesCouvertes) {
    const Souvenir s{a.pire, toutesCouvertes ? Remplacement::aucun : Remplacement::premiereTrame};
    a.reponse = rappeler(a.octets, s);
    // Judged under other settings than those now in force (they changed meanwhile): not remembered.
    if (a.reponse && a.reglage == reglage) memoriser(a.cle, s);
}

bool MoteurADA::poursuivreImage(Animation& a) {
    verifierFile();
    auto& lecteur = *a.lecteur;
    const uint64_t pixelsAvant = lecteur.pixelsDecodes();
    std::vector<uint8_t> masque;
    for (size_t lues = 0;; ++lues) {
        if (lues == tramesParOperation || lecteur.pixelsDecodes() - pixelsAvant >= pixelsParOperation) return false;
        auto trame = lecteur.suivante();
        if (!trame) {
            if (lecteur.erreur()) {
                finirAnimation(a, false);
                return true;
            }
            // Every frame read: the regions left on the sheet are judged, and the animation plays as it is.
            if (!a.planche.vide() && !jugerPartie(a, a.planche.tirer(), true)) return true;
            finirAnimation(a, true);
            return true;
        }
        if (lecteur.tramesLues() > tramesMaxImage || lecteur.pixelsDecodes() > pixelsMaxImage) {
            finirAnimation(a, false);
            return true;
        }
        Grille g = grille(*trame);
        const size_t changees = cellulesChangees(a.base, g, masque);
        if (changees == 0) continue;  // looks the same as the base, judged
        std::vector<Bitmap> morceaux;
        std::vector<plateforme::Empreinte> empreintes;
        if (changees * 4 <= masque.size()) {
            for (const auto& r : regionsChangees(masque, g.colonnes, g.lignes)) {
                const plateforme::RectangleEntier pixels{r.x * g.cote, r.y * g.cote, r.largeur * g.cote, r.hauteur * g.cote};
                auto vue = trame->rogner(pixels);
                if (!vue) continue;
                std::string donnees = std::to_string(vue->largeur()) + "x" + std::to_string(vue->hauteur()) + ":";
                for (int y = 0; y < vue->hauteur(); ++y)
                    donnees.append(reinterpret_cast<const char*>(vue->ligne(y)), static_cast<size_t>(vue->largeur()) * 4);
                const auto e = plateforme::sha256(donnees);
                // A region seen before (the background a moving figure leaves behind it) is judged already.
                if (a.prises.count(e) || std::find(empreintes.begin(), empreintes.end(), e) != empreintes.end()) continue;
                empreintes.push_back(e);
                morceaux.emplace_back(vue->largeur(), vue->hauteur(), vue->octets());
            }
            if (morceaux.empty()) continue;
            std::stable_sort(morceaux.begin(), morceaux.end(),
                             [](const Bitmap& x, const Bitmap& y) { return x.hauteur() > y.hauteur(); });
        }
        if (morceaux.empty() || !a.planche.tiennent(morceaux)) {
            // Changed over a quarter of it, or more regions than a sheet holds: the frame is judged whole, and is
            // the base the next ones are compared with.
            if (!jugerPartie(a, *trame, false)) return true;
            a.base = std::move(g);
            return false;
        }
        a.prises.insert(empreintes.begin(), empreintes.end());
        if (a.planche.poser(morceaux)) continue;
        // The sheet is full: judged, and a new one takes this frame's regions.
        Bitmap pleine = a.planche.tirer();
        a.planche.poser(morceaux);
        if (!jugerPartie(a, pleine, false)) return true;
        return false;
    }
}

void MoteurADA::poursuivreImagePage(uintptr_t page, std::shared_ptr<Animation> a, FileRetour retour,
                                    std::function<void(std::optional<ImageJugee>)> fin) {
    auto repondre = [retour, fin](std::optional<ImageJugee> r) {
        if (retour && fin) retour->async([fin, r = std::move(r)]() mutable { fin(std::move(r)); });
    };
    auto suite = [this, page, a, retour, fin, repondre] {
        bool finie = true;
        try {
            finie = poursuivreImage(*a);
        } catch (const std::exception& e) {
            log(std::string("ADA : erreur : ") + e.what());
            a->reponse.reset();
        }
        if (!finie) return poursuivreImagePage(page, a, retour, fin);
        repondre(std::move(a->reponse));
    };
    // Waiting, the animation weighs its bytes and what its judging keeps: the reader's canvas and its copy, and
    // the sheet. Over its page's bound, it ends here with its still.
    const size_t pixels = static_cast<size_t>(a->lecteur->largeurVignette()) * static_cast<size_t>(a->lecteur->hauteurVignette());
    if (enfilerImagePage(page, a->octets.size() + 3 * 4 * pixels, std::move(suite), true)) return;
    finirAnimation(*a, false);
    repondre(std::move(a->reponse));
}

}  // namespace sentrelle::ada
