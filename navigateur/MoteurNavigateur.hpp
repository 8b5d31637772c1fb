#pragma once
// The navigation engine of one tab: it makes and configures the tab's web view, turns typed text into a load
// or a web search, and decides every navigation and response: system schemes, tiles-only mode, the keyword
// filter, forced safe search, downloads, new windows, the commit and finish bookkeeping and the recognition
// of sites refused by the filtering resolver. Main queue only.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ada/MoteurADA.hpp"
#include "ada/VerdictADA.hpp"
#include "commun/PolitiqueMac.hpp"
#include "navigateur/URL.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::navigateur {

class DonneesNavigateur;
class BloqueurPubs;

using Filtre = PolitiqueMac::Filtre;

// Fixed addresses and names the engine decides on.
namespace sites {
inline constexpr const char* rechercheGoogle = "https://www.google.fr/search";  // typed searches
inline constexpr const char* domaineGoogle = "google.com";
inline constexpr const char* etiquetteGoogle = "google";
inline constexpr const char* domaineBing = "bing.com";
inline constexpr const char* domaineDuckDuckGo = "duckduckgo.com";
inline constexpr const char* domaineYouTube = "youtube.com";
inline constexpr const char* etiquetteYouTube = "youtube";
// The whole user agent: the engine's own with the application name "Version/18.4 Safari/605.1.15".
inline constexpr const char* agentUtilisateur =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.4 "
    "Safari/605.1.15";
}  // namespace sites

// Address rules (pure).
std::optional<std::string> normaliserDomaine(const std::string& texte);
std::set<std::string> domainesTuiles(const Filtre& filtre);
bool modeTuilesSeules(const Filtre& filtre);
bool adresseAutorisee(const std::string& url, const Filtre& filtre);
std::optional<std::string> reecrireRechercheSure(const std::string& url);
std::string hoteAffiche(const std::string& url);
// Whether a tab may show the address as its page: a web address or "about:blank" (the internal pages).
bool cadrePrincipalPermis(const std::string& url);
// Host, decoded path and the decoded value of every query item that has one ("+" read as a space), joined by
// single spaces. Item names and the fragment are left out.
std::string texteMotsCles(const URL& url);
// The typed-search address: q = the text, then safe = active.
std::string urlRecherche(const std::string& texte);
// What `charger` loads for a typed text: an address, the home page (none with accueil true), or nothing. An
// address no tab may show (see cadrePrincipalPermis) gives the home page.
struct Chargement {
    std::optional<std::string> url;
    bool accueil = false;
};
Chargement interpreterSaisie(const std::string& texte, const Filtre& filtre);

// A picture as the model engine judged it: its verdict, and for a page's picture the bytes that stand for it.
using ImageJugee = ada::MoteurADA::ImageJugee;
// A verdict alone (nothing given in the picture's place); none stays none.
std::optional<ImageJugee> jugementSeul(std::optional<ada::VerdictADA> verdict);
// The judgement of a picture's bytes; `cle`, a page image's key in its tab, is given for page images only.
using AnalyseImage = std::function<void(std::vector<uint8_t> octets, std::optional<std::string> cle,
                                        std::function<void(std::optional<ImageJugee>)> fini)>;
// `moteur` judging for a tab: page images as the pictures of the page `page()` names (waiting behind the screen
// analysis, bounded per page, remembered by their bytes, with what stands for them), video frames and downloads
// on their own and not remembered. `fini` runs on `file`.
AnalyseImage analyseurImages(ada::MoteurADA& moteur, std::shared_ptr<plateforme::FileSerie> file,
                             std::function<uintptr_t()> page);

