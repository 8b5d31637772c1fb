#pragma once
// The views of the application's interface toolkit. A view is plain data that tests read (texts,
// colours, enabled and hidden states, children); what a person does is a method a test calls
// (`cliquer`, `taper`, `choisir`...), which runs the view's action as the real control would.
// Everything here belongs to the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/interface/InterfaceTypes.hpp"

namespace sentrelle::plateforme {

class Fenetre;

// Layout wishes a view gives its container; stored, never computed.
struct Disposition {
    std::optional<double> largeur;    // fixed width
    std::optional<double> hauteur;    // fixed height
    std::optional<double> espaceApres;  // custom space after this view in its stack
    bool pleineLargeur = false;       // as wide as its stack
    float adherence = 250;            // content hugging priority (1000: never stretched)
};

class Vue : public std::enable_shared_from_this<Vue> {
public:
    Vue() = default;
    Vue(const Vue&) = delete;
    Vue& operator=(const Vue&) = delete;
    virtual ~Vue();

    // The view's kind as the dump prints it ("Vue", "Etiquette", "Bouton"...).
    virtual std::string type() const { return "Vue"; }
    // One line: the type, then the texts and states that matter ("Bouton \"Accorder\" touche=Return").
    virtual std::string description() const;

    bool masquee = false;
    std::optional<Couleur> fond;
    Rect cadre;  // position and size the logic set (nothing lays views out)
    Disposition disposition;
    std::string infoBulle;
    std::string descriptionAccessibilite;
    double rayonCoins = 0;

    // Children, back to front. A view has one parent at most: adding it elsewhere moves it.
    void ajouter(std::shared_ptr<Vue> enfant);
    void retirerDuParent();
    void retirerTout();
    const std::vector<std::shared_ptr<Vue>>& enfants() const { return enfants_; }
    Vue* parent() const { return parent_; }
    // The window that shows this view (through its content or its toolbar), or nullptr.
    Fenetre* fenetre() const;
    // Hidden itself or inside a hidden view.
    bool cachee() const;
    // A shown view laid over its whole container that takes every click meant for the views behind it (a card
    // over a page). False by default.
    virtual bool arreteLesClics() const { return false; }
    // Behind such a view: a click on it reaches nothing.
    bool couverte() const;

    // Every view below this one, depth first in child order (this one excluded).
    std::vector<std::shared_ptr<Vue>> descendants() const;
    // The first view below this one of type T that satisfies the predicate (any, when none given).
    template <class T>
    std::shared_ptr<T> chercher(const std::function<bool(const T&)>& predicat = {}) const {
        for (auto& v : descendants())
            if (auto t = std::dynamic_pointer_cast<T>(v); t && (!predicat || predicat(*t))) return t;
        return nullptr;
    }
    template <class T>
    std::vector<std::shared_ptr<T>> tous() const {
        std::vector<std::shared_ptr<T>> r;
        for (auto& v : descendants())
            if (auto t = std::dynamic_pointer_cast<T>(v)) r.push_back(t);
        return r;
    }

private:
    friend class Fenetre;
    Vue* parent_ = nullptr;
    Fenetre* fenetre_ = nullptr;  // set on a window's root views only
    std::vector<std::shared_ptr<Vue>> enfants_;
};

class Etiquette : public Vue {
public:
    explicit Etiquette(std::string t = {}) : texte(std::move(t)) {}
    std::string type() const override { return "Etiquette"; }
    std::string description() const override;

    std::string texte;
    TexteEnrichi texteEnrichi;  // when not empty, shown instead of texte
    Couleur couleur = Couleur::etiquette();
    Police police;
    Alignement alignement = Alignement::naturel;
    bool retourALaLigne = false;
    std::optional<double> largeurRetour;  // preferred wrapping width
    bool tronquerFin = false;             // one line cut with "…" at its end
};

// A text field, plain or secure (the typed characters are never shown, nor dumped).
class ChampTexte : public Vue {
public:
    std::string type() const override { return "ChampTexte"; }
    std::string description() const override;

    std::string texte;
    std::string indication;  // placeholder
    bool securise = false;
    bool recherche = false;  // drawn as a search field
    bool editable = true;
    bool actif = true;
    Police police;
    Alignement alignement = Alignement::naturel;
    bool grandeTaille = false;
    bool toutSelectionne = false;          // the next typing replaces the whole text
    bool actionAChaqueChangement = false;  // the action runs at every change, not only on Return

    // Return (and every change when actionAChaqueChangement).
    std::function<void()> action;
    // After each change made by typing.
    std::function<void()> surChangement;
    // Key commands ("insertNewline:", "moveUp:", "moveDown:", "cancelOperation:"): true when handled. While it
    // runs, toucheCourante is the key that sent it, modifiers included (Shift+Return sends "insertNewline:").
    std::function<bool(const std::string& commande)> surCommande;
    Raccourci toucheCourante;
    // The field takes the keyboard focus / loses it.
    std::function<void()> surDebutEdition;
    std::function<void()> surFinEdition;

