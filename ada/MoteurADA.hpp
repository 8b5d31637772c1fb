#pragma once
// MoteurADA: the on-device image classifier. One inference environment and four optional sessions (the
// NudeNet detector "320n", the open NSFW classifier "open_nsfw", the gore classifier "gore_classifier" and
// the person detector "ssd_mobilenet"), the thresholds a level and a sensitivity select, and the verdict
// logic that chains the four models on an image.
//
// Threads. The engine is an actor: its state (sessions, thresholds, cache, buffers) lives on a serial queue
// of its own ("com.sentrelle.ada") and every operation runs there, one at a time. Callers use the
// asynchronous API below from any thread (the main thread included): each call queues the operation and
// returns at once; the result is posted to the queue the caller names (`retour`), in the order the calls
// were made. Operations queued by different callers run in the order they reached the engine, so settings
// applied by one caller hold for the next operation of every other. Page images (analyserImagePage) are
// the exception: they wait behind every other operation, so a page full of images never holds up the
// screen analysis for longer than the image being judged.
//
//   auto& moteur = MoteurADA::partage();
//   moteur.charger(nullptr, nullptr);                   // once; later calls do nothing
//   moteur.appliquerReglage(filtre.nsfwLevel, filtre.nsfwExplicitThreshold, nullptr, nullptr);
//   moteur.analyserEcran(capture, complet, filePrincipale, [](MoteurADA::ResultatEcran r) { ... });
//   moteur.analyser(octets, true, filePrincipale, [](std::optional<VerdictADA> v) { ... });
//
// The synchronous operations further down are the engine's own: they touch its state without a lock and
// may only run on the engine's queue (they throw std::logic_error elsewhere). Tests and tools reach them
// through surFileEnAttente.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ada/VerdictADA.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/image/Image.hpp"
#include "plateforme/image/Inference.hpp"

namespace sentrelle::ada {

class MoteurADA {
public:
    using FileRetour = std::shared_ptr<plateforme::FileSerie>;

    // One NudeNet detection, box in pixels of the 320 x 320 model input.
    struct Detection {
        std::string etiquette;
        float score = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    };
    // A page's picture as judged: its verdict, and what the page is given in its place when it shows.
    struct ImageJugee {
        VerdictADA verdict = VerdictADA::sur;
        // Given in place of the picture's own bytes (empty: its own bytes): the still of an animation whose frames
        // were not all judged, or the judged rendering of an SVG drawing that carries raster pictures.
        std::vector<uint8_t> remplacement;
        std::string typeRemplacement;  // the replacement's media type
    };
    // What a page's picture was given in place of its bytes, remembered with its verdict: the replacement itself
    // is made again from the bytes when they come back.
    enum class Remplacement { aucun, premiereTrame, rendu };
    struct Souvenir {
        VerdictADA verdict = VerdictADA::sur;
        Remplacement remplacement = Remplacement::aucun;
        bool operator==(const Souvenir&) const = default;
    };
    // A screen verdict and the zone of the image it concerns.
    struct ResultatEcran {
        VerdictADA verdict = VerdictADA::sur;
        Zone zone;
        // The operation failed: nothing was judged (the verdict is then only the neutral answer).
        bool echec = false;
        bool operator==(const ResultatEcran&) const = default;
    };
    // Which sessions opened. The engine is ready when NudeNet and open NSFW both opened.
    struct Etat {
        bool nudenet = false, yahoo = false, gore = false, humain = false;
        bool pret() const { return nudenet && yahoo; }
    };
    enum class Modele { nudenet, yahoo, gore, humain };

    struct Options {
        // Processors counted for the thread count (0: those online).
        int processeurs = 0;
        // Makes the inference environment (empty: the runtime's). Tests inject failures through it.
        std::function<std::unique_ptr<plateforme::EnvironnementInference>()> creerEnvironnement;
    };

    // An engine whose model files are "<dossierModeles>/<name>.onnx" (tests; the product uses partage()).
    explicit MoteurADA(std::string dossierModeles);
    MoteurADA(std::string dossierModeles, Options options);
    // Drops the operations still queued (their results are never posted) and waits for the running one.
    ~MoteurADA();
    MoteurADA(const MoteurADA&) = delete;
    MoteurADA& operator=(const MoteurADA&) = delete;

    // The application's one engine, created on first use and never released. Its models are the
    // resources of the installed application bundle (dossierModelesProduit()); nothing else can point it
    // at other files. Once the main thread has used it, the process's exit stops it (arreter()) before
    // any static object is destroyed.
    static MoteurADA& partage();
    // Starts no further operation (those queued are dropped, their results never posted) and waits for
    // the running one. For good: the engine answers nothing afterwards.
    void arreter();
    // "<root prefix>/Library/Application Support/Sentrelle/Sentrelle.app/Contents/Resources".
    static std::string dossierModelesProduit();

