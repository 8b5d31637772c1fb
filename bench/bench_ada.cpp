// Benchmark driver of the model engine (bench/ada runs it).
//
//   bench_ada MODELS [REPETITIONS]        times, in one run, analyserEcran on a 1440 x 900 screenshot and
//                                         analyser on a 1 MB JPEG against bare ONNX Runtime runs of the same
//                                         models on the same tensors (same session options), then the idle
//                                         processor use of the loaded engine over 10 s
//   bench_ada --creer-jpeg FILE W H       writes a noisy W x H JPEG
//   bench_ada --memoire-decodage FILE     peak memory growth while decoding FILE for analysis
//
// The bare baseline replays the exact list of runs the engine made (recorded through
// observateurExecutions): tensors built once beforehand, only Session::Run timed.
#include <onnxruntime/onnxruntime_cxx_api.h>
#include <onnxruntime/onnxruntime_session_options_config_keys.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ada/Analyseur.hpp"
#include "ada/MoteurADA.hpp"
#include "bench/ImagesBanc.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Inference.hpp"

using namespace sentrelle;
using ada::MoteurADA;
using Horloge = std::chrono::steady_clock;
using banc::bruit;
using banc::ecran;

namespace {

struct Execution {
    MoteurADA::Modele modele;
    std::vector<uint8_t> octets;
};

double secondes(Horloge::duration d) { return std::chrono::duration<double>(d).count(); }

double mediane(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<uint8_t> lire(const std::string& f) {
    std::ifstream e(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(e), {}};
}

long crete() {
    std::ifstream s("/proc/self/status");
    std::string l;
    while (std::getline(s, l))
        if (l.rfind("VmHWM:", 0) == 0) return std::stol(l.substr(6));
    return 0;
}

// Bare ONNX Runtime: one session per slot with the engine's options.
struct Nu {
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "bench"};
    std::vector<Ort::Session> sessions;
    std::vector<std::string> entrees;
    std::vector<std::vector<std::string>> sorties;
    Ort::MemoryInfo memoire = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

    explicit Nu(const std::string& dossier) {
        Ort::SessionOptions o;
        o.SetIntraOpNumThreads(MoteurADA::nombreFils(plateforme::processeursActifs()));
        o.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        o.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
        o.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
        Ort::AllocatorWithDefaultOptions a;
        for (const char* nom : {"320n", "open_nsfw", "gore_classifier", "ssd_mobilenet"}) {
            sessions.emplace_back(env, (dossier + "/" + nom + ".onnx").c_str(), o);
            entrees.emplace_back(sessions.back().GetInputNameAllocated(0, a).get());
            sorties.emplace_back();
            for (size_t k = 0; k < sessions.back().GetOutputCount(); ++k)
                sorties.back().emplace_back(sessions.back().GetOutputNameAllocated(k, a).get());
        }
    }

    // The recorded runs as ready tensors.
    std::vector<std::pair<size_t, Ort::Value>> preparer(std::vector<Execution>& runs) {
        std::vector<std::pair<size_t, Ort::Value>> r;
        for (auto& e : runs) {
            static const int64_t fn[] = {1, 3, 320, 320}, fy[] = {1, 224, 224, 3}, fg[] = {1, 3, 224, 224},
                                 fh[] = {1, 300, 300, 3};
            switch (e.modele) {
                case MoteurADA::Modele::nudenet:
                    r.emplace_back(0, Ort::Value::CreateTensor(memoire, e.octets.data(), e.octets.size(), fn, 4,
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
                    break;
                case MoteurADA::Modele::yahoo:
                    r.emplace_back(1, Ort::Value::CreateTensor(memoire, e.octets.data(), e.octets.size(), fy, 4,
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
                    break;
                case MoteurADA::Modele::gore:
                    r.emplace_back(2, Ort::Value::CreateTensor(memoire, e.octets.data(), e.octets.size(), fg, 4,
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
                    break;
                case MoteurADA::Modele::humain:
                    r.emplace_back(3, Ort::Value::CreateTensor(memoire, e.octets.data(), e.octets.size(), fh, 4,
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8));
                    break;
            }
        }
        return r;
    }

    void executer(std::vector<std::pair<size_t, Ort::Value>>& runs) {
        for (auto& [s, v] : runs) {
            const char* e = entrees[s].c_str();
            std::vector<const char*> noms;
            for (const auto& n : sorties[s]) noms.push_back(n.c_str());
            auto r = sessions[s].Run(Ort::RunOptions{nullptr}, &e, &v, 1, noms.data(), noms.size());
            (void)r;
        }
    }
};

int creerJPEG(const std::string& f, int w, int h) {
    auto jpeg = plateforme::encoderJPEG(bruit(w, h, 12), 90);
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
    return jpeg.empty() ? 1 : 0;
}

int memoireDecodage(const std::string& f) {
    const auto octets = lire(f);
    const long avant = crete();
    auto image = MoteurADA::decoderImage(octets);
    const long apres = crete();
    if (!image) {
        std::fprintf(stderr, "bench_ada : %s illisible\n", f.c_str());
        return 1;
    }
    std::printf("décodage pour analyse de %s (%zu octets) -> %dx%d : mémoire de crête +%.1f Mo\n", f.c_str(),
                octets.size(), image->largeur(), image->hauteur(), static_cast<double>(apres - avant) / 1024.0);
    std::printf("peak-memory-decode-MB: %.1f\n", static_cast<double>(apres - avant) / 1024.0);
    return 0;
}

// The engine as the screen analysis sees it, run in place (the benchmark's thread waits for each verdict),
// every model run recorded.
class MoteurEnPlace : public ada::MoteurEcran {
public:
    explicit MoteurEnPlace(MoteurADA& m) : m_(m) {}
    void charger() override {}
    void appliquerReglage(const std::string& niveau, double s) override {
        m_.surFileEnAttente([&] { m_.appliquerReglage(niveau, s); });
    }
    void analyserEcran(plateforme::Bitmap image, bool complet, std::function<void(MoteurADA::ResultatEcran)> fin) override {
        images.emplace_back(image.largeur(), image.hauteur());
        MoteurADA::ResultatEcran r;
        m_.surFileEnAttente([&] {
            m_.observateurExecutions = [this](MoteurADA::Modele modele, std::span<const uint8_t> o) {
                runs.push_back({modele, std::vector<uint8_t>(o.begin(), o.end())});
            };
            r = m_.analyserEcran(image, complet);
            m_.observateurExecutions = nullptr;
        });
        fin(r);
    }
    std::vector<std::pair<int, int>> images;
    std::vector<Execution> runs;

private:
    MoteurADA& m_;
};

// One 1440 x 900 simulated display, the permission granted, the clock held still (no 3-second whole
// analysis falls due between the passes).
struct Banc {
    std::shared_ptr<plateforme::HorlogeManuelle> horloge = std::make_shared<plateforme::HorlogeManuelle>(1'700'000'000.0);
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::shared_ptr<plateforme::CaptureEcran> capture = std::make_shared<plateforme::CaptureEcran>(
        [] { return std::vector<plateforme::EcranCapturable>{{1, 1440, 900}}; });
    std::shared_ptr<ada::MoteurEcran> moteur;
    std::unique_ptr<ada::Analyseur> analyseur;

    explicit Banc(std::shared_ptr<ada::MoteurEcran> m) : moteur(std::move(m)) {
        plateforme::definirHorloge(horloge);
        app->definirEcrans({{1, {0, 0, 1440, 900}}}, 1);
        app->permissionEcran().definirAccordee(true);
        plateforme::Scene s;
        s.image = ecran(1440, 900);
        capture->definirScene(1, s);
        analyseur = std::make_unique<ada::Analyseur>(
            ada::SystemeAnalyse{file, app, capture, std::make_shared<plateforme::Bureau>(), moteur});
        analyseur->definirActif(true);
    }
    ~Banc() {
        analyseur.reset();
        plateforme::definirHorloge(nullptr);
    }
};

// An engine that finds everything safe and counts its calls (the idle case never reaches the models).
class MoteurSur : public ada::MoteurEcran {
public:
    void charger() override {}
    void appliquerReglage(const std::string&, double) override {}
    void analyserEcran(plateforme::Bitmap, bool, std::function<void(MoteurADA::ResultatEcran)> fin) override {
        ++appels;
        fin({});
    }
    size_t appels = 0;
};

// A plain read of every byte of the frame (the memory-bandwidth floor of looking at it once).
uint64_t lireOctets(const plateforme::Bitmap& b) {
    uint64_t s = 0;
    for (int y = 0; y < b.hauteur(); ++y) {
        const uint8_t* l = b.ligne(y);
        const size_t n = static_cast<size_t>(b.largeur()) * 4;
        uint64_t mot = 0;
        for (size_t k = 0; k + 8 <= n; k += 8) {
            std::memcpy(&mot, l + k, 8);
            s += mot;
        }
    }
    return s;
}

volatile uint64_t puits = 0;

// Idle passes: an unchanged screen, nothing veiled; each pass (capture excluded) against one read of the
// frame's bytes, timed side by side.
std::pair<double, double> casRepos(int repetitions) {
    auto moteur = std::make_shared<MoteurSur>();
    Banc b(moteur);
    b.analyseur->analyser();  // the first pass analyses the display whole
    const size_t appels = moteur->appels;
    const auto trame = *b.capture->capturer(1, 1440, 900).image;
    std::vector<double> passes, captures, lectures;
    for (int r = 0; r < repetitions; ++r) {
        auto t0 = Horloge::now();
        b.analyseur->analyser();
        auto t1 = Horloge::now();
        auto c = b.capture->capturer(1, 1440, 900);
        auto t2 = Horloge::now();
        puits = puits + lireOctets(trame);
        auto t3 = Horloge::now();
        passes.push_back(secondes(t1 - t0));
        captures.push_back(secondes(t2 - t1));
        lectures.push_back(secondes(t3 - t2));
    }
    if (moteur->appels != appels) std::fprintf(stderr, "bench_ada : une passe au repos a sollicité le moteur\n");
    const double passe = std::max(0.0, mediane(passes) - mediane(captures)), lecture = mediane(lectures);
    std::printf("repos 1440x900 : passe %.3f ms (capture simulée exclue, %.4f ms), lecture des octets de la trame %.3f ms ;"
                " moteur sollicité %zu fois après la première passe\n",
                passe * 1e3, mediane(captures) * 1e3, lecture * 1e3, moteur->appels - appels);
    return {passe, lecture};
}

// A 200 x 200 region that changes at every pass: one crop analysis each, timed against bare runs of the
// models it ran.
double casRegion(MoteurADA& m, Nu& nu, int repetitions) {
    auto moteur = std::make_shared<MoteurEnPlace>(m);
    Banc b(moteur);
    b.analyseur->analyser();
    std::vector<double> passes, nus;
    std::vector<std::pair<int, int>> tailles;
    for (int r = 0; r < repetitions + 1; ++r) {
        plateforme::Scene s;
        s.image = ecran(1440, 900);
        const uint8_t v = r % 2 ? 200 : 40;
        s.rectangles.push_back({{600, 350, 200, 200}, v, static_cast<uint8_t>(255 - v), 90});
        b.capture->definirScene(1, s);
        b.capture->capturer(1, 1440, 900);  // drawn outside the timing
        moteur->runs.clear();
        moteur->images.clear();
        auto t0 = Horloge::now();
        b.analyseur->analyser();
        auto t1 = Horloge::now();
        auto tenseurs = nu.preparer(moteur->runs);
        auto t2 = Horloge::now();
        m.surFileEnAttente([&] { nu.executer(tenseurs); });  // from the engine's own thread, as its runs
        auto t3 = Horloge::now();
        if (r == 0) continue;  // warm-up
        for (auto& i : moteur->images) tailles.push_back(i);
        passes.push_back(secondes(t1 - t0));
        nus.push_back(secondes(t3 - t2));
    }
    bool entier = false;
    for (auto& [w, h] : tailles) entier = entier || (w == 1440 && h == 900);
    std::printf("région de 200x200 changée : %zu analyses pour %zu passes (recadrage %dx%d%s) ; passe %.2f ms,"
                " ONNX Runtime seul sur les mêmes exécutions %.2f ms\n",
                tailles.size(), passes.size(), tailles.empty() ? 0 : tailles[0].first, tailles.empty() ? 0 : tailles[0].second,
                entier ? ", DONT UNE ANALYSE DE L'ÉCRAN ENTIER" : ", jamais l'écran entier", mediane(passes) * 1e3,
                mediane(nus) * 1e3);
    return mediane(passes) / mediane(nus);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--creer-jpeg") return creerJPEG(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    if (argc >= 3 && std::string(argv[1]) == "--memoire-decodage") return memoireDecodage(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage : bench_ada DOSSIER_MODELES [REPETITIONS]\n");
        return 2;
    }
    const std::string dossier = argv[1];
    const int repetitions = argc >= 3 ? std::stoi(argv[2]) : 15;

    MoteurADA moteur(dossier);
    bool pret = false;
    moteur.surFileEnAttente([&] {
        moteur.charger();
        pret = moteur.etat().pret() && moteur.etat().gore && moteur.etat().humain;
    });
    if (!pret) {
        std::fprintf(stderr, "bench_ada : modèles absents de %s\n", dossier.c_str());
        return 1;
    }
    Nu nu(dossier);
    // Sanity check of the converted classifier: a flat grey picture reads as safe (Drawing and Neutral).
    moteur.surFileEnAttente([&] {
        plateforme::Bitmap gris(224, 224);
        plateforme::remplir(gris, 128, 128, 128, 255);
        std::printf("open NSFW sur un gris uni : %.3f\n", static_cast<double>(moteur.scoreYahooBrut(gris)));
    });

    const plateforme::Bitmap capture = ecran(1440, 900);
    // A 1 MB JPEG (noisy photo-like content).
    std::vector<uint8_t> jpeg;
    for (int q = 95; q >= 50; q -= 3) {
        jpeg = plateforme::encoderJPEG(bruit(2400, 1600, 10), q);
        if (jpeg.size() <= 1'100'000) break;
    }

    struct Cas {
        const char* nom;
        std::function<void()> operation;
        std::vector<Execution> runs;
        std::vector<double> moteur, nu, inference;
    };
    std::vector<Cas> cas;
    cas.push_back({"ecran-1440x900", [&] { moteur.analyserEcran(capture, true); }, {}, {}, {}, {}});
    cas.push_back({"jpeg-1Mo", [&] { moteur.analyser(jpeg, false); }, {}, {}, {}, {}});

    for (auto& c : cas) {
        std::vector<Execution>* cible = &c.runs;
        moteur.surFileEnAttente([&] {
            moteur.observateurExecutions = [cible](MoteurADA::Modele m, std::span<const uint8_t> o) {
                cible->push_back({m, std::vector<uint8_t>(o.begin(), o.end())});
            };
            c.operation();
            moteur.observateurExecutions = nullptr;
        });
    }
    std::vector<std::vector<std::pair<size_t, Ort::Value>>> tenseurs;
    for (auto& c : cas) tenseurs.push_back(nu.preparer(c.runs));

    // Warm-up, then interleaved timings.
    for (size_t k = 0; k < cas.size(); ++k) {
        moteur.surFileEnAttente(cas[k].operation);
        nu.executer(tenseurs[k]);
    }
    for (int r = 0; r < repetitions; ++r)
        for (size_t k = 0; k < cas.size(); ++k) {
            // Alternate which goes first, so neither always follows the other.
            double inference = 0;
            auto mesurerMoteur = [&] {
                auto t0 = Horloge::now();
                moteur.surFileEnAttente([&] {
                    const double avant = moteur.secondesInference;
                    cas[k].operation();
                    inference = moteur.secondesInference - avant;
                });
                return secondes(Horloge::now() - t0);
            };
            // The bare runs go through the engine's queue too: both sides run their models from the same calling
            // thread (the runtime's pool works with its caller) and pay the same hop to it.
            auto mesurerNu = [&] {
                auto t0 = Horloge::now();
                moteur.surFileEnAttente([&] { nu.executer(tenseurs[k]); });
                return secondes(Horloge::now() - t0);
            };
            double m, n;
            if (r % 2 == 0) {
                m = mesurerMoteur();
                n = mesurerNu();
            } else {
                n = mesurerNu();
                m = mesurerMoteur();
            }
            cas[k].inference.push_back(inference);
            cas[k].moteur.push_back(m);
            cas[k].nu.push_back(n);
        }

    std::printf("fils intra-op : %d ; JPEG : %zu octets ; %d répétitions (médianes ; ratio : médiane des paires)\n",
                MoteurADA::nombreFils(plateforme::processeursActifs()), jpeg.size(), repetitions);
    std::vector<double> ratios;
    for (auto& c : cas) {
        const double m = mediane(c.moteur), n = mediane(c.nu);
        // The ratio of each pair measured back to back, then their median: steadier on a busy machine.
        std::vector<double> paires;
        for (size_t i = 0; i < c.moteur.size(); ++i) paires.push_back(c.moteur[i] / c.nu[i]);
        ratios.push_back(mediane(paires));
        std::printf("%s : %zu exécutions ; moteur %.2f ms (dont %.2f ms dans le runtime), ONNX Runtime seul %.2f ms\n",
                    c.nom, c.runs.size(), m * 1e3, mediane(c.inference) * 1e3, n * 1e3);
        // Our own share measured inside the engine (independent of how busy the machine is between pairs).
        std::vector<double> interne;
        for (size_t i = 0; i < c.moteur.size(); ++i) interne.push_back(c.moteur[i] / c.inference[i]);
        std::printf("%s : moteur / son propre temps dans le runtime : %.2f\n", c.nom, mediane(interne));
    }
    // Idle: the loaded engine, nothing queued, for 10 s.
    rusage avant{}, apres{};
    getrusage(RUSAGE_SELF, &avant);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    getrusage(RUSAGE_SELF, &apres);
    auto cpu = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::printf("idle-cpu-percent: %.3f\n", (cpu(apres) - cpu(avant)) / 10.0 * 100.0);
    const auto [passe, lecture] = casRepos(2000);
    const double region = casRegion(moteur, nu, repetitions);
    std::printf("ratio-jpeg-1Mo: %.2f\n", ratios[1]);
    std::printf("crop-pass-vs-bare-ort: %.2f\n", region);
    std::printf("idle-pass-share: %.4f\n", passe / 0.1);
    std::printf("idle-vs-frame-read: %.2f\n", passe / lecture);
    std::printf("overhead-vs-bare-ort: %.2f\n", ratios[0]);
    return 0;
}