class MoteurNavigateur : public plateforme::DelegueVue, public std::enable_shared_from_this<MoteurNavigateur> {
public:
    // What the engine uses of the rest of the application; each has a neutral default.
    struct Dependances {
        std::shared_ptr<plateforme::FileSerie> file;  // the main queue
        plateforme::ContexteWeb* contexte = nullptr;
        DonneesNavigateur* donnees = nullptr;
        BloqueurPubs* bloqueur = nullptr;
        // The keyword rule (text, the policy's own keywords).
        std::function<bool(const std::string&, const std::vector<std::string>&)> motsInterdits;
        // The home page's HTML.
        std::function<std::string()> pageAccueil;
        // The internal pages' messages (handler "sntraccueil", only while an internal page is shown); when
        // unset, a text body is opened as typed text.
        std::function<void(const std::string& corpsJSON)> messageAccueil;
        // The window set: open an address as a new tab; save the tab list soon.
        std::function<void(const std::string&)> ouvrirOnglet;
        std::function<void()> sauvegarderBientot;
        // The system's default application for an address (telephone, mail, messages, video calls).
        std::function<void(const std::string&)> ouvrirAvecSysteme;
        // Address lookup of a host (blocking; run on fileResolution, never on the main queue).
        std::function<std::vector<std::string>(const std::string&)> resoudre;
        std::shared_ptr<plateforme::FileSerie> fileResolution;
        // The model engine: load the models and apply the level and threshold; `fini(charges)` on the main
        // queue, charges = both image models loaded.
        std::function<void(const std::string& niveau, double seuil, std::function<void(bool)> fini)> preparerAnalyse;
        // The page-screening script (added in every frame when image screening is on); empty: none.
        std::string scriptPage;
        // The filtering resolver's block-page IPv4 address (besides 0.0.0.0 and ::).
        std::string adresseBlocage = "0.0.0.0";
        std::function<double()> maintenant;
        // Page screening (empty: the application's model engine and image fetcher). `fini` on the main queue.
        // `cle`: a page image's key in the tab (cleCacheImage of its address); none for video frames and downloads.
        // A page image's judgement also gives the bytes the page gets in its place, if any (never for the others).
        AnalyseImage analyserImage;
        std::function<void(const std::string& url, const std::string& referent,
                           std::function<void(std::optional<std::vector<uint8_t>>)> fini)>
            telechargerImage;
        // The fetch of a picture the page asked the network for, with what its server said of it (empty: the
        // application's image fetcher; with only telechargerImage given, that one, without headers).
        std::function<void(const plateforme::DemandeImage&, std::function<void(std::optional<plateforme::ReponseImage>)>)>
            recevoirImage;
        // A rectangle of the view (CSS pixels) as a JPEG 320 wide; none on failure.
        std::function<void(plateforme::VueWeb&, const std::array<double, 4>& zone,
                           std::function<void(std::optional<std::vector<uint8_t>>)> fini)>
            instantaneZone;
        std::function<void(const std::string& detail)> signalerBlocage;
        // Downloads: the folder that receives them in private sub-folders, the Downloads folder, and the file
        // viewer showing a saved file (empty folders: the user's).
        std::string dossierTemporaire;
        std::string dossierTelechargements;
        std::function<void(const std::string& chemin)> montrerFichier;
    };

    static std::shared_ptr<MoteurNavigateur> creer(const Filtre& filtre, Dependances dependances);
    ~MoteurNavigateur() override;

    std::function<void()> surChangement;
    std::function<void(const std::string& titre, const std::string& texte, const std::optional<std::string>& recherche)> surBlocage;
    std::function<void(const std::string& hote, bool introuvable)> surSiteFiltre;
    // The close box of the window the engine draws the page in.
    std::function<void()> surFermetureDemandee;

    const std::shared_ptr<plateforme::VueWeb>& vue() const { return vue_; }
    const Filtre& reglages() const { return reglages_; }
    const std::string& adresseCourante() const { return adresseCourante_; }
    int imagesMasquees() const { return imagesMasquees_; }
    int positifsPage() const { return positifsPage_; }
    bool analyseIndisponible() const { return analyseIndisponible_; }
    const std::string& dernierTelechargement() const { return dernierTelechargement_; }

    void charger(const std::string& texte);
    void chargerAccueil();
    void verifierSiteFiltre(const std::string& hote, bool introuvable);
    void cookieModeRestreint();
    // DuckDuckGo's strict mode as its setting cookie.
    void cookiesRechercheSure();

    // The web view's delegate.
    plateforme::DecisionWeb deciderAction(const plateforme::ActionNavigation& action) override;
    plateforme::DecisionWeb deciderReponse(const plateforme::ReponseNavigation& reponse) override;
    void nouvelleFenetre(const plateforme::ActionNavigation& action) override;
    void validee() override;
    void terminee() override;
    void echec(plateforme::EchecChargement type, const std::optional<std::string>& urlEchec) override;
    void changement(plateforme::ProprieteVue propriete) override;
    void fermetureDemandee() override;
    void message(const std::string& gestionnaire, const std::string& corpsJSON,
                 std::function<void(const std::string&)> repondre) override;
    // A picture of the page reaches the page only judged "ok", as the bytes that were judged (the judgement's
    // replacement when it gives one: the still of an animation, the rendering of an SVG drawing); judged doubtful
    // or inappropriate, a blurred rendition of it; no verdict, nothing.
    void imageDemandee(const plateforme::DemandeImage& demande,
                       std::function<void(std::optional<plateforme::ReponseImage>)> repondre) override;
    // A web font reaches the page only when its glyphs are all outlines.
    void policeDemandee(const plateforme::DemandeImage& demande,
                        std::function<void(std::optional<plateforme::ReponseImage>)> repondre);
    // The page's context menu offers neither copying an image nor sharing.
    std::vector<std::string> menuContextuel(std::vector<std::string> elements) override;