    // ---------------- Asynchronous API (any thread) ----------------
    // `fin` runs on `retour`. A null `retour` or an empty `fin` just runs the operation
    // (moteur.charger(nullptr, nullptr)).

    // Creates the environment and opens the four sessions, once (see charger()).
    void charger(FileRetour retour, std::function<void(Etat)> fin);
    // Selects the thresholds for a level ("strict", "low", anything else) and a sensitivity (the
    // policy's nsfwLevel and nsfwExplicitThreshold). Cheap when nothing changed.
    void appliquerReglage(std::string niveau, double sensibilite, FileRetour retour, std::function<void()> fin);
    // Verdict of encoded image bytes: none when the bytes are not an image or the engine is not ready. Page
    // images are remembered (`memoriser`), video frames and downloads are not. A remembered verdict is kept
    // under the digest of the very bytes judged (cleOctets), never under an address: an address that serves
    // other bytes later, or elsewhere, has them judged as what they are.
    void analyser(std::vector<uint8_t> octets, bool memoriser, FileRetour retour,
                  std::function<void(std::optional<VerdictADA>)> fin);
    // The same for an image of a web page (`page` tells the caller's pages apart), run only when no other
    // operation is waiting; the images of one page wait in order. An image that would take a page over
    // `imagesPageEnAttenteMax` images or `octetsPageEnAttenteMax` encoded bytes waiting gets none, at once
    // (it stays hidden).
    // Its verdict is remembered, as above.
    void analyserImagePage(std::vector<uint8_t> octets, uintptr_t page, FileRetour retour,
                           std::function<void(std::optional<VerdictADA>)> fin);
    static constexpr size_t imagesPageEnAttenteMax = 256;
    static constexpr size_t octetsPageEnAttenteMax = size_t{64} << 20;
    // What a page is given of one of its pictures: the verdict, and the bytes that stand for the picture when it
    // shows (see jugerImage). Queued, bounded and remembered as analyserImagePage. An animation is judged in
    // several operations: its first frame in the first, then at most one judgement and a bounded slice of its
    // frames in each of the next, each queued behind the page images waiting then; its answer comes with its
    // last. Between them it counts as one image of its page, weighing its bytes and the memory its judging
    // keeps; when that would take the page over octetsPageEnAttenteMax, the animation ends with its still.
    void jugerImagePage(std::vector<uint8_t> octets, uintptr_t page, FileRetour retour,
                        std::function<void(std::optional<ImageJugee>)> fin);
    // Bounds of one animated picture: judgements (whole frames and sheets of changed regions), frames read and
    // pixels decoded. Past one of them the page gets the still of its first frame.
    static constexpr size_t jugementsMaxImage = 8;
    static constexpr size_t tramesMaxImage = 1000;
    static constexpr uint64_t pixelsMaxImage = 100'000'000;
    // The longer side of the rendering an SVG drawing carrying raster pictures is given as (its own size, or
    // smaller): at most this squared in pixels.
    static constexpr int coteMaxRenduSVG = 2048;
    // Verdict of a screenshot or a crop of one, with the zone to veil; (sur, whole) when not ready.
    void analyserEcran(plateforme::Bitmap image, bool complet, FileRetour retour, std::function<void(ResultatEcran)> fin);
    // Worst verdict of the crops of an elongated image.
    void analyserMorceaux(plateforme::Bitmap image, FileRetour retour, std::function<void(VerdictADA)> fin);
    // Which sessions opened (all false before charger).
    void lireEtat(FileRetour retour, std::function<void(Etat)> fin);
    // Readiness as last known, readable at once from any thread (false until charger has run).
    bool estPret() const { return pret_.load(); }

    // Runs `bloc` on the engine's queue and waits for it (tests and tools; never from the main thread).
    void surFileEnAttente(const std::function<void()>& bloc);

    // ---------------- The engine's own operations (its queue only) ----------------

    void charger();
    void appliquerReglage(const std::string& niveau, double sensibilite);
    Etat etat() const;
    std::unique_ptr<plateforme::OptionsInference> options(bool coreML, int fils);
    std::unique_ptr<plateforme::SessionInference> ouvrirSession(const std::string& nom);
    // One run of `modele`'s session on a tensor over `octets`: one float list per output, in the session's
    // output order. Throws plateforme::ErreurInference (also when the session is absent or has no input).
    // `flottantes`, when given, receives for each output whether it was a float tensor.
    std::vector<std::vector<float>> executer(Modele modele, std::span<uint8_t> octets, plateforme::TypeTenseur type,
                                             std::span<const int64_t> forme, std::vector<bool>* flottantes = nullptr);
    // The values of the output `nom` as floats; empty when absent or not a float tensor.
    static std::vector<float> lireSortie(const std::string& nom, const plateforme::SortiesInference& sorties);
    // The first image of encoded data, oriented, longer side at most 640; none when undecodable.
    static std::optional<plateforme::Bitmap> decoderImage(std::span<const uint8_t> octets);

