#include "ada/MoteurADA.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "ada/MoteurADAInterne.hpp"
#include "socle/Journal.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::ada {

using plateforme::Bitmap;
using plateforme::TypeTenseur;
using interne::coteVignette;
using interne::typeImage;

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

// ---------------- page pictures: stills (animations: JugementAnimation.cpp) ----------------

VerdictADA MoteurADA::jugerVignette(const Bitmap& vignette) {
    const VerdictADA v = verdictImage(vignette);
    if (v == VerdictADA::bloque) return v;
    return std::max(v, analyserMorceaux(vignette));
}

std::optional<VerdictADA> MoteurADA::jugerFixe(std::span<const uint8_t> octets, std::optional<Bitmap> vignette,
                                               std::vector<uint8_t>* rendu, bool& memorisable) {
    memorisable = true;
    // An icon holds several pictures, and the web engine draws whichever suits the size it is drawn at: every
    // entry is judged and the worst verdict counts. An icon whose entries cannot all be read (damaged, or past the
    // decoder's bounds) gets no verdict.
    if (plateforme::estIcone(octets)) {
        if (!etat().pret()) return std::nullopt;
        const auto entrees = plateforme::decoderEntreesIcone(octets, coteVignette);
        if (!entrees || entrees->empty()) return std::nullopt;
        VerdictADA pire = VerdictADA::sur;
        for (const auto& entree : *entrees) {
            pire = std::max(pire, jugerVignette(entree));
            if (pire == VerdictADA::bloque) break;
        }
        return pire;
    }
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
            // Mostly the animation's own format, but not always (an AVIF sequence's still is a PNG): the type is
            // read from the still itself.
            j.remplacement = plateforme::premiereTrame(octets);
            j.typeRemplacement = typeImage(j.remplacement);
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
    // An icon's entries are decoded by jugerFixe.
    return jugerFixe(octets, plateforme::estIcone(octets) ? std::nullopt : decoderImage(octets), nullptr, memorisable);
}

}  // namespace sentrelle::ada
