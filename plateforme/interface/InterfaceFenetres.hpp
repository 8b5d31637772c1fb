#pragma once
// Windows of the application's interface toolkit. A window is made by Application::creerFenetre, holds
// a content view (and optionally a toolbar), and knows its level, visibility, key state and focus.
// The calls the logic makes (centrer, rendreCleEtDevant, devantMalgreTout, retirer, fermer) and the
// gestures of a person (boutonFermer, entree, echap, taper) are methods. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/interface/InterfaceMenus.hpp"
#include "plateforme/interface/InterfaceTypes.hpp"
#include "plateforme/interface/InterfaceVues.hpp"

namespace sentrelle::plateforme {

class Application;

// Window levels, lowest first.
struct NiveauFenetre {
    static constexpr int normal = 0;
    static constexpr int flottant = 3;
    static constexpr int panneauModal = 8;
    static constexpr int barreMenus = 24;
    static constexpr int barreEtat = 25;
    static constexpr int menuSurgissant = 101;
    static constexpr int economiseurEcran = 1000;
    // Above every ordinary window, the Dock and the menu bar (the lock screen's level).
    static constexpr int protection = 2147483628;
    static std::string nom(int niveau);  // "normal", "flottant", "protection", or the number
};

struct StyleFenetre {
    bool titree = true;
    bool fermable = true;
    bool miniaturisable = false;
    bool redimensionnable = false;
    bool sansBordure = false;
    static StyleFenetre dialogue() { return {}; }  // titled and closable
    static StyleFenetre bordureAucune() { return {false, false, false, false, true}; }
    bool operator==(const StyleFenetre&) const = default;
};

// How the window behaves across spaces and full-screen applications.
struct ComportementFenetre {
    bool tousLesEspaces = false;
    bool stationnaire = false;
    bool auxiliairePleinEcran = false;
    bool ignoreCycle = false;
    bool operator==(const ComportementFenetre&) const = default;
};

struct ElementBarreOutils {
    std::string identifiant;
    std::string libelle;
    std::shared_ptr<Vue> vue;  // empty for a flexible space
    std::string infoBulle;
};

struct BarreOutils {
    std::string identifiant;
    std::vector<ElementBarreOutils> elements;
    std::string elementCentre;
    bool iconesSeules = true;
    bool personnalisable = false;
};

class Fenetre : public std::enable_shared_from_this<Fenetre> {
public:
    Fenetre(const Fenetre&) = delete;
    Fenetre& operator=(const Fenetre&) = delete;
    ~Fenetre();

    // --- data the logic sets and tests read
    std::string titre;
    bool titreMasque = false;
    StyleFenetre style;
    int niveau = NiveauFenetre::normal;
    std::optional<Couleur> fond;
    bool opaque = true;
    bool ombre = true;
    bool ignoreSouris = false;       // clicks go to what lies below
    bool exclueDesCaptures = false;  // never in screen captures or screen sharing
    bool libereeALaFermeture = false;
    ComportementFenetre comportement;
    bool peutDevenirCle = true;        // false for borderless windows unless set
    bool peutDevenirPrincipale = true;
    std::string identifiantOnglets;    // windows with the same one may become tabs of each other
    std::string nomAutosauvegarde;
    // The window's controller: first in the responder chain while the window is key.
    std::weak_ptr<Repondeur> controleur;
    // Runs when the window is about to close (close box or fermer), before it is ordered out.
    std::function<void()> surFermeture;

    const Rect& cadre() const { return cadre_; }
    void definirCadre(const Rect& r) { cadre_ = r; }
    std::shared_ptr<Vue> contenu() const { return contenu_; }
    void definirContenu(std::shared_ptr<Vue> vue);
    std::shared_ptr<BarreOutils> barreOutils() const { return barre_; }
    void definirBarreOutils(std::shared_ptr<BarreOutils> barre);

    // --- state
    bool visible() const { return visible_; }
    // Whether what the window holds can be seen: it is visible and not miniaturised, the application is not
    // hidden, and no shielding-level window covers the screens (another window of that level, visible and
    // over a whole screen). What the platform draws outside the toolkit for the window follows this.
    bool contenuVisible() const;
    bool estCle() const;
    // Order of the last bringing to the front, across all windows (greater is later).
    uint64_t rangDevant() const { return rang_; }
    // The focused view, while it is still in this window.
    std::shared_ptr<Vue> premierRepondeur() const;
    Application* application() const;

