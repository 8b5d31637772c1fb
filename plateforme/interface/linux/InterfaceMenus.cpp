// Menus, items and responders of the headless interface toolkit.
#include "plateforme/interface/InterfaceMenus.hpp"

namespace sentrelle::plateforme {

void RepondeurTable::definir(std::string action, std::function<void(ElementMenu*)> traitement) {
    table_[std::move(action)] = std::move(traitement);
}

bool RepondeurTable::repondA(const std::string& action) const { return table_.count(action) != 0; }

bool RepondeurTable::executerAction(const std::string& action, ElementMenu* emetteur) {
    auto it = table_.find(action);
    if (it == table_.end() || !it->second) return false;
    auto traitement = it->second;  // the handler may redefine the table
    traitement(emetteur);
    return true;
}

std::vector<std::string> RepondeurTable::actions() const {
    std::vector<std::string> r;
    for (auto& [nom, _] : table_) r.push_back(nom);
    return r;
}

std::shared_ptr<ElementMenu> ElementMenu::creer(std::string titre, std::string action, Raccourci touche) {
    auto e = std::make_shared<ElementMenu>();
    e->titre = std::move(titre);
    e->action = std::move(action);
    e->touche = std::move(touche);
    return e;
}

std::shared_ptr<ElementMenu> ElementMenu::separateur() {
    auto e = std::make_shared<ElementMenu>();
    e->separateur_ = true;
    return e;
}

bool ElementMenu::aUneCible() const {
    // An empty weak pointer owns nothing: it orders equal to a default one both ways.
    std::weak_ptr<Repondeur> vide;
    return cible.owner_before(vide) || vide.owner_before(cible);
}

std::optional<std::string> ElementMenu::objetTexte() const {
    if (auto t = std::any_cast<std::string>(&objetRepresente)) return *t;
    return std::nullopt;
}

std::string ElementMenu::description() const {
    if (separateur_) return "---";
    std::string l = "\"";
    l += titreEnrichi.empty() ? titre : texteBrut(titreEnrichi);
    l += "\"";
    if (!titreEnrichi.empty()) {
        auto& f = titreEnrichi.front();
        if (f.couleur) l += " " + f.couleur->texte();
        if (f.police && f.police->graisse == Police::Graisse::grasse) l += " gras";
    }
    if (image) l += " image=" + image->texte();
    if (!touche.vide()) l += " " + touche.texte();
    if (coche == Coche::avec) l += " [coché]";
    if (coche == Coche::mixte) l += " [mixte]";
    if (!actif) l += " [inactif]";
    if (!action.empty()) l += " -> " + action;
    if (auto t = objetTexte()) l += " objet=\"" + *t + "\"";
    if (sousMenu) l += " >";
    return l;
}

ElementMenu& Menu::ajouter(std::shared_ptr<ElementMenu> e) {
    elements.push_back(std::move(e));
    return *elements.back();
}

std::shared_ptr<Menu> Menu::ajouterSousMenu(std::shared_ptr<Menu> sous) {
    auto e = ElementMenu::creer(sous->titre);
    e->sousMenu = sous;
    elements.push_back(std::move(e));
    return sous;
}

void Menu::ouvrir() {
    if (avantOuverture) avantOuverture(*this);
}

std::shared_ptr<ElementMenu> Menu::element(const std::string& t) const {
    for (auto& e : elements)
        if (!e->estSeparateur() && e->titre == t) return e;
    return nullptr;
}

std::shared_ptr<ElementMenu> Menu::chemin(const std::vector<std::string>& titres) const {
    const Menu* m = this;
    std::shared_ptr<ElementMenu> e;
    for (size_t i = 0; i < titres.size(); ++i) {
        if (!m) return nullptr;
        e = m->element(titres[i]);
        if (!e) return nullptr;
        m = e->sousMenu.get();
    }
    return e;
}

std::shared_ptr<ElementMenu> Menu::chercherRaccourci(const Raccourci& r) {
    ouvrir();
    for (auto& e : std::vector(elements)) {
        if (e->estSeparateur()) continue;
        if (e->sousMenu) {
            if (auto trouve = e->sousMenu->chercherRaccourci(r)) return trouve;
            continue;
        }
        if (e->actif && !e->touche.vide() && e->touche == r) return e;
    }
    return nullptr;
}

std::string decrire(const Menu& menu, int niveau) {
    std::string retrait(static_cast<size_t>(niveau) * 2, ' ');
    std::string r = retrait + "Menu \"" + menu.titre + "\"\n";
    for (auto& e : menu.elements) {
        r += retrait + "  " + e->description() + "\n";
        if (e->sousMenu) r += decrire(*e->sousMenu, niveau + 2);
    }
    return r;
}

}  // namespace sentrelle::plateforme