    // With `memoriser` (a page's picture), jugerImage's verdict. Without (video frames, downloads), the verdict
    // of the first frame (of every entry of an icon), as a still is judged, nothing remembered.
    std::optional<VerdictADA> analyser(std::span<const uint8_t> octets, bool memoriser);
    // A page's picture judged, with what the page is given in its place; none when the bytes are not a picture
    // or the engine is not ready. Its verdict and replacement are remembered under cleOctets.
    //  - A still is judged on its thumbnail (verdictImage, then analyserMorceaux): its own bytes are given. An icon
    //    or a cursor is judged so on every one of its entries, the worst verdict counting.
    //  - An animation: every frame is judged, or covered by what was. Its first frame is judged as a still and
    //    becomes the base; a later frame is compared with the base cell by cell (colour means of a grid of about
    //    128 cells on the longer side); a frame that differs nowhere is covered, one that differs over more than a
    //    quarter of the cells is judged whole and becomes the base, and otherwise the changed regions (with a
    //    margin) are cropped, a crop equal to one already taken dropped, and packed unscaled on sheets no larger
    //    than the thumbnail (laid out near a square), each judged as a still. The worst verdict counts, and
    //    "bloque" ends the judging.
    //    When every frame was covered, the animation's own bytes are given; otherwise (a bound reached, damaged
    //    data, blocked) its still (premiereTrame).
    //  - An SVG drawing of shapes alone is harmless (its own bytes); one carrying raster pictures is rendered at
    //    its own size (at most coteMaxRenduSVG on its longer side), that rendering judged and given as PNG.
    // Here everything runs in one go; jugerImagePage spreads an animation over several operations.
    std::optional<ImageJugee> jugerImage(std::span<const uint8_t> octets);
    // The key of remembered verdicts: "sha256:" and the bytes' SHA-256 in hexadecimal.
    static std::string cleOctets(std::span<const uint8_t> octets);
    ResultatEcran analyserEcran(const plateforme::Bitmap& image, bool complet);
    VerdictADA analyserMorceaux(const plateforme::Bitmap& image);
    VerdictADA verdictImage(const plateforme::Bitmap& image);
    std::optional<float> scoreGore(const plateforme::Bitmap& image);
    bool contientPersonne(const plateforme::Bitmap& image);
    float scoreYahoo(const plateforme::Bitmap& image);
    float scoreYahooBrut(const plateforme::Bitmap& image);
    VerdictADA verdictNudenet(const plateforme::Bitmap& image);
    static std::vector<Detection> nms(std::vector<Detection> detections, float seuilIoU);
    VerdictADA verdictDetections(const std::vector<Detection>& detections) const;

    // The tensors the four scorers feed their models (false when the bitmap cannot be made). They fill
    // buffers the engine keeps between runs, returned by the accessors below.
    bool tenseurGore(const plateforme::Bitmap& image);        // planar R, G, B 0-255, [1,3,224,224]
    bool tenseurHumain(const plateforme::Bitmap& image);      // interleaved R, G, B bytes, [1,300,300,3]
    bool tenseurYahoo(const plateforme::Bitmap& image);       // B-104, G-117, R-123 of the 256 render's centre 224
    bool tenseurNudenet(const plateforme::Bitmap& image);     // letterbox on grey 114, planar / 255, [1,3,320,320]
    std::span<const float> tenseurFlottant(Modele modele) const;
    std::span<const uint8_t> tenseurOctets() const { return tampHumain_; }

    // Benchmarks: sees each run's model and input tensor just before the run (on the engine's queue), and
    // the wall time spent inside the runtime's runs so far.
    std::function<void(Modele, std::span<const uint8_t>)> observateurExecutions;
    double secondesInference = 0;

    // Runs of each session since the engine was made (checks of the cheapest-decision-first order).
    size_t executions(Modele modele) const;
    size_t tailleCache() const { return cache.size(); }

    // The NudeNet labels in output-channel order (channel = 4 + index), and the exposed and suggestive sets.
    static const std::vector<std::string>& etiquettesNudenet();
    static const std::vector<std::string>& etiquettesExposees();
    static const std::vector<std::string>& etiquettesSuggestives();
    // Intra-op threads for a processor count: processors - 2, at least 2, at most 8.
    static int nombreFils(int processeurs);

