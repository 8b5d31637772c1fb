#pragma once
// The application object of the interface toolkit: screens, activation, presentation options, the main
// menu and the responder chain, the key window, status items, popovers and the system services
// (workspace, screen-recording permission, preferences, package information).
//
// One Application exists per process (per test). The logic receives it, writes only to it, and reads
// the system's answers from it. On this platform it is headless: the screens are scripted
// (definirEcrans), "another application" is simulated (desactiver), and what a person does is a method
// (taper, appuyerEntree, appuyerRaccourci, declencher, cliquerAilleurs). Main thread only.
//
// Responder chain of an action without an explicit target: the key window's controller, then the key
// window itself (performClose:, performMiniaturize:, toggleFullScreen:, selectNextTab:,
// selectPreviousTab:, toggleTabOverview:), then the key window's focused text field (undo:, redo:, cut:,
// copy:, paste:, selectAll:), then the application
// (hide:), then the application's delegate. The first that knows the action carries it out.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/interface/EspaceTravail.hpp"
#include "plateforme/interface/InfoBundle.hpp"
#include "plateforme/interface/InterfaceFenetres.hpp"
#include "plateforme/interface/InterfaceMenus.hpp"
#include "plateforme/interface/InterfaceTypes.hpp"
#include "plateforme/interface/InterfaceVues.hpp"
#include "plateforme/interface/PermissionEcran.hpp"
#include "plateforme/interface/Preferences.hpp"

namespace sentrelle::plateforme {

// A display: its number (the identifier captures name it by) and its frame in global coordinates.
struct Ecran {
    uint32_t numero = 0;
    Rect cadre;
    bool operator==(const Ecran&) const = default;
};

enum class PolitiqueActivation { reguliere, accessoire, interdite };

struct OptionsPresentation {
    bool masquerDock = false;
    bool masquerBarreMenus = false;
    bool interdireChangementProcessus = false;
    bool interdireForcerQuitter = false;
    bool interdireMasquage = false;
    bool aucune() const { return *this == OptionsPresentation{}; }
    bool operator==(const OptionsPresentation&) const = default;
    std::string texte() const;  // "aucune" or "dock masqué, barre des menus masquée, ..."
};

// Ends a subscription when destroyed (or on annuler()).
class Abonnement {
public:
    Abonnement() = default;
    explicit Abonnement(std::function<void()> fin) : fin_(std::move(fin)) {}
    Abonnement(Abonnement&& a) noexcept : fin_(std::move(a.fin_)) { a.fin_ = nullptr; }
    Abonnement& operator=(Abonnement&& a) noexcept;
    Abonnement(const Abonnement&) = delete;
    Abonnement& operator=(const Abonnement&) = delete;
    ~Abonnement() { annuler(); }
    void annuler();

private:
    std::function<void()> fin_;
};

// The item in the menu bar's status area: a button (with an image) that opens a menu.
class ElementBarreEtat {
public:
    std::shared_ptr<Bouton> bouton;  // nullptr when the system gave the item no button
    std::shared_ptr<Menu> menu;
    // The person clicks the item: its menu opens (avantOuverture runs); nullptr when it has none.
    std::shared_ptr<Menu> cliquer();
};

// A popover anchored to a view.
class Bulle {
public:
    enum class Bord { haut, bas, gauche, droite };
    bool transitoire = true;  // closes when the person clicks elsewhere
    Taille tailleContenu;
    std::shared_ptr<Vue> contenu;

    void afficherRelatifA(const std::shared_ptr<Vue>& ancre, Bord bord);
    void fermer() { affichee_ = false; }
    bool affichee() const { return affichee_; }
    std::shared_ptr<Vue> ancre() const { return ancre_.lock(); }
    Bord bord() const { return bord_; }

private:
    bool affichee_ = false;
    std::weak_ptr<Vue> ancre_;
    Bord bord_ = Bord::bas;
};

class Application : public std::enable_shared_from_this<Application> {
public:
    // A new application: one 1440 x 900 screen (number 1, the main one), regular activation policy,
    // inactive, preferences in memory, no package information.
    static std::shared_ptr<Application> creer();
    ~Application();

    // --- screens
    const std::vector<Ecran>& ecrans() const { return ecrans_; }
    // The main screen; nothing when there is no screen or none is main.
    std::optional<Ecran> ecranPrincipal() const;
    // Simulation: the system's screens change (plugged, unplugged, rearranged). `principal` is the
    // number of the main screen (may name no screen of the list). Observers run afterwards.
    void definirEcrans(std::vector<Ecran> ecrans, std::optional<uint32_t> principal);
    // Runs after each change of the screens, until the subscription ends.
    [[nodiscard]] Abonnement observerEcrans(std::function<void()> observateur);

