// Page loads in plain WebKitGTK and in the protected browser, in one run, on the same local pages.
// Each side has its own web context behind the same stand-in sites; one warm-up round fills both caches,
// then the measured rounds alternate between the two sides. The protected side runs the navigation engine
// (decisions, keyword filter, safe search), the user agent, the cookie and the precompiled ad-block list; the
// in-page image screening is off there. Prints the times, then "overhead-vs-plain-webview: R" (ours over
// plain) last.
//
// A third side, in the same rounds, is the protected browser with image screening on, judging with the real
// model engine on the benchmark models of MobileNetV2 cost (the folder given as second argument): each
// image-heavy page is loaded with the engine's verdict cache emptied and timed until the page has finished
// loading and the verdict of its last image has reached the page (one script round trip after the engine's
// last verdict went out). Prints the engine's own time inside the runtime for those images and
// "screening-vs-inference: R" = (that time to the last image shown - the plain load of the same page) over
// the runtime time, summed over the image pages and rounds. Then "idle-frames-cpu: R": the web processes'
// share of one core over 5 s of idle on a page of 2,000 empty iframes, screening on, once WebKit has settled the
// load. Then "restyle-cpu: R": on a page of 5,000 elements whose script toggles a class on its body every
// 100 ms, the web processes' share of one core while toggling with screening on, over the same with screening
// off. The two sides are measured in alternating windows, off then on, once per round (each window 5 s over
// the number of rounds, at least 1 s), so that a load from other programs weighs on both alike; both views
// hold the page, loaded once, and each window waits for WebKit to settle, then has only its side toggle. The
// line before gives both shares over the rounds and the toggles each side made in all its windows: well under 10
// a second means the web process could not keep the pace, and the share then understates its cost.
//
// Animated pictures, in the same rounds and timed as the screened image pages: pages of 320 x 240 GIFs of 30
// frames (a small figure moving over a still photograph), against the same pages with each GIF's first frame as
// a still GIF, the side loaded first changing from page to page and every round: "animated-vs-still: R". Then
// the models' time (inside the runtime) for a hostile animation, 1,000 frames each unlike the one before, over
// that of its first frame as a still, with the engine's bound on judgements a picture:
// "hostile-animation-vs-one-frame: R".
//
// AVIF photographs, in the same rounds and timed the same way: pages of 640 x 480 photograph-like pictures in
// AVIF at a usual web quality, against the same pages with the same pictures in JPEG, the side loaded first
// changing from page to page and every round: "avif-vs-jpeg: R". The line before splits each side's time into
// the engine busy (inside the runtime and outside it, where the pictures are decoded) and the rest.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ada/MoteurADA.hpp"
#include "bench/ImagesBanc.hpp"
#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/reseau/RecuperateurImages.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/MoteurEcranTest.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;
using Horloge = std::chrono::steady_clock;