    // --- calls of the logic
    // Centres the window on the main screen (the first screen when none is main).
    void centrer();
    void devant();             // shown and brought to the front
    void rendreCleEtDevant();  // and made key when it can be
    void devantMalgreTout();   // brought to the front even while the application is not active
    void retirer();            // ordered out (hidden); not destroyed
    // Closes the window: surFermeture, then ordered out (and taken out of its tab group).
    void fermer();
    // Gives the keyboard focus to a view of this window (nullptr: to none). Runs the fields'
    // surFinEdition / surDebutEdition. False when the view is not in this window.
    bool rendrePremierRepondeur(std::shared_ptr<Vue> vue);
    // Standard window actions of the responder chain ("performClose:", "performMiniaturize:",
    // "toggleFullScreen:", "selectNextTab:", "selectPreviousTab:"); false for any other.
    bool executerActionStandard(const std::string& action);
    bool miniaturisee() const { return miniaturisee_; }
    bool pleinEcran() const { return pleinEcran_; }

    // --- gestures of a person
    // A click on the close box: fermer(); false when the window has no close box.
    bool boutonFermer();
    // Return: a focused editable text field takes it (its key command, else its action); otherwise
    // the default button (enabled, visible, key equivalent Return) is clicked. Exactly one of them.
    bool entree();
    // Escape: the focused field's "cancelOperation:" command.
    bool echap();
    // Types into the focused text field; false when no field has the focus.
    bool taper(std::string_view saisie);

    // --- tabs and child windows
    // Adds `autre` as a tab of this window's group, just after this one.
    void ajouterOnglet(const std::shared_ptr<Fenetre>& autre);
    // The windows of this window's tab group in tab-bar order (this window alone when it has none).
    std::vector<std::shared_ptr<Fenetre>> onglets() const;
    bool barreOngletsVisible() const;
    // The overview of the tab group's tabs ("toggleTabOverview:").
    bool apercuOngletsVisible() const;
    void montrerBarreOnglets();
    void ajouterFenetreEnfant(const std::shared_ptr<Fenetre>& enfant);  // also brought to the front
    void retirerFenetreEnfant(const std::shared_ptr<Fenetre>& enfant);
    std::shared_ptr<Fenetre> fenetreParente() const { return parente_.lock(); }

    // Every view of the window (content, then toolbar items), depth first.
    std::vector<std::shared_ptr<Vue>> vues() const;
    template <class T>
    std::shared_ptr<T> chercher(const std::function<bool(const T&)>& predicat = {}) const {
        for (auto& v : vues())
            if (auto t = std::dynamic_pointer_cast<T>(v); t && (!predicat || predicat(*t))) return t;
        return nullptr;
    }
    // One line for the window: "Fenetre \"Code admin\" flottant visible cle (0,0 440x300)".
    std::string description() const;

private:
    friend class Application;
    struct GroupeOnglets;
    Fenetre(std::weak_ptr<Application> app, Rect cadre, StyleFenetre style);
    void attacher(const std::shared_ptr<Vue>& racine);
    void detacher(const std::shared_ptr<Vue>& racine);
    bool contient(const Vue& v) const;
    void mettreDevant();

    std::weak_ptr<Application> app_;
    Rect cadre_;
    std::shared_ptr<Vue> contenu_;
    std::shared_ptr<BarreOutils> barre_;
    bool visible_ = false;
    bool miniaturisee_ = false;
    bool pleinEcran_ = false;
    uint64_t rang_ = 0;
    std::weak_ptr<Vue> premier_;
    std::shared_ptr<GroupeOnglets> groupe_;
    std::weak_ptr<Fenetre> parente_;
    std::vector<std::weak_ptr<Fenetre>> enfants_;
};

// The window line, then its content and toolbar views indented below it.
std::string decrire(const Fenetre& fenetre);

}  // namespace sentrelle::plateforme
