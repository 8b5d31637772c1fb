#pragma once
// The web view of the protected browser: one page engine per tab, with the decisions, observations and
// page-script bridge the browser needs. Everything here is used on the main queue only, and every callback
// of the delegate arrives on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

class Fenetre;

enum class DecisionWeb { annuler, autoriser, telecharger };

// Which frame a navigation or a response belongs to. The engine under Linux tells the frames apart only for
// responses: navigation actions come with `inconnu`, and a decision that concerns the main frame alone is then
// taken again when the response arrives.
enum class CadreWeb { principal, sousCadre, inconnu };

struct ActionNavigation {
    std::optional<std::string> url;  // absolute; none when the request has none
    CadreWeb cadre = CadreWeb::inconnu;
    bool telechargementDemande = false;  // the page asked for the target to be downloaded
    std::string methode = "GET";         // the request's HTTP method ("POST" for a form sent so)
};

struct ReponseNavigation {
    std::string url;
    std::string typeMime;
    bool affichable = true;                          // the view can show this type
    std::optional<std::string> contentDisposition;   // HTTP header, when any
    bool cadrePrincipal = true;                      // the main resource of the main frame
};

// Why a load failed, in the terms the browser decides on.
enum class EchecChargement {
    hoteIntrouvable,
    connexionImpossible,
    connexionSecuriseeImpossible,
    certificatNonFiable,
    racineInconnue,
    delaiDepasse,
    connexionPerdue,
    autre,
};

enum class ProprieteVue { progression, chargement, titre, url };

// The editing commands of the menu, carried out in the page's focused element.
enum class CommandeEdition { annuler, retablir, couper, copier, coller, toutSelectionner };

// What the engine asked for: a picture; the picture a frame shows as its whole document (a frame whose address
// is a picture: it is shown only from the answer, which must then be a raster picture, anything else failing
// the frame's load); or a web font (a font may draw pictures as its glyphs).
enum class NatureDemande { image, cadre, police };

// A picture (or font) a page asked the network for. It draws nothing until the delegate answers: the answer's
// bytes are what the page gets under the picture's own address.
struct DemandeImage {
    std::string url;       // the picture's address: http, https or data:
    std::string referent;  // the address of the page or style sheet that asks, when known
    std::string origine;   // with a request that must pass cross-origin checks: the Origin it carries
    NatureDemande nature = NatureDemande::image;
};
struct ReponseImage {
    std::vector<uint8_t> octets;
    std::string typeMime;  // empty: the engine tells it from the bytes
    // Cross-origin access headers of the picture's own server, passed on as they came (empty: none).
    std::string accesOrigine;      // Access-Control-Allow-Origin
    std::string accesIdentifiants; // Access-Control-Allow-Credentials
};

using IdTelechargement = std::uint64_t;
// While a download runs, the engine writes it under its destination's name followed by a suffix of its own
// (".wkdownload"): a destination's name must leave that many bytes of the file system's 255.
inline constexpr std::size_t longueurSuffixeTelechargementEnCours = 11;

// Receives what the view reports. Every method has a neutral default.
class DelegueVue {
public:
    virtual ~DelegueVue() = default;
    virtual DecisionWeb deciderAction(const ActionNavigation&) { return DecisionWeb::autoriser; }
    virtual DecisionWeb deciderReponse(const ReponseNavigation&) { return DecisionWeb::autoriser; }
    // A link with a target or a script asked for a new window; the view never opens one itself.
    virtual void nouvelleFenetre(const ActionNavigation&) {}
    virtual void validee() {}   // the navigation committed: the new page's first bytes are shown
    virtual void terminee() {}  // the page finished loading
    // urlEchec: the address that failed, when known.
    virtual void echec(EchecChargement, const std::optional<std::string>& urlEchec) {}
    virtual void changement(ProprieteVue) {}
    // A page posted a message to a handler added by ajouterGestionnaire. `repondre` (at most once) settles the
    // page's promise in the frame that posted it, with a JSON text; not calling it settles it with null.
    virtual void message(const std::string& gestionnaire, const std::string& corpsJSON,
                         std::function<void(const std::string& reponseJSON)> repondre) {}
    // Context menu: the identifiers of the entries about to be shown; returns those to keep.
    virtual std::vector<std::string> menuContextuel(std::vector<std::string> elements) { return elements; }
    // Downloads: the full path to write to, or none to cancel.
    virtual std::optional<std::string> destinationTelechargement(IdTelechargement, const std::string& nomSuggere) {
        return std::nullopt;
    }
    virtual void telechargementFini(IdTelechargement) {}
    virtual void telechargementEchoue(IdTelechargement) {}
    // The close box of the window that shows the page was clicked; the view stays until its owner lets it go.
    virtual void fermetureDemandee() {}
    // A picture of the page, while pictures are filtered (VueWeb::filtrerImages). `repondre` at most once, on
    // the main queue; none, or never answering, fails the picture's load (nothing of it is drawn).
    virtual void imageDemandee(const DemandeImage&, std::function<void(std::optional<ReponseImage>)> repondre) {}
};

// A compiled content-rule list, shared by every view of the run.
class ListeRegles {
public:
    virtual ~ListeRegles() = default;
    virtual const std::string& identifiant() const = 0;
};

// Compiles content-rule lists (the content-blocker JSON format) into a stored form kept in a folder.
class MagasinRegles {
public:
    virtual ~MagasinRegles() = default;
    // `fini` runs later on the main queue, with the list, or with none and the error text.
    virtual void compiler(const std::string& identifiant, const std::string& regles,
                          std::function<void(std::shared_ptr<ListeRegles>, const std::string& erreur)> fini) = 0;
};