    // Page screening. `repondre` answers the posting frame with the verdict (and the skip) as JSON.
    using Reponse = std::function<void(const std::string&)>;
    void analyserImagePage(const std::string& id, const std::string& source, Reponse repondre);
    void recupererImage(const std::string& source, std::function<void(std::optional<std::vector<uint8_t>>)> fini);
    void compterImageBloquee();
    // The same for a picture judged at the network (`reseau`) or for an image element, by its verdict-cache key
    // (cleCacheImage): the network's count of a picture stands for the first element that reports it, so a
    // picture is counted once whichever comes first.
    void compterImageBloquee(const std::string& cle, bool reseau);
    void analyserVideoPage(const std::string& id, const std::optional<std::string>& dataURL,
                           const std::optional<std::array<double, 4>>& zone, Reponse repondre);
    void quitterPage();
    void fermerVideo();
    const std::set<std::string>& videosEnCours() const { return videosEnCours_; }

    // Downloads: received in a private temporary folder, screened, then moved into Downloads.
    std::optional<std::string> destinationTelechargement(plateforme::IdTelechargement id,
                                                         const std::string& nomSuggere) override;
    void telechargementFini(plateforme::IdTelechargement id) override;
    void telechargementEchoue(plateforme::IdTelechargement id) override;
    void terminerTelechargement(const std::string& temporaire, const std::string& nom);
    size_t telechargementsEnCours() const { return destinations_.size(); }

private:
    MoteurNavigateur(const Filtre& filtre, Dependances dependances);
    void initialiser();
    // The tests of a main-frame navigation (a page that is neither web nor internal, tiles-only, keywords, safe
    // search): true when it is refused (its follow-up posted).
    bool refuserCadrePrincipal(const std::string& url);
    void plusTard(std::function<void(MoteurNavigateur&)> effet);
    void changer();
    void chargerAdresse(const std::string& url);

    Filtre reglages_;
    Dependances deps_;
    std::shared_ptr<plateforme::VueWeb> vue_;
    std::string adresseCourante_;
    int imagesMasquees_ = 0;
    bool analyseIndisponible_ = false;
    std::string dernierTelechargement_;
    int positifsPage_ = 0;
    std::vector<double> passages_;
    std::optional<double> dernierPassage_;
    std::set<std::string> videosEnCours_;
    std::map<plateforme::IdTelechargement, std::pair<std::string, std::string>> destinations_;
    void enregistrerTelechargement(const std::string& temporaire, const std::string& nom);
    bool dejaValidee_ = false;  // a page has committed in this view
    // The latest verdict of each picture address of the tab, by its key (cleCacheImage: the address, or the
    // SHA-256 of a long data: one), judged when a page asked the network for it (an element's message then needs
    // no fetch of its own, on this page or a later one) or for an element: it gives the elements their states
    // and counts, while the bytes drawn are always those judged at the network. And the addresses of the current
    // page counted inappropriate.
    struct JugementImage {
        bool fini = false;
        std::optional<ada::VerdictADA> verdict;
        std::vector<std::function<void(std::optional<ada::VerdictADA>)>> attente;
    };
    std::map<std::string, JugementImage> jugements_;
    std::set<std::string> bloqueesReseau_;  // counted at the network, no element has reported them yet
    uint64_t page_ = 0;  // counts the commits: a count of an earlier page is not the current page's
    // The bytes of a picture or font the page asked for: a data: address's own, else the fetch's.
    void recevoir(const plateforme::DemandeImage& demande,
                  std::function<void(std::optional<plateforme::ReponseImage>)> fini);
    void attendreJugement(const std::string& cle);
    void noterJugement(const std::string& cle, std::optional<ada::VerdictADA> verdict);
    // The address this engine itself asked the view to load, in its canonical form: the navigation to it is a
    // main-frame one even when the view cannot tell frames apart, so it is decided before its request leaves.
    // Only that navigation takes it; the load's end forgets it.
    std::optional<std::string> chargementDemande_;
};

}  // namespace sentrelle::navigateur