    // --- activation and presentation
    PolitiqueActivation politiqueActivation() const { return politique_; }
    void definirPolitiqueActivation(PolitiqueActivation p) { politique_ = p; }
    bool active() const { return active_; }
    // Makes the application active (ignoring other applications); counted.
    void activer();
    size_t activations() const { return activations_; }
    // Simulation: the person switched to another application.
    void desactiver() { active_ = false; }
    const OptionsPresentation& optionsPresentation() const { return options_; }
    void definirOptionsPresentation(const OptionsPresentation& o) { options_ = o; }
    // The system beep; counted.
    void bip() { ++bips_; }
    size_t bips() const { return bips_; }
    // "hide:": the application's windows are hidden and it stops being active.
    void masquer();
    bool masquee() const { return masquee_; }

    // --- menus and actions
    std::shared_ptr<Menu> menuPrincipal() const { return menuPrincipal_; }
    void definirMenuPrincipal(std::shared_ptr<Menu> m) { menuPrincipal_ = std::move(m); }
    void definirDelegue(std::weak_ptr<Repondeur> d) { delegue_ = std::move(d); }
    // Sends an action: to the explicit target when one is given (nothing when it is gone or does not
    // know the action), else along the responder chain. True when someone carried it out.
    bool envoyerAction(const std::string& action, ElementMenu* emetteur, const std::weak_ptr<Repondeur>& cible = {});
    // The person chooses a menu item: nothing for a separator, a disabled item or an item without
    // action; otherwise its action is sent with the item as sender.
    bool declencher(ElementMenu& element);

    // --- windows
    std::shared_ptr<Fenetre> creerFenetre(const Rect& cadre, const StyleFenetre& style);
    std::shared_ptr<Fenetre> fenetreCle() const { return cle_.lock(); }
    // Live windows, in creation order.
    std::vector<std::shared_ptr<Fenetre>> fenetres() const;
    // Visible windows, front to back (higher level first, then the last brought forward).
    std::vector<std::shared_ptr<Fenetre>> fenetresVisibles() const;
    // Runs after each change that may show or hide what a window holds (Fenetre::contenuVisible): a window
    // shown, ordered out, miniaturised, made full screen or gone, the application hidden or shown again, the
    // screens changed. Until the subscription ends.
    [[nodiscard]] Abonnement observerFenetres(std::function<void()> observateur);

    // --- the keyboard (to the key window)
    bool taper(std::string_view saisie);
    bool appuyerEntree();
    bool appuyerEchap();
    // A key with modifiers: plain Return and Escape as above; otherwise the key window's button with
    // that key equivalent, else the main menu's item with it (menus filled on demand are filled first).
    bool appuyerRaccourci(const Raccourci& r);
    // The person clicks outside the application's popovers: transient ones close.
    void cliquerAilleurs();
    // The general pasteboard's text (cut, copy and paste in text fields).
    std::string pressePapiers;

    // --- status items and popovers
    std::shared_ptr<ElementBarreEtat> creerElementBarreEtat();
    std::vector<std::shared_ptr<ElementBarreEtat>> elementsBarreEtat() const;
    // Simulation: new status items come without a button.
    bool barreEtatSansBouton = false;
    std::shared_ptr<Bulle> creerBulle();
    std::vector<std::shared_ptr<Bulle>> bulles() const;

    // --- system services
    EspaceTravail& espaceTravail() { return espace_; }
    PermissionEcran& permissionEcran() { return permission_; }
    Preferences& preferences() { return *preferences_; }
    void definirPreferences(std::shared_ptr<Preferences> p);
    const InfoBundle& bundle() const { return bundle_; }
    void definirBundle(InfoBundle b) { bundle_ = std::move(b); }

private:
    friend class Fenetre;
    Application();
    uint64_t prochainRang() { return ++rang_; }
    void devenirCle(Fenetre* f);
    void quitterCle(Fenetre* f);
    void notifierFenetres();
    // Whether a visible shielding-level window other than `sauf` covers a whole screen.
    bool ecransCouverts(const Fenetre* sauf) const;

    std::vector<Ecran> ecrans_;
    std::optional<uint32_t> principal_;
    std::map<uint64_t, std::function<void()>> observateursEcrans_;
    std::map<uint64_t, std::function<void()>> observateursFenetres_;
    uint64_t prochainObservateur_ = 0;
    PolitiqueActivation politique_ = PolitiqueActivation::reguliere;
    bool active_ = false;
    size_t activations_ = 0;
    OptionsPresentation options_;
    size_t bips_ = 0;
    bool masquee_ = false;
    std::shared_ptr<Menu> menuPrincipal_;
    std::weak_ptr<Repondeur> delegue_;
    std::vector<std::weak_ptr<Fenetre>> fenetres_;
    std::weak_ptr<Fenetre> cle_;
    uint64_t rang_ = 0;
    std::vector<std::shared_ptr<ElementBarreEtat>> barres_;
    std::vector<std::shared_ptr<Bulle>> bulles_;  // kept while shown, like the system does
    EspaceTravail espace_;
    PermissionEcran permission_;
    std::shared_ptr<Preferences> preferences_;
    InfoBundle bundle_;
};

}  // namespace sentrelle::plateforme