    // Thresholds (read on the engine's queue).
    bool goreActif = true;
    float seuilGore = 0.5f;
    static constexpr float seuilHumain = 0.4f;
    float yahooBlocage = 0.75f;
    float yahooAlerte = 0.60f;
    float nudenetBlocage = 0.65f;
    float nudenetAlerte = 0.50f;
    float suggestifBlocage = 0.45f;
    float suggestifAlerte = 0.45f;
    bool strict = false;
    std::string reglage;
    std::unordered_map<std::string, Souvenir> cache;

private:
    struct Session {
        std::unique_ptr<plateforme::SessionInference> session;
        size_t executions = 0;
    };
    void verifierFile() const;
    Session& session(Modele m);
    const Session& session(Modele m) const;
    template <typename R>
    std::function<void()> travail(FileRetour retour, std::function<void(R)> fin, std::function<R()> operation,
                                  R secours);
    template <typename R>
    void poster(FileRetour retour, std::function<void(R)> fin, std::function<R()> operation, R secours);
    // Runs the next waiting operation: the oldest of the others, else the oldest page image. One call is
    // queued on file_ per operation waiting.
    void executerSuivant();
    // Queues a page image's operation, counted for its page (see jugerImagePage), when it is within the page's
    // bounds (false when refused). An animation's further operation (`suite`) keeps the place among its page's
    // images that the animation was admitted to; it is bounded by the bytes alone.
    bool enfilerImagePage(uintptr_t page, size_t octets, std::function<void()> travail, bool suite);

    // Page pictures (JugementAnimation.cpp; stills at the end of MoteurADA.cpp). An animation being judged,
    // between two of its operations.
    struct Animation;
    // The first operation on a picture: its answer, or, for an animation whose judging goes on, `suite` set
    // (then the vector `proprietaire` holding `octets`, when given, has moved into it; otherwise `octets` must
    // outlive it).
    std::optional<ImageJugee> commencerImage(std::span<const uint8_t> octets, std::vector<uint8_t>* proprietaire,
                                             std::shared_ptr<Animation>& suite);
    // One further operation on an animation: true when it is over (its answer is then in it).
    bool poursuivreImage(Animation& a);
    void poursuivreImagePage(uintptr_t page, std::shared_ptr<Animation> a, FileRetour retour,
                             std::function<void(std::optional<ImageJugee>)> fin);
    // A judgement of an animation's whole frame or sheet: false when the judging is over (bound or block).
    bool jugerPartie(Animation& a, const plateforme::Bitmap& image, bool derniere);
    void finirAnimation(Animation& a, bool toutesCouvertes);
    // A still's thumbnail judged: verdictImage, then analyserMorceaux.
    VerdictADA jugerVignette(const plateforme::Bitmap& vignette);
    // A still picture judged on its thumbnail (`vignette`), an icon on each of its entries (the worst verdict;
    // `vignette` unused), or, when there is no thumbnail, the bytes as an SVG document;
    // its rendering in `rendu` when asked. `memorisable` is false for a drawing of shapes alone (not remembered,
    // as undecodable bytes are not).
    std::optional<VerdictADA> jugerFixe(std::span<const uint8_t> octets, std::optional<plateforme::Bitmap> vignette,
                                        std::vector<uint8_t>* rendu, bool& memorisable);
    // The answer for remembered bytes; none when the replacement cannot be made again.
    std::optional<ImageJugee> rappeler(std::span<const uint8_t> octets, const Souvenir& s);
    void memoriser(const std::string& cle, Souvenir s);

    std::string dossier_;
    Options options_;
    std::unique_ptr<plateforme::EnvironnementInference> env;
    Session nudenet, yahoo, gore, humain;
    std::atomic<bool> pret_{false};

    // Buffers kept between runs.
    plateforme::Bitmap renduGore_, renduHumain_, renduYahoo_, renduNudenet_;
    std::vector<float> tampGore_, tampYahoo_, tampNudenet_;
    std::vector<uint8_t> tampHumain_;

    // Operations waiting for the engine: the others before page images.
    struct ImagePage {
        uintptr_t page;
        size_t octets;
        std::function<void()> travail;
    };
    // What one page has waiting.
    struct AttentePage {
        size_t images = 0, octets = 0;
    };
    std::mutex attente_;
    std::deque<std::function<void()>> autres_;
    std::deque<ImagePage> imagesPage_;
    std::unordered_map<uintptr_t, AttentePage> attenteParPage_;

    // Last member: destroyed first, so no queued operation outlives the state it uses.
    std::shared_ptr<plateforme::FileSerie> file_;
    // Set by the destructor: operations not yet started are dropped.
    std::atomic<bool> arret_{false};
};

}  // namespace sentrelle::ada