    // Gestures. taper adds the text at the end (or replaces everything when all of it is selected),
    // then runs surChangement. Nothing happens in a field that is not editable or not enabled.
    bool taper(std::string_view saisie);
    // Backspace: removes the last character (or everything when all of it is selected).
    bool effacerArriere();
    // A key command: surCommande first; an unhandled "insertNewline:" runs the action when there is one.
    // True when something handled it.
    bool commande(const std::string& nom);
    bool entree() { return commandeTouche("insertNewline:", Raccourci::entree()); }
    // The command a key sends, with that key (and its modifiers) as toucheCourante while it runs.
    bool commandeTouche(const std::string& nom, const Raccourci& touche);
    // A click in the field: it takes the keyboard focus (surDebutEdition) and the caret goes where the click
    // was, so nothing stays selected. False (and nothing) when disabled, hidden or covered.
    virtual bool cliquer();
    // True while the field is its window's first responder.
    bool enEdition() const;
    // The edit menu's actions on the field: "undo:", "redo:", "cut:", "copy:", "paste:", "selectAll:". Cut and
    // copy take the whole text when all of it is selected and never take a secure field's text; paste types
    // the text of the application's pasteboard. False when the action is not one of these or does nothing.
    bool actionEdition(const std::string& action);

private:
    void apresChangement();
    void noterAnnulation(const std::string& avant);
    struct Etape {
        std::string avant, apres;
    };
    std::vector<Etape> annulations_, retablissements_;
};

class Bouton : public Vue {
public:
    enum class Style { arrondi, barreOutils, sansBordure, carre };
    explicit Bouton(std::string t = {}) : titre(std::move(t)) {}
    std::string type() const override { return "Bouton"; }
    std::string description() const override;

    std::string titre;
    TexteEnrichi titreEnrichi;
    std::optional<ImageInterface> image;
    bool actif = true;
    Raccourci touche;  // key equivalent; Return makes it the window's default button
    Style style = Style::arrondi;
    bool grand = false;
    std::function<void()> action;

    // A click: runs the action; false (and nothing) when disabled or hidden.
    bool cliquer();
};

// A segmented control.
class Segments : public Vue {
public:
    std::string type() const override { return "Segments"; }
    std::string description() const override;

    std::vector<std::string> libelles;
    std::vector<ImageInterface> images;  // per segment, may be empty
    std::vector<bool> inactifs;  // per segment, true when disabled; may be shorter than the segments
    int selection = -1;          // -1: none
    bool momentane = false;      // a click selects only while the action runs
    bool actif = true;
    std::function<void()> action;

    bool segmentActif(int i) const;
    // A click on segment i: selects it and runs the action; false when out of range or disabled.
    bool choisir(int i);
};

// A pop-up button.
class ListeDeroulante : public Vue {
public:
    std::string type() const override { return "ListeDeroulante"; }
    std::string description() const override;

    std::vector<std::string> titres;
    int selection = -1;  // -1 only while empty
    bool actif = true;
    std::function<void()> action;

    void vider();
    // Appends the titles; the first one is selected when nothing was.
    void ajouter(const std::vector<std::string>& t);
    // Selects by program (no action); out of range does nothing.
    void selectionner(int i);
    std::string titreSelectionne() const;
    // The user picks entry i: selects it and runs the action.
    bool choisir(int i);
};

class Pile : public Vue {
public:
    enum class Orientation { horizontale, verticale };
    enum class AlignementPile { debut, centre, fin, remplir };
    enum class Repartition { remplir, egale, naturelle };
    explicit Pile(Orientation o = Orientation::verticale) : orientation(o) {}
    std::string type() const override { return "Pile"; }
    std::string description() const override;

    Orientation orientation;
    double espacement = 8;
    Marges marges;
    AlignementPile alignement = AlignementPile::centre;
    Repartition repartition = Repartition::naturelle;
};

class VueImage : public Vue {
public:
    explicit VueImage(ImageInterface i = {}) : image(std::move(i)) {}
    std::string type() const override { return "VueImage"; }
    std::string description() const override;
    ImageInterface image;
};

class IndicateurProgression : public Vue {
public:
    std::string type() const override { return "IndicateurProgression"; }
    std::string description() const override;
    double valeur = 0, minimum = 0, maximum = 1;
    bool determine = true;
    bool petit = false;
};

// A translucent background (blur material).
class VueEffet : public Vue {
public:
    explicit VueEffet(std::string m = {}) : materiau(std::move(m)) {}
    std::string type() const override { return "VueEffet"; }
    std::string description() const override;
    std::string materiau;
};

// The view and everything below it, one line per view, two spaces of indent per level.
std::string decrire(const Vue& vue, int niveau = 0);

}  // namespace sentrelle::plateforme