namespace {

// The pages of animated GIFs: how many, and their GIFs each.
constexpr int pagesAnimeesNombre = 3, gifsParPage = 6;
// The pages of photographs in AVIF and in JPEG: how many, their pictures each, the pictures' size and the
// encoders' qualities (what web pages commonly use: AVIF about 60, JPEG about 80). The pictures are shown at half
// their size, as pages made for high-density screens do, so that a page's six fit in the view a snapshot checks.
constexpr int pagesPhotosNombre = 3, photosParPage = 6, largeurPhoto = 640, hauteurPhoto = 480;
constexpr int qualiteAVIF = 60, qualiteJPEG = 80;

bool attendre(const std::function<bool()>& condition, double secondes = 60) {
    auto fin = Horloge::now() + std::chrono::duration<double>(secondes);
    while (!condition()) {
        if (Horloge::now() > fin) return false;
        plateforme::iterationBouclePrincipale(true);
    }
    return true;
}

uint32_t crc32(const std::string& d) {
    uint32_t c = 0xffffffffu;
    for (unsigned char o : d) {
        c ^= o;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A size x size RGB PNG with a pattern depending on `graine`, stored without compression.
std::string imagePNG(int taille, int graine) {
    std::string brut;
    for (int y = 0; y < taille; ++y) {
        brut += '\0';
        for (int x = 0; x < taille; ++x) {
            brut += static_cast<char>((x * 7 + graine * 31) & 255);
            brut += static_cast<char>((y * 5 + graine * 17) & 255);
            brut += static_cast<char>(((x ^ y) + graine) & 255);
        }
    }
    std::string z = "\x78\x01";
    for (size_t i = 0; i < brut.size(); i += 65535) {
        size_t n = std::min<size_t>(65535, brut.size() - i);
        z += static_cast<char>(i + n == brut.size() ? 1 : 0);
        z += static_cast<char>(n & 255);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 255);
        z += static_cast<char>((~n >> 8) & 255);
        z.append(brut, i, n);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char o : brut) {
        a = (a + o) % 65521;
        b = (b + a) % 65521;
    }
    z += be32((b << 16) | a);
    auto morceau = [](const std::string& type, const std::string& donnees) {
        return be32(static_cast<uint32_t>(donnees.size())) + type + donnees + be32(crc32(type + donnees));
    };
    std::string ihdr = be32(taille) + be32(taille) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + morceau("IHDR", ihdr) + morceau("IDAT", z) + morceau("IEND", "");
}

// An animated GIF as the web has many: 320 x 240, 30 frames of 100 ms, a small figure (a disc a tenth of the
// picture wide) moving across a still photograph. `graine` picks the photograph's noise and the figure's path.
std::string gifAnime(int graine) {
    constexpr int w = 320, h = 240, cote = w / 10, trames = 30;
    const plateforme::Bitmap photo = banc::bruit(w, h, 10, static_cast<unsigned>(graine));
    std::vector<plateforme::Bitmap> liste;
    for (int f = 0; f < trames; ++f) {
        plateforme::Bitmap t = photo;
        const int x0 = (w - cote) * f / (trames - 1);
        const int y0 = static_cast<int>(std::lround((h - cote) / 2.0 * (1 + std::sin(0.2 * f + graine))));
        uint8_t* p = t.pixelsModifiables();
        for (int y = 0; y < cote; ++y)
            for (int x = 0; x < cote; ++x) {
                const double dx = x - cote / 2.0 + 0.5, dy = y - cote / 2.0 + 0.5;
                if (dx * dx + dy * dy > cote * cote / 4.0) continue;
                uint8_t* q = p + (static_cast<size_t>(y0 + y) * w + x0 + x) * 4;
                q[0] = 210, q[1] = 40, q[2] = 40;
            }
        liste.push_back(std::move(t));
    }
    const auto gif = plateforme::encoderGIFAnime(liste, 100);
    return std::string(gif.begin(), gif.end());
}

// A hostile animation: 1,000 frames of 160 x 120, each unlike the one before everywhere (colour ramps shifted at
// every frame).
std::vector<uint8_t> gifHostile() {
    constexpr int w = 160, h = 120;
    std::vector<plateforme::Bitmap> trames;
    for (int f = 0; f < 1000; ++f) {
        plateforme::Bitmap t(w, h);
        uint8_t* p = t.pixelsModifiables();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
                q[0] = static_cast<uint8_t>(x + y + 37 * f);
                q[1] = static_cast<uint8_t>(3 * x + 91 * f);
                q[2] = static_cast<uint8_t>(5 * y + 13 * f);
                q[3] = 255;
            }
        trames.push_back(std::move(t));
    }
    return plateforme::encoderGIFAnime(trames, 100);
}

PageLocale page(std::string type, std::string corps) {
    PageLocale p;
    p.typeContenu = std::move(type);
    p.corps = std::move(corps);
    p.entetes["Cache-Control"] = "max-age=3600";
    return p;
}

struct Fin : plateforme::DelegueVue {
    int terminees = 0;
    void terminee() override { ++terminees; }
};

double secondes(Horloge::time_point a, Horloge::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs `bloc` on the model engine's queue from a thread of its own, the main loop turning meanwhile.
void surFileMoteur(ada::MoteurADA& moteur, const std::function<void()>& bloc) {
    std::atomic<bool> fait{false};
    std::thread t([&] {
        moteur.surFileEnAttente(bloc);
        fait = true;
    });
    attendre([&] { return fait.load(); }, 600);
    t.join();
}

// Processor seconds (user and system) of every web-content process under this one, by process id.
std::map<int, double> tempsProcessusWeb() {
    std::map<int, int> parents;
    std::map<int, std::string> noms;
    std::map<int, double> temps;
    const double tic = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string nom = e.path().filename();
        if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string ligne;
        if (!std::getline(f, ligne)) continue;
        auto ouvre = ligne.find('('), ferme = ligne.rfind(')');
        if (ouvre == std::string::npos || ferme == std::string::npos) continue;
        std::istringstream reste(ligne.substr(ferme + 2));
        std::vector<std::string> champs;
        for (std::string c; reste >> c;) champs.push_back(c);
        if (champs.size() < 13) continue;  // state ppid ... utime(12) stime(13), from field 3
        int pid = std::stoi(nom);
        parents[pid] = std::stoi(champs[1]);
        noms[pid] = ligne.substr(ouvre + 1, ferme - ouvre - 1);
        temps[pid] = (std::stod(champs[11]) + std::stod(champs[12])) / tic;
    }
    std::map<int, double> resultat;
    const int moi = static_cast<int>(::getpid());
    for (const auto& [pid, nom] : noms) {
        if (nom.rfind("WebKitWebProces", 0) != 0) continue;
        for (int p = parents[pid], n = 0; p > 1 && n < 64; p = parents.count(p) ? parents[p] : 0, ++n)
            if (p == moi) {
                resultat[pid] = temps[pid];
                break;
            }
    }
    return resultat;
}

// The web processes' share of one core between two readings of their times `duree` seconds apart.
double partCPU(const std::map<int, double>& avant, const std::map<int, double>& apres, double duree) {
    double cpu = 0;
    for (const auto& [pid, s] : apres) cpu += s - (avant.count(pid) ? avant.at(pid) : 0);
    return cpu / duree;
}

// The web processes' share of one core over `duree` seconds once WebKit has settled the last load. That
// load's own aftermath (WebKit lays out and settles a large page for a few seconds after it reports finished,
// screening or not) is not what is measured: wait until one second passes with the web processes under a
// tenth of a core, for at most 20 s. A page that keeps working (a timer ticking in every frame) never gets
// there, and its cost is then what the `duree` seconds measure. `debut`, when given, runs as their start
// (what the page is asked to do meanwhile).
double partCPUApresChargement(double duree, const std::function<void()>& debut = {}) {
    for (auto t = Horloge::now(); secondes(t, Horloge::now()) < 20;) {
        auto avant = tempsProcessusWeb();
        auto u = Horloge::now();
        attendre([] { return false; }, 1);
        if (partCPU(avant, tempsProcessusWeb(), secondes(u, Horloge::now())) < 0.1) break;
    }
    auto avant = tempsProcessusWeb();
    auto t = Horloge::now();
    if (debut) debut();
    attendre([] { return false; }, duree - secondes(t, Horloge::now()));
    auto apres = tempsProcessusWeb();
    return partCPU(avant, apres, secondes(t, Horloge::now()));
}

// How many of the first `n` images of an image page a PNG snapshot shows: the page's images, `largeur` x
// `hauteur` pixels, sit side by side from (8, 8), wrapping at the view's width, their lines 4 pixels apart; an
// image counts as shown when the square at its centre holds a pixel that is not the page's white (a blurred
// image counts).
int imagesDessinees(const std::string& png, int n, int largeur, int hauteur) {
    auto image = plateforme::decoderImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), 16384);
    if (!image) return 0;
    const int parLigne = std::max(1, (image->largeur() - 16) / largeur);
    int vues = 0;
    for (int k = 0; k < n; ++k) {
        const int x = 8 + largeur * (k % parLigne) + largeur / 2 - 8;
        const int y = 8 + (hauteur + 4) * (k / parLigne) + hauteur / 2 - 8;
        bool vue = false;
        for (int j = y; j < std::min(y + 16, image->hauteur()) && !vue; ++j)
            for (int i = x; i < std::min(x + 16, image->largeur()) && !vue; ++i) {
                const uint8_t* p = image->ligne(j) + 4 * i;
                vue = p[0] < 240 || p[1] < 240 || p[2] < 240;
            }
        vues += vue;
    }
    return vues;
}