struct CookieWeb {
    std::string domaine;  // ".example.com" covers every subdomain
    std::string chemin = "/";
    std::string nom;
    std::string valeur;
    bool securise = false;
    double expiration = 0;  // seconds since 1970
};

class VueWeb {
public:
    virtual ~VueWeb() = default;
    // The delegate must outlive the view, or be replaced by nullptr before it goes.
    virtual void definirDelegue(DelegueVue* delegue) = 0;

    // Loads the address with the default cache policy, failing after `delai` seconds.
    virtual void chargerURL(const std::string& url, double delai = 60) = 0;
    // HTML with no base address: the page's address is "about:blank".
    virtual void chargerHTML(const std::string& html) = 0;
    virtual void arreter() = 0;
    virtual void recharger() = 0;
    virtual void reculer() = 0;
    virtual void avancer() = 0;
    virtual bool peutReculer() const = 0;
    virtual bool peutAvancer() const = 0;

    virtual std::optional<std::string> url() const = 0;  // none before the first load
    virtual std::string titre() const = 0;
    virtual bool chargement() const = 0;
    virtual double progression() const = 0;

    // The whole user-agent text (nothing is added to it).
    virtual void definirAgentUtilisateur(const std::string& ua) = 0;
    // The user agent the view sends (its engine's own when none was set).
    virtual std::string lireAgentUtilisateur() const { return {}; }
    // A script run at document start in every frame of every later page. With a `monde` name, it runs in that
    // isolated script world: it shares the page's document but none of its script objects, so the page can
    // neither see nor replace its functions.
    virtual void ajouterScriptUtilisateur(const std::string& js, const std::string& monde = {}) = 0;
    // Pages reach it as window.webkit.messageHandlers.<nom>.postMessage(corps), which returns a promise; with a
    // `monde` name, only the scripts of that isolated world reach it.
    virtual void ajouterGestionnaire(const std::string& nom, const std::string& monde = {}) = 0;
    // A user-level style sheet for every frame of every later page: its !important rules win over any rule
    // or inline style of the page.
    virtual void ajouterFeuilleUtilisateur(const std::string& css) = 0;
    // Runs a script in the main frame; `fini(ok)` on the main queue.
    virtual void evaluerScript(const std::string& js, std::function<void(bool ok)> fini) = 0;

    virtual void ajouterListeRegles(const std::shared_ptr<ListeRegles>& liste) = 0;
    virtual void retirerListeRegles(const std::shared_ptr<ListeRegles>& liste) = 0;
    // Sets a cookie in the view's cookie store without waiting.
    virtual void definirCookie(const CookieWeb& cookie) = 0;

    virtual double zoom() const = 0;
    virtual void definirZoom(double facteur) = 0;

    // Case-insensitive search that wraps around; `fini(trouve)` for the latest search only (one that another
    // replaces gets nothing), maybe more than once while earlier searches' answers come in: the last is its own.
    virtual void rechercher(const std::string& texte, bool arriere, std::function<void(bool trouve)> fini) = 0;
    virtual void finirRecherche() = 0;

    // The visible part of the page as PNG bytes (none on failure).
    virtual void instantanePNG(std::function<void(std::optional<std::string> png)> fini) = 0;
    // Prints the page into a PDF file (no dialog); `fini(ok)`.
    virtual void imprimerPDF(const std::string& chemin, std::function<void(bool ok)> fini) = 0;
    // The print dialog.
    virtual void imprimer() = 0;

    // The toolkit window the page belongs to. Where the engine draws the page in a window of its own, that
    // window then follows it: shown only while Fenetre::contenuVisible holds, full screen with it. None: hidden.
    virtual void suivreFenetre(const std::shared_ptr<Fenetre>& /*fenetre*/) {}

    // With filtering on, every picture any page of this view asks the network for (images, style images, SVG
    // images and filters, posters, pictures made by script, data: addresses whose bytes are a picture) goes
    // to the delegate's imageDemandee, whatever draws it, and so does every web font; a document that turns
    // out to be a raster picture is never drawn from its own bytes: the main frame then shows a page holding
    // it as an image, and a sub-frame the picture as the delegate answers it (NatureDemande::cadre). Off (a
    // new view's state), pictures and fonts load as they are. Set it before the first load.
    virtual void filtrerImages(bool actif) {}
    // While pictures are filtered: a script run in the page's own world of every frame, each time a frame gets a
    // new global object and before anything of the frame's own runs, also in the first empty document of a
    // frame that a page script makes. One text for every view of the context (the last set). The text is a
    // function expression, called with a function of an address that says whether the engine sends that data:
    // address's picture through the delegate's imageDemandee.
    virtual void definirScriptMondePage(const std::string& js) {}

    virtual void commandeEdition(CommandeEdition c) = 0;
    // An insensitive view takes no click, key, scroll nor pointer event.
    virtual void definirSensible(bool sensible) = 0;
    virtual bool sensible() const = 0;
};

// Makes the views of one browsing session (shared cookies, cache and content-rule store).
class ContexteWeb {
public:
    virtual ~ContexteWeb() = default;
    virtual std::unique_ptr<VueWeb> creerVue() = 0;
    virtual MagasinRegles& magasinRegles() = 0;
};

}  // namespace sentrelle::plateforme

namespace sentrelle::plateforme {

// The real engine. Compiled content-rule lists are stored in `dossierRegles`; cookies, cache and site data in
// `dossierDonnees` (both made when missing).
struct OptionsContexteWeb {
    std::string dossierDonnees;
    std::string dossierRegles;
};
std::unique_ptr<ContexteWeb> creerContexteWeb(const OptionsContexteWeb& options);

}  // namespace sentrelle::plateforme
