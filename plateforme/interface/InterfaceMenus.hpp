#pragma once
// Menus, menu items and the objects that answer their actions (responders).
//
// An item names its action as a selector text ("nouvelOnglet:"). Choosing it (Application::declencher)
// sends the action to the item's explicit target when it has one; otherwise along the responder chain:
// the key window's controller, the key window itself (standard window actions), the application
// (standard application actions), then the application's delegate. See InterfaceApplication.hpp.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/interface/InterfaceTypes.hpp"

namespace sentrelle::plateforme {

class ElementMenu;

// Something that can carry out actions by name (a window controller, the application delegate).
class Repondeur {
public:
    virtual ~Repondeur() = default;
    // Carries out the action and returns true, or returns false when it does not know it.
    // `emetteur` is the menu item that sent it, or nullptr.
    virtual bool executerAction(const std::string& action, ElementMenu* emetteur) = 0;
};

// A responder made of a table of actions.
class RepondeurTable : public Repondeur {
public:
    void definir(std::string action, std::function<void(ElementMenu*)> traitement);
    bool repondA(const std::string& action) const;
    bool executerAction(const std::string& action, ElementMenu* emetteur) override;
    std::vector<std::string> actions() const;

private:
    std::map<std::string, std::function<void(ElementMenu*)>> table_;
};

class Menu;

class ElementMenu {
public:
    enum class Coche { sans, avec, mixte };

    static std::shared_ptr<ElementMenu> creer(std::string titre, std::string action = {}, Raccourci touche = {});
    static std::shared_ptr<ElementMenu> separateur();

    std::string titre;
    TexteEnrichi titreEnrichi;  // when not empty, drawn instead of the title (colour, bold)
    std::string action;         // selector text; empty: no action
    std::weak_ptr<Repondeur> cible;  // explicit target; empty: the responder chain
    Raccourci touche;
    bool actif = true;
    std::optional<ImageInterface> image;
    Coche coche = Coche::sans;
    std::any objetRepresente;  // a text (std::string) for addresses; anything else is "not a text"
    std::string infoBulle;
    std::shared_ptr<Menu> sousMenu;

    bool estSeparateur() const { return separateur_; }
    // True when an explicit target was given (alive or not).
    bool aUneCible() const;
    // The represented object when it is a text.
    std::optional<std::string> objetTexte() const;
    // One line: the title (or its runs' text) with key, state and action.
    std::string description() const;

private:
    bool separateur_ = false;
};

class Menu {
public:
    explicit Menu(std::string t = {}) : titre(std::move(t)) {}
    static std::shared_ptr<Menu> creer(std::string titre = {}) { return std::make_shared<Menu>(std::move(titre)); }

    std::string titre;
    std::vector<std::shared_ptr<ElementMenu>> elements;
    // Runs each time the menu is about to open (or is searched for a key equivalent), before its items
    // are read: a menu filled on demand fills itself here.
    std::function<void(Menu&)> avantOuverture;

    ElementMenu& ajouter(std::shared_ptr<ElementMenu> e);
    // A submenu under an item of the same title, with no action and no key.
    std::shared_ptr<Menu> ajouterSousMenu(std::shared_ptr<Menu> sous);
    void retirerTout() { elements.clear(); }
    // The user opens the menu: runs avantOuverture.
    void ouvrir();
    // The first item with that title (this menu only), or nullptr.
    std::shared_ptr<ElementMenu> element(const std::string& titre) const;
    // Follows titles through submenus: chemin({"Fichier", "Nouvel onglet"}) from the main menu.
    std::shared_ptr<ElementMenu> chemin(const std::vector<std::string>& titres) const;
    // The first enabled item with this key equivalent, searching submenus depth first and opening
    // (avantOuverture) each menu before searching it.
    std::shared_ptr<ElementMenu> chercherRaccourci(const Raccourci& r);
};

// The menu and its submenus, one line per item, two spaces of indent per level.
std::string decrire(const Menu& menu, int niveau = 0);

}  // namespace sentrelle::plateforme