// One screened load, the instants seen by the bench on the screening path (seconds from the load's start).
struct Releve {
    double total = 0, finChargement = 0, inference = 0;
    size_t executions = 0;  // the models' runs, all four
    std::vector<double> messages, recus, soumis, verdicts;  // verdicts: every answer of the engine
    double recuperation = 0;                                 // the fetches' own times, summed
    std::map<std::string, int> etats;                        // the verdicts given, by state
};

// The time the model engine spent on a screened load's images, busy: it judges one image at a time, in the order
// asked, so each verdict's work starts at its request or at the previous verdict, whichever is later.
double moteurOccupe(const Releve& r) {
    std::vector<double> soumis = r.soumis;
    std::sort(soumis.begin(), soumis.end());
    double precedent = 0, travail = 0;
    for (size_t k = 0; k < std::min(soumis.size(), r.verdicts.size()); ++k) {
        travail += r.verdicts[k] - std::max(soumis[k], precedent);
        precedent = r.verdicts[k];
    }
    return travail;
}

}  // namespace

int main(int argc, char** argv) {
    auto t0 = Horloge::now();
    auto jalon = [&](const char* quoi) {
        if (std::getenv("BENCH_JALONS"))
            std::fprintf(stderr, "%.2f %s\n", std::chrono::duration<double>(Horloge::now() - t0).count(), quoi);
    };
    // The waits block on the main loop until something comes: a tick every second lets them see their time-out
    // when nothing else does.
    auto reveil = plateforme::filePrincipale()->repeter(1, 1, [] {});
    if (argc < 3) {
        std::cerr << "usage : bench_navigateur <tours> <dossier des modèles de banc>\n";
        return 2;
    }
    int tours = std::max(1, std::atoi(argv[1]));
    const std::string dossierModeles = argv[2];
    SitesLocaux sites;
    std::vector<std::string> pages, pagesImages, hotes{"doubleclick.net", "adnxs.com", "criteo.com"};
    const std::string texte =
        "<p>Le conseil municipal s'est réuni jeudi soir pour examiner le budget de la cantine, la rénovation du "
        "gymnase et le calendrier des travaux de la rue principale. Les habitants ont posé de nombreuses questions "
        "sur la circulation pendant le chantier et sur l'accueil périscolaire du mercredi.</p>\n";
    for (int i = 0; i < 6; ++i) {
        std::string hote = "texte" + std::to_string(i) + ".test";
        hotes.push_back(hote);
        std::string corps = "<!doctype html><meta charset=utf-8><title>Texte " + std::to_string(i) + "</title><h1>Article</h1>";
        for (int k = 0; k < 600; ++k) corps += texte;
        sites.servir(hote, "/", page("text/html; charset=utf-8", corps));
        pages.push_back("https://" + hote + "/");
    }
    for (int i = 0; i < 6; ++i) {
        std::string hote = "images" + std::to_string(i) + ".test";
        hotes.push_back(hote);
        std::string corps = "<!doctype html><meta charset=utf-8><title>Images " + std::to_string(i) + "</title>";
        for (int k = 0; k < 20; ++k) {
            std::string chemin = "/img" + std::to_string(k) + ".png";
            sites.servir(hote, chemin, page("image/png", imagePNG(128, i * 20 + k)));
            corps += "<img src=\"" + chemin + "\" width=128 height=128>";
        }
        for (int k = 0; k < 4; ++k) {  // advertising, from other sites
            std::string regie = hotes[static_cast<size_t>(k % 3)];
            std::string chemin = "/pub" + std::to_string(i) + "-" + std::to_string(k) + ".png";
            sites.servir(regie, chemin, page("image/png", imagePNG(128, 500 + k)));
            corps += "<img src=\"https://" + regie + chemin + "\" width=128 height=128>";
        }
        sites.servir(hote, "/", page("text/html; charset=utf-8", corps));
        pages.push_back("https://" + hote + "/");
        pagesImages.push_back(pages.back());
    }
    // Pages of animated GIFs (a figure moving over a photograph, each GIF its own), and the same pages with each
    // GIF's first frame as a still GIF.
    std::vector<std::string> pagesAnimees;
    for (int i = 0; i < pagesAnimeesNombre; ++i) {
        std::string hote = "animees" + std::to_string(i) + ".test";
        hotes.push_back(hote);
        for (int k = 0; k < gifsParPage; ++k) {
            const std::string gif = gifAnime(i * gifsParPage + k);
            const auto fixe = plateforme::premiereTrame(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(gif.data()), gif.size()));
            if (gif.empty() || fixe.empty()) {
                std::cerr << "GIF animé du banc non fait\n";
                return 1;
            }
            sites.servir(hote, "/anime" + std::to_string(k) + ".gif", page("image/gif", gif));
            sites.servir(hote, "/fixe" + std::to_string(k) + ".gif",
                         page("image/gif", std::string(fixe.begin(), fixe.end())));
        }
        pagesAnimees.push_back("https://" + hote + "/");
    }
    // Pages of photographs in AVIF, and the same pages with the same photographs in JPEG.
    std::vector<std::string> pagesPhotos;
    size_t octetsAVIF = 0, octetsJPEG = 0;
    for (int i = 0; i < pagesPhotosNombre; ++i) {
        std::string hote = "photos" + std::to_string(i) + ".test";
        hotes.push_back(hote);
        for (int k = 0; k < photosParPage; ++k) {
            const auto image = banc::photo(largeurPhoto, hauteurPhoto, static_cast<unsigned>(700 + i * photosParPage + k));
            plateforme::OptionsAVIF options;
            options.qualite = qualiteAVIF;
            const auto avif = plateforme::encoderAVIF({image}, 0, options);
            const auto jpeg = plateforme::encoderJPEG(image, qualiteJPEG);
            if (avif.empty() || jpeg.empty()) {
                std::cerr << "photographie du banc non faite (" << (avif.empty() ? "AVIF" : "JPEG") << ")\n";
                return 1;
            }
            octetsAVIF += avif.size();
            octetsJPEG += jpeg.size();
            sites.servir(hote, "/avif" + std::to_string(k) + ".avif", page("image/avif", std::string(avif.begin(), avif.end())));
            sites.servir(hote, "/jpeg" + std::to_string(k) + ".jpg", page("image/jpeg", std::string(jpeg.begin(), jpeg.end())));
        }
        pagesPhotos.push_back("https://" + hote + "/");
    }
    // The same image pages for the screened loads, at "/ecran?<n>": each load's pictures under addresses of its
    // own ("?<n>" added), so that none comes judged from the engine's memory cache of an earlier load. So are the
    // pages of GIFs, at "/anime?<n>" and "/fixe?<n>", and those of photographs, at "/avif?<n>" and "/jpeg?<n>".
    sites.servir([](const tests::RequeteSite& r) -> std::optional<tests::PageLocale> {
        std::string corps;
        if (r.chemin == "/ecran" && r.hote.rfind("images", 0) == 0) {
            const std::string i = r.hote.substr(6, r.hote.find('.') - 6);
            corps = "<!doctype html><meta charset=utf-8><title>Images " + i + "</title>";
            for (int k = 0; k < 20; ++k)
                corps += "<img src=\"/img" + std::to_string(k) + ".png?" + r.requete + "\" width=128 height=128>";
        } else if ((r.chemin == "/anime" || r.chemin == "/fixe") && r.hote.rfind("animees", 0) == 0) {
            corps = "<!doctype html><meta charset=utf-8><title>GIF</title>";
            for (int k = 0; k < gifsParPage; ++k)
                corps += "<img src=\"" + r.chemin + std::to_string(k) + ".gif?" + r.requete + "\" width=320 height=240>";
        } else if ((r.chemin == "/avif" || r.chemin == "/jpeg") && r.hote.rfind("photos", 0) == 0) {
            corps = "<!doctype html><meta charset=utf-8><title>Photos</title>";
            const std::string extension = r.chemin == "/avif" ? ".avif?" : ".jpg?";
            for (int k = 0; k < photosParPage; ++k)
                corps += "<img src=\"" + r.chemin + std::to_string(k) + extension + r.requete + "\" width=" +
                         std::to_string(largeurPhoto / 2) + " height=" + std::to_string(hauteurPhoto / 2) + ">";
        } else {
            return std::nullopt;
        }
        tests::PageLocale p;
        p.typeContenu = "text/html; charset=utf-8";
        p.corps = corps;
        return p;
    });
    // The idle page: 2,000 empty iframes.
    const std::string pageCadres = "https://cadres.test/";
    hotes.push_back("cadres.test");
    {
        std::string corps = "<!doctype html><meta charset=utf-8><title>Cadres</title>";
        for (int k = 0; k < 2000; ++k) corps += "<iframe width=20 height=20></iframe>";
        sites.servir("cadres.test", "/", page("text/html; charset=utf-8", corps));
    }
    // The restyle page: 5,000 lines of text, every tenth with a class of its own and every hundredth with a
    // background picture of the site, those styled after the body's class (colours, borders, the pictures'
    // position: nothing that moves the lines, so the page alone keeps its pace with room to spare and a costly
    // screening shows in the share). On the event "restyle-debut" (events reach the page's listeners from any
    // script world), its script toggles that class every 100 ms for as many milliseconds as its address's query
    // says, then writes the number of toggles in its title.
    const std::string pageStyles = "https://styles.test/";
    hotes.push_back("styles.test");
    {
        std::string corps =
            "<!doctype html><meta charset=utf-8><title>Styles</title><style>"
            ".t { margin: 1px 4px; font: 13px sans-serif; color: #333 }"
            ".c0 { border-left: 3px solid #c60 } body.b .c0 { border-left-color: #06c }"
            ".c1 { background: #eef } body.b .c1 { background: #fee }"
            ".c2 { color: #063 } body.b .c2 { text-decoration: underline }"
            ".f { height: 48px; padding-left: 56px; background: no-repeat 0 0 / 48px 48px }"
            "body.b .f { background-position: 4px 0 }";
        for (int k = 0; k < 5; ++k) {
            const std::string chemin = "/fond" + std::to_string(k) + ".png";
            sites.servir("styles.test", chemin, page("image/png", imagePNG(64, 900 + k)));
            corps += ".f" + std::to_string(k) + " { background-image: url(" + chemin + ") }";
        }
        corps += "</style><body>";
        for (int k = 0; k < 5000; ++k) {
            std::string classe = "t";
            if (k % 100 == 0) classe += " f f" + std::to_string(k / 100 % 5);
            else if (k % 10 == 0) classe += " c" + std::to_string(k / 10 % 3);
            corps += "<div class=\"" + classe + "\">Ligne " + std::to_string(k) + " du tableau des inscriptions</div>";
        }
        corps +=
            "<script>"
            "document.addEventListener('restyle-debut', () => {"
            "  document.title = 'Styles';"
            "  const debut = performance.now();"
            "  let bascules = 0;"
            "  const minuterie = setInterval(() => {"
            "    if (performance.now() - debut > Number(location.search.slice(1))) {"
            "      clearInterval(minuterie);"
            "      document.title = 'bascules ' + bascules;"
            "    } else {"
            "      document.body.classList.toggle('b');"
            "      ++bascules;"
            "    }"
            "  }, 100);"
            "});"
            "</script>";
        sites.servir("styles.test", "/", page("text/html; charset=utf-8", corps));
    }

    jalon("sites");
    auto contexteSimple = plateforme::creerContexteWebEssai(sites.optionsContexte(hotes, sites.dossier() + "/simple"));
    auto contexteProtege = plateforme::creerContexteWebEssai(sites.optionsContexte(hotes, sites.dossier() + "/protege"));

    auto vueSimple = contexteSimple->creerVue();
    Fin finSimple;
    vueSimple->definirDelegue(&finSimple);

    BloqueurPubs bloqueur(contexteProtege->magasinRegles());
    auto donnees = DonneesNavigateur::creer(sites.dossier() + "/donnees", plateforme::filePrincipale());
    Filtre filtre;
    filtre.nsfwDetectionEnabled = false;
    MoteurNavigateur::Dependances d;
    d.file = plateforme::filePrincipale();
    d.contexte = contexteProtege.get();
    d.donnees = donnees.get();
    d.bloqueur = &bloqueur;
    auto moteur = MoteurNavigateur::creer(filtre, std::move(d));
    if (!attendre([&] { return bloqueur.liste() != nullptr; })) {
        std::cerr << "liste anti-publicités non compilée\n";
        return 1;
    }

    // The screening side: a web context and ad-block list of its own (its pages' scripts never share a web
    // process with the other sides), the page script, the real image fetcher (through the stand-in sites'
    // proxy) and the real model engine on the benchmark models.
    auto contexteEcran = plateforme::creerContexteWebEssai(sites.optionsContexte(hotes, sites.dossier() + "/ecran"));
    BloqueurPubs bloqueurEcran(contexteEcran->magasinRegles());
    ada::MoteurADA ada(dossierModeles);
    ada.charger(nullptr, nullptr);
    const std::string fichierCA = sites.dossier() + "/ca-banc.pem";
    std::ofstream(fichierCA) << sites.certificatPEM();
    std::optional<Releve> releve;  // the screened load being timed
    Horloge::time_point debutReleve;
    auto instant = [&] { return secondes(debutReleve, Horloge::now()); };
    auto de = tests::dependancesEcran(contexteEcran.get(), donnees.get(), &ada);
    de.bloqueur = &bloqueurEcran;
    // The screening path, seen through the navigation engine's fetch and verdict dependencies: every image
    // message of the page asks for its bytes, then for the model engine's verdict, which goes on to the page
    // at once (the navigation engine answers the page's message in the callback). The bench notes each step.
    de.analyserImage = [&, juger = de.analyserImage](std::vector<uint8_t> o, std::optional<std::string> cle,
                                                     std::function<void(std::optional<ImageJugee>)> fini) {
        if (releve) releve->soumis.push_back(instant());
        juger(std::move(o), std::move(cle), [&, fini = std::move(fini)](std::optional<ImageJugee> j) {
            const auto etat = j ? std::string(ada::texteVerdict(j->verdict)) : "aucun";
            fini(std::move(j));
            if (!releve) return;
            releve->verdicts.push_back(instant());
            ++releve->etats[etat];
        });
    };
    de.telechargerImage = [&](const std::string& u, const std::string& referent,
                              std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
        if (releve) releve->messages.push_back(instant());
        auto q = tests::requeteImageSites(sites, u, referent, fichierCA);
        const double debut = instant();
        plateforme::recupererImageWeb(std::move(q), plateforme::filePrincipale(),
                                      [&, debut, fini = std::move(fini)](std::optional<std::vector<uint8_t>> o) {
                                          if (releve) {
                                              releve->recus.push_back(instant());
                                              releve->recuperation += instant() - debut;
                                          }
                                          fini(std::move(o));
                                      });
    };
    Filtre filtreEcran;
    filtreEcran.nsfwDetectionEnabled = true;
    auto ecran = MoteurNavigateur::creer(filtreEcran, std::move(de));
    if (!attendre([&] { return bloqueurEcran.liste() != nullptr; })) {
        std::cerr << "liste anti-publicités non compilée\n";
        return 1;
    }
    if (!attendre([&] { return ada.estPret(); }, 120)) {
        std::cerr << "modèles de banc non chargés : " << dossierModeles << "\n";
        return 1;
    }

    auto chargerSimple = [&](const std::string& url) {
        int avant = finSimple.terminees;
        vueSimple->chargerURL(url);
        return attendre([&] { return finSimple.terminees > avant; });
    };
    auto chargeurMoteur = [](std::shared_ptr<MoteurNavigateur>& m) {
        auto finies = std::make_shared<int>(0);
        m->surChangement = [finies, brut = m.get()] {
            if (!brut->vue()->chargement() && brut->vue()->progression() >= 1.0) ++*finies;
        };
        return [&m, finies](const std::string& url) {
            *finies = 0;
            m->charger(url);
            return attendre([&] { return *finies > 0 && m->vue()->url() == url && !m->vue()->chargement(); });
        };
    };
    auto chargerProtege = chargeurMoteur(moteur);
    auto chargerEcran = chargeurMoteur(ecran);
    std::map<std::string, double> dernierTemps;
    auto tour = [&](auto& charger) {
        double total = 0;
        for (const auto& p : pages) {
            jalon(p.c_str());
            auto debut = Horloge::now();
            if (!charger(p)) {
                std::cerr << "chargement inachevé : " << p << "\n";
                std::exit(1);
            }
            double t = secondes(debut, Horloge::now());
            dernierTemps[p] = t;
            total += t;
        }
        return total;
    };

    auto lireInference = [&](bool viderCache) {
        double v = 0;
        surFileMoteur(ada, [&] {
            v = ada.secondesInference;
            if (viderCache) ada.cache.clear();
        });
        return v;
    };
    auto lireExecutions = [&] {
        size_t n = 0;
        surFileMoteur(ada, [&] {
            for (auto m : {ada::MoteurADA::Modele::nudenet, ada::MoteurADA::Modele::yahoo, ada::MoteurADA::Modele::gore,
                           ada::MoteurADA::Modele::humain})
                n += ada.executions(m);
        });
        return n;
    };
    // One screened load of a page of pictures (`adresse`, an address of its own given by the query added), the
    // verdict cache emptied: timed until the page has finished loading, has posted its images (at least its
    // `images` own ones, `largeur` x `hauteur`) and has had every one fetched and judged, and one script round trip
    // has carried the last verdict into the page. Then, untimed, a snapshot must show them all.
    int chargementsEcran = 0;
    auto chargerEcranMesure = [&](const std::string& adresse, int images = 20, int largeur = 128, int hauteur = 128) {
        const std::string url = adresse + "?" + std::to_string(++chargementsEcran);
        jalon(url.c_str());
        double avant = lireInference(true);
        const size_t executionsAvant = lireExecutions();
        releve.emplace();
        debutReleve = Horloge::now();
        if (!chargerEcran(url)) {
            std::cerr << "chargement inachevé (examen des images) : " << url << "\n";
            std::exit(1);
        }
        releve->finChargement = instant();
        auto jugees = [&] {
            return releve->messages.size() >= static_cast<size_t>(images) &&
                   releve->recus.size() == releve->messages.size() &&
                   releve->verdicts.size() == releve->soumis.size();
        };
        for (;;) {
            if (!attendre(jugees)) {
                std::cerr << "images non jugées : " << url << " (" << releve->messages.size() << " messages, "
                          << releve->recus.size() << " reçues, " << releve->verdicts.size() << " jugées)\n";
                std::exit(1);
            }
            size_t messages = releve->messages.size();
            bool retour = false;
            ecran->vue()->evaluerScript("0", [&](bool) { retour = true; });
            attendre([&] { return retour; });
            if (releve->messages.size() == messages && jugees()) break;
        }
        releve->total = instant();
        Releve r = std::move(*releve);
        releve.reset();
        r.inference = lireInference(false) - avant;
        r.executions = lireExecutions() - executionsAvant;
        int vues = 0;
        for (int essai = 0; essai < 30 && vues < images; ++essai) {
            std::optional<std::string> png;
            bool fait = false;
            ecran->vue()->instantanePNG([&](std::optional<std::string> i) {
                png = std::move(i);
                fait = true;
            });
            attendre([&] { return fait; });
            vues = png ? imagesDessinees(*png, images, largeur, hauteur) : 0;
            if (vues < images) attendre([] { return false; }, 0.1);
        }
        if (vues < images) {
            std::cerr << "images jugées mais non montrées : " << url << " (" << vues << " sur " << images << ")\n";
            std::exit(1);
        }
        if (std::getenv("BENCH_DETAIL")) {
            auto liste = [](const char* nom, const std::vector<double>& v) {
                std::fprintf(stderr, "  %s %zu:", nom, v.size());
                for (double x : v) std::fprintf(stderr, " %.0f", x * 1000);
                std::fprintf(stderr, "\n");
            };
            std::fprintf(stderr, "%s total %.0f fin %.0f inference %.0f\n", url.c_str(), r.total * 1000,
                         r.finChargement * 1000, r.inference * 1000);
            liste("messages", r.messages);
            liste("recus", r.recus);
            liste("soumis", r.soumis);
            liste("verdicts", r.verdicts);
        }
        return r;
    };

    jalon("prêt");
    tour(chargerSimple);  // warm-up: both caches filled
    tour(chargerProtege);
    for (const auto& p : pagesImages) chargerEcranMesure(p + "ecran");
    for (const auto& p : pagesAnimees)
        for (const char* cote : {"anime", "fixe"}) chargerEcranMesure(p + cote, gifsParPage, 320, 240);
    for (const auto& p : pagesPhotos)
        for (const char* cote : {"avif", "jpeg"})
            chargerEcranMesure(p + cote, photosParPage, largeurPhoto / 2, hauteurPhoto / 2);
    jalon("chauffé");
    double simple = 0, protege = 0;
    double simpleImages = 0, ecranImages = 0, inference = 0;
    std::vector<Releve> releves;
    struct Cote {
        double total = 0, inference = 0, occupe = 0;
        size_t executions = 0;
        void ajouter(const Releve& r) {
            total += r.total;
            inference += r.inference;
            occupe += moteurOccupe(r);
            executions += r.executions;
        }
    } gifsAnimes, gifsFixes, photosAVIF, photosJPEG;
    for (int t = 0; t < tours; ++t) {
        simple += tour(chargerSimple);
        for (const auto& p : pagesImages) {
            Releve r = chargerEcranMesure(p + "ecran");
            simpleImages += dernierTemps[p];
            ecranImages += r.total;
            inference += r.inference;
            releves.push_back(std::move(r));
        }
        protege += tour(chargerProtege);
        // The pages of GIFs, animated and still, the side loaded first changing from page to page and every
        // round (the first load of a round on a site also opens its connection).
        for (size_t i = 0; i < pagesAnimees.size(); ++i)
            for (bool anime : {(t + i) % 2 == 0, (t + i) % 2 != 0}) {
                Releve r = chargerEcranMesure(pagesAnimees[i] + (anime ? "anime" : "fixe"), gifsParPage, 320, 240);
                (anime ? gifsAnimes : gifsFixes).ajouter(r);
            }
        // The pages of photographs, AVIF and JPEG, the side loaded first changing as for the GIFs.
        for (size_t i = 0; i < pagesPhotos.size(); ++i)
            for (bool avif : {(t + i) % 2 == 0, (t + i) % 2 != 0}) {
                Releve r = chargerEcranMesure(pagesPhotos[i] + (avif ? "avif" : "jpeg"), photosParPage,
                                              largeurPhoto / 2, hauteurPhoto / 2);
                (avif ? photosAVIF : photosJPEG).ajouter(r);
            }
    }

    // The models' time for a hostile animation over that of its first frame as a still, each judged on the
    // engine's page path, its verdict cache emptied, once a round.
    jalon("hostile");
    const auto hostile = gifHostile();
    const auto uneTrame = plateforme::premiereTrame(hostile);
    if (hostile.empty() || uneTrame.empty()) {
        std::cerr << "animation hostile du banc non faite\n";
        return 1;
    }
    auto tempsJugement = [&](const std::vector<uint8_t>& octets) {
        const double avant = lireInference(true);
        bool fini = false, jugee = false;
        ada.jugerImagePage(octets, 1, plateforme::filePrincipale(), [&](std::optional<ada::MoteurADA::ImageJugee> j) {
            fini = true;
            jugee = j.has_value();
        });
        if (!attendre([&] { return fini; }, 600) || !jugee) {
            std::cerr << "animation hostile non jugée\n";
            std::exit(1);
        }
        return lireInference(false) - avant;
    };
    double tempsHostile = 0, tempsUneTrame = 0;
    for (int t = 0; t < tours; ++t) {
        tempsHostile += tempsJugement(hostile);
        tempsUneTrame += tempsJugement(uneTrame);
    }

    // Idle: the screened view on 2,000 empty iframes (the other views stay on their last page).
    jalon("cadres");
    if (!chargerEcran(pageCadres)) {
        std::cerr << "chargement inachevé : " << pageCadres << "\n";
        return 1;
    }
    double partRepos = partCPUApresChargement(5);

    // Restyle: the restyle page toggling its body's class, in the protected browser with screening off, then
    // on, in turn once per round, each window `fenetre` seconds (5 s over the number of rounds, at least 1 s).
    // Both views hold the page, loaded once, and only the one measured toggles: the web processes are measured
    // all together, and windows of the two sides follow each other closely, so that what else the machine does
    // weighs on both alike.
    struct Restyle {
        double part = 0;   // the share of one core over all the side's windows (the windows are of one length)
        int bascules = 0;  // in all the side's windows
    };
    const double fenetre = std::max(1.0, 5.0 / tours);
    const std::string pageStylesFenetre = pageStyles + "?" + std::to_string(std::lround(fenetre * 1000));
    for (auto* chargeur : {&chargerProtege, &chargerEcran})
        if (!(*chargeur)(pageStylesFenetre)) {
            std::cerr << "chargement inachevé : " << pageStylesFenetre << "\n";
            return 1;
        }
    auto restyle = [&](Restyle& r, std::shared_ptr<MoteurNavigateur>& mesure) {
        auto vue = mesure->vue();
        r.part += partCPUApresChargement(fenetre, [&] {
            vue->evaluerScript("document.dispatchEvent(new Event('restyle-debut')); 0", [](bool) {});
        }) / tours;
        const std::string prefixe = "bascules ";
        const bool fini = attendre([&] { return vue->titre().rfind(prefixe, 0) == 0; });
        const int bascules = fini ? std::atoi(vue->titre().c_str() + prefixe.size()) : 0;
        if (bascules <= 0) {
            std::cerr << "la page de styles n'a pas basculé : " << pageStylesFenetre << " (titre « "
                      << vue->titre() << " »)\n";
            std::exit(1);
        }
        r.bascules += bascules;
    };
    jalon("styles");
    Restyle restyleSans, restyleAvec;
    for (int t = 0; t < tours; ++t) {
        restyle(restyleSans, moteur);
        restyle(restyleAvec, ecran);
    }
    if (restyleSans.part <= 0) {
        std::cerr << "aucun temps processeur mesuré sur la page de styles sans examen des images\n";
        return 1;
    }
    jalon("mesuré");

    int n = tours * static_cast<int>(pages.size());
    int ni = tours * static_cast<int>(pagesImages.size());
    // Where the screened loads' time went, summed over them: until the first verdict request (the page's
    // parse, its first message, that image's fetch), the engine busy (inside and outside the runtime: image
    // decoding, tensors, the return to the main queue), the engine idle waiting for fetched images before
    // its last verdict, and after that verdict until it is in the page.
    double premiereDemande = 0, occupe = 0, attente = 0, apres = 0, recuperation = 0, finChargement = 0, dernierRecu = 0;
    size_t messages = 0;
    std::map<std::string, int> etats;
    for (const auto& r : releves) {
        messages += r.messages.size();
        for (const auto& [e, k] : r.etats) etats[e] += k;
        recuperation += r.recuperation;
        finChargement += r.finChargement;
        if (!r.recus.empty()) dernierRecu += *std::max_element(r.recus.begin(), r.recus.end());
        if (r.soumis.empty() || r.verdicts.empty()) continue;
        const double travail = moteurOccupe(r);
        const double premiere = *std::min_element(r.soumis.begin(), r.soumis.end());
        premiereDemande += premiere;
        occupe += travail;
        attente += r.verdicts.back() - premiere - travail;
        apres += r.total - r.verdicts.back();
    }
    std::string texteEtats;
    for (const auto& [e, k] : etats) texteEtats += (texteEtats.empty() ? "" : ", ") + e + " " + std::to_string(k);
    std::printf("pages: %zu (6 text-heavy, 6 image-heavy with 4 third-party ad images each), rounds: %d\n", pages.size(), tours);
    std::printf("plain-webview-ms-per-load: %.1f\n", simple * 1000 / n);
    std::printf("protected-browser-ms-per-load: %.1f\n", protege * 1000 / n);
    std::printf("screened: the 6 image-heavy pages, verdict cache emptied, 4 models of MobileNetV2 cost; image "
                "messages per load %.1f (20 images), verdicts: %s\n",
                static_cast<double>(messages) / ni, texteEtats.c_str());
    std::printf("plain-webview-ms-per-image-page: %.1f\n", simpleImages * 1000 / ni);
    std::printf("screened-ms-to-last-image-shown: %.1f\n", ecranImages * 1000 / ni);
    std::printf("screened-ms-per-page: page-finished %.1f, last-fetch-done %.1f, fetch-per-message %.1f; to the "
                "last image shown: first-verdict-request %.1f + engine-busy %.1f (runtime %.1f, outside %.1f) + "
                "engine-waiting-for-images %.1f + after-last-verdict %.1f\n",
                finChargement * 1000 / ni, dernierRecu * 1000 / ni,
                recuperation * 1000 / std::max<double>(1, static_cast<double>(messages)), premiereDemande * 1000 / ni,
                occupe * 1000 / ni, inference * 1000 / ni, (occupe - inference) * 1000 / ni, attente * 1000 / ni,
                apres * 1000 / ni);
    std::printf("runtime-ms-per-image-page: %.1f\n", inference * 1000 / ni);
    std::printf("screening-vs-inference: %.2f\n", (ecranImages - simpleImages) / inference);
    std::printf("idle-frames-cpu: %.2f\n", partRepos);
    std::printf("restyle: 5,000 elements, the body's class toggled every 100 ms; web processes' share of one core "
                "over %d alternating windows of %.1f s a side: screening off %.3f (%d toggles), on %.3f (%d "
                "toggles)\n",
                tours, fenetre, restyleSans.part, restyleSans.bascules, restyleAvec.part, restyleAvec.bascules);
    std::printf("restyle-cpu: %.2f\n", restyleAvec.part / restyleSans.part);
    const int na = tours * pagesAnimeesNombre;
    std::printf("gifs: %d pages of %d GIFs (320 x 240, 30 frames, a figure moving over a photograph), screened, "
                "verdict cache emptied; ms to the last image shown per page: animated %.1f, first frames as stills "
                "%.1f; runtime ms per page: animated %.1f, stills %.1f; model runs per picture: animated %.1f, "
                "stills %.1f\n",
                pagesAnimeesNombre, gifsParPage, gifsAnimes.total * 1000 / na, gifsFixes.total * 1000 / na,
                gifsAnimes.inference * 1000 / na, gifsFixes.inference * 1000 / na,
                static_cast<double>(gifsAnimes.executions) / (na * gifsParPage),
                static_cast<double>(gifsFixes.executions) / (na * gifsParPage));
    std::printf("animated-vs-still: %.2f\n", gifsAnimes.total / gifsFixes.total);
    std::printf("hostile animation: 1,000 frames of 160 x 120, each unlike the one before; runtime ms: the animation "
                "%.1f, its first frame as a still %.1f\n",
                tempsHostile * 1000 / tours, tempsUneTrame * 1000 / tours);
    std::printf("hostile-animation-vs-one-frame: %.2f (the engine's bound: %zu judgements a picture)\n",
                tempsHostile / tempsUneTrame, ada::MoteurADA::jugementsMaxImage);
    const int np = tours * pagesPhotosNombre;
    std::printf("photos: %d pages of %d photograph-like pictures (%d x %d, shown at half size; AVIF quality %d, %.1f "
                "KB a picture; JPEG quality %d, %.1f KB), screened, verdict cache emptied; ms per page to the last "
                "image shown: AVIF %.1f, JPEG %.1f; engine busy: AVIF %.1f (runtime %.1f, outside %.1f), JPEG %.1f "
                "(runtime %.1f, outside %.1f); model runs per picture: AVIF %.1f, JPEG %.1f\n",
                pagesPhotosNombre, photosParPage, largeurPhoto, hauteurPhoto, qualiteAVIF,
                octetsAVIF / 1000.0 / (pagesPhotosNombre * photosParPage), qualiteJPEG,
                octetsJPEG / 1000.0 / (pagesPhotosNombre * photosParPage), photosAVIF.total * 1000 / np,
                photosJPEG.total * 1000 / np, photosAVIF.occupe * 1000 / np, photosAVIF.inference * 1000 / np,
                (photosAVIF.occupe - photosAVIF.inference) * 1000 / np, photosJPEG.occupe * 1000 / np,
                photosJPEG.inference * 1000 / np, (photosJPEG.occupe - photosJPEG.inference) * 1000 / np,
                static_cast<double>(photosAVIF.executions) / (np * photosParPage),
                static_cast<double>(photosJPEG.executions) / (np * photosParPage));
    std::printf("avif-vs-jpeg: %.2f\n", photosAVIF.total / photosJPEG.total);
    std::printf("overhead-vs-plain-webview: %.2f\n", protege / simple);
    std::fflush(stdout);
    return 0;
}
