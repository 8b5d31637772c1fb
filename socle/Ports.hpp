#pragma once
// What the delegate drives in the other parts of the application: the screen analysis, the title filter, the
// lock screen and the windows of the shell, the browser, the menus and the service-absence alert. Each part
// implements its port; until it exists, a stand-in that does nothing takes its place (Remplacants.hpp).
// Everything here runs on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/PolitiqueMac.hpp"

namespace sentrelle::ada {
class Voile;
}

namespace sentrelle::agent {

using Filtre = PolitiqueMac::Filtre;

// The screen analysis.
class PortAnalyse {
public:
    virtual ~PortAnalyse() = default;
    virtual void definirFiltre(const Filtre& filtre) = 0;
    virtual void definirActif(bool actif) = 0;
    virtual void definirPauseJusqua(std::optional<double> date) = 0;
    virtual const Filtre& filtre() const = 0;
    virtual bool actif() const = 0;
    virtual int64_t analyses() const = 0;
    virtual int64_t blocages() const = 0;
    virtual bool captureOk() const = 0;
    virtual std::optional<double> derniereCaptureReussie() const = 0;
    // The veil windows, shared with the title filter.
    virtual std::shared_ptr<ada::Voile> voile() = 0;
    // A block to report, with its detail ("image", "image douteuse", "contenu fermé").
    virtual void definirSurBlocage(std::function<void(const std::string&)> rappel) = 0;
    virtual void demarrer() = 0;
};

// The window-title filter.
class PortFiltreTitres {
public:
    virtual ~PortFiltreTitres() = default;
    virtual void definirFiltre(const Filtre& filtre) = 0;
    virtual void definirActif(bool actif) = 0;
    virtual void definirVoile(std::shared_ptr<ada::Voile> voile) = 0;
    virtual void definirSurBlocage(std::function<void(const std::string&)> rappel) = 0;
    virtual void demarrer() = 0;
};

// The lock screen.
class PortEcranVerrou {
public:
    virtual ~PortEcranVerrou() = default;
    // Shows the lock on every screen, or refreshes its texts when already shown.
    virtual void afficher(const std::string& raison, int64_t minutesUtilisees, std::optional<int64_t> limite,
                          std::optional<std::string> finCouvreFeu) = 0;
    virtual void masquer() = 0;
    virtual void afficherResultat(bool ok, const std::string& texte) = 0;
    virtual bool estAffiche() const = 0;
    // An adult typed the admin code and chose a number of minutes.
    virtual void definirSurDemandeDeblocage(std::function<void(const std::string& code, int64_t minutes)> rappel) = 0;
};

// The enrolment window.
class PortFenetreActivation {
public:
    virtual ~PortFenetreActivation() = default;
    virtual void afficher() = 0;
    virtual bool estVisible() const = 0;
    virtual void fermer() = 0;  // ordered out
    virtual void afficherResultat(bool ok, const std::string& texte) = 0;
    virtual void definirSurValidation(std::function<void(const std::string& codeClient)> rappel) = 0;
};

// The admin-code window.
class PortFenetreCodeAdmin {
public:
    enum class Action { tempsEcran, pauseADA };
    virtual ~PortFenetreCodeAdmin() = default;
    virtual void presenter() = 0;
    virtual void afficherResultat(bool ok, const std::string& texte) = 0;
    virtual void definirSurValidation(std::function<void(Action, const std::string& code, int64_t minutes)> rappel) = 0;
};

// The site-request window.
class PortDemandesSite {
public:
    virtual ~PortDemandesSite() = default;
    virtual void ouvrir(std::optional<std::string> site) = 0;
};

// The protected browser: its window set, the key browser window and the ad blocker.
class PortNavigateurs {
public:
    virtual ~PortNavigateurs() = default;
    virtual void definirFiltre(const Filtre& filtre) = 0;
    // Opens an address (or the home page) in a new window or in a tab of the key browser window.
    virtual void ouvrir(std::optional<std::string> adresse, bool enOnglet) = 0;
    virtual bool aDesFenetres() const = 0;
    // A browser window is the key window.
    virtual bool fenetreActive() const = 0;
    virtual void rouvrirOngletFerme() = 0;
    // In the key browser window; nothing when none is key.
    virtual void chargerDansFenetreActive(const std::string& adresse) = 0;
    virtual void accueilDansFenetreActive() = 0;
    virtual void activerAdresseDansFenetreActive() = 0;
    // The ad blocker's state, and its rule list installed again in every window, each reloaded.
    virtual bool bloqueurPubsActif() const = 0;
    virtual void reinstallerBloqueurPubs() = 0;
    // The favourites, in list order.
    struct Favori {
        std::string titre;
        std::string url;
    };
    virtual std::vector<Favori> favoris() const = 0;
};

class Delegue;

// The status menu and the main menu, built from the delegate's state.
class PortMenus {
public:
    virtual ~PortMenus() = default;
    virtual void installerMenuPrincipal(Delegue& delegue) = 0;
    virtual void majMenu(Delegue& delegue) = 0;
};

// The account-server alert that the service has stopped (fire-and-forget; never waits on the main queue).
using SignalerServiceArrete =
    std::function<void(const std::string& code, const std::string& token, const std::string& api, const std::string& utilisateur)>;

}  // namespace sentrelle::agent
