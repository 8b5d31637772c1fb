// Windows of the headless interface toolkit.
#include <algorithm>

#include "plateforme/interface/InterfaceApplication.hpp"
#include "plateforme/interface/InterfaceFenetres.hpp"

namespace sentrelle::plateforme {

struct Fenetre::GroupeOnglets {
    std::vector<std::weak_ptr<Fenetre>> fenetres;
    bool barreVisible = false;
    bool apercuVisible = false;
};

std::string NiveauFenetre::nom(int niveau) {
    switch (niveau) {
        case normal: return "normal";
        case flottant: return "flottant";
        case panneauModal: return "panneau-modal";
        case barreMenus: return "barre-menus";
        case barreEtat: return "barre-etat";
        case menuSurgissant: return "menu-surgissant";
        case economiseurEcran: return "economiseur";
        case protection: return "protection";
        default: return "niveau-" + std::to_string(niveau);
    }
}

Fenetre::Fenetre(std::weak_ptr<Application> app, Rect cadre, StyleFenetre style)
    : style(style), app_(std::move(app)), cadre_(cadre) {
    // A borderless window can become neither key nor main unless its class says so.
    if (style.sansBordure) peutDevenirCle = peutDevenirPrincipale = false;
}

Fenetre::~Fenetre() {
    detacher(contenu_);
    if (barre_)
        for (auto& e : barre_->elements) detacher(e.vue);
    if (visible_)
        if (auto app = app_.lock()) app->notifierFenetres();
}

bool Fenetre::contenuVisible() const {
    auto app = app_.lock();
    if (!app || !visible_ || miniaturisee_ || app->masquee()) return false;
    if (niveau >= NiveauFenetre::protection) return true;
    return !app->ecransCouverts(this);
}

Application* Fenetre::application() const { return app_.lock().get(); }

void Fenetre::attacher(const std::shared_ptr<Vue>& racine) {
    if (!racine) return;
    racine->retirerDuParent();
    // A view shows in one window at a time: the content of another window moves here.
    if (Fenetre* autre = racine->fenetre_; autre && autre != this && autre->contenu_ == racine) autre->contenu_.reset();
    racine->fenetre_ = this;
}

void Fenetre::detacher(const std::shared_ptr<Vue>& racine) {
    if (racine && racine->fenetre_ == this) racine->fenetre_ = nullptr;
}

void Fenetre::definirContenu(std::shared_ptr<Vue> vue) {
    auto premier = premierRepondeur();
    detacher(contenu_);
    contenu_ = std::move(vue);
    attacher(contenu_);
    if (premier && !contient(*premier)) premier_.reset();
}

void Fenetre::definirBarreOutils(std::shared_ptr<BarreOutils> barre) {
    if (barre_)
        for (auto& e : barre_->elements) detacher(e.vue);
    barre_ = std::move(barre);
    if (barre_)
        for (auto& e : barre_->elements) attacher(e.vue);
}

bool Fenetre::contient(const Vue& v) const { return v.fenetre() == this; }

std::shared_ptr<Vue> Fenetre::premierRepondeur() const {
    auto p = premier_.lock();
    return p && contient(*p) ? p : nullptr;
}

bool Fenetre::estCle() const {
    auto app = app_.lock();
    return app && app->fenetreCle().get() == this;
}

void Fenetre::centrer() {
    auto app = app_.lock();
    if (!app) return;
    std::optional<Ecran> ecran = app->ecranPrincipal();
    if (!ecran && !app->ecrans().empty()) ecran = app->ecrans().front();
    if (!ecran) return;
    cadre_.x = ecran->cadre.x + (ecran->cadre.largeur - cadre_.largeur) / 2;
    cadre_.y = ecran->cadre.y + (ecran->cadre.hauteur - cadre_.hauteur) / 2;
}

void Fenetre::mettreDevant() {
    visible_ = true;
    miniaturisee_ = false;
    if (auto app = app_.lock()) {
        rang_ = app->prochainRang();
        app->notifierFenetres();
    }
}

void Fenetre::devant() { mettreDevant(); }

void Fenetre::rendreCleEtDevant() {
    mettreDevant();
    auto app = app_.lock();
    if (app && peutDevenirCle) app->devenirCle(this);
}

void Fenetre::devantMalgreTout() { mettreDevant(); }

void Fenetre::retirer() {
    visible_ = false;
    for (auto& e : enfants_)
        if (auto enfant = e.lock()) enfant->retirer();
    if (auto app = app_.lock()) {
        app->quitterCle(this);
        app->notifierFenetres();
    }
}

void Fenetre::fermer() {
    if (auto rappel = surFermeture) rappel();
    if (groupe_) {
        auto& liste = groupe_->fenetres;
        liste.erase(std::remove_if(liste.begin(), liste.end(),
                                   [&](auto& w) { auto f = w.lock(); return !f || f.get() == this; }),
                    liste.end());
        groupe_.reset();
    }
    retirer();
}

bool Fenetre::rendrePremierRepondeur(std::shared_ptr<Vue> vue) {
    if (vue && !contient(*vue)) return false;
    auto ancien = premierRepondeur();
    if (ancien == vue) return true;
    premier_ = vue;
    if (auto champ = std::dynamic_pointer_cast<ChampTexte>(ancien); champ && champ->surFinEdition) champ->surFinEdition();
    if (auto champ = std::dynamic_pointer_cast<ChampTexte>(vue); champ && champ->surDebutEdition) champ->surDebutEdition();
    return true;
}

bool Fenetre::executerActionStandard(const std::string& action) {
    if (action == "performClose:") {
        if (style.fermable) fermer();
        else if (auto app = app_.lock()) app->bip();
        return true;
    }
    if (action == "performMiniaturize:") {
        if (!style.miniaturisable) return false;
        miniaturisee_ = true;
        retirer();
        return true;
    }
    if (action == "toggleFullScreen:") {
        pleinEcran_ = !pleinEcran_;
        if (auto app = app_.lock()) app->notifierFenetres();
        return true;
    }
    if (action == "selectNextTab:" || action == "selectPreviousTab:") {
        auto liste = onglets();
        if (liste.size() < 2) return true;
        auto it = std::find_if(liste.begin(), liste.end(), [&](auto& f) { return f.get() == this; });
        size_t i = static_cast<size_t>(it - liste.begin());
        size_t n = liste.size();
        size_t suivant = action == "selectNextTab:" ? (i + 1) % n : (i + n - 1) % n;
        liste[suivant]->rendreCleEtDevant();
        return true;
    }
    if (action == "toggleTabOverview:") {
        if (!groupe_) {
            groupe_ = std::make_shared<GroupeOnglets>();
            groupe_->fenetres.push_back(weak_from_this());
        }
        groupe_->apercuVisible = !groupe_->apercuVisible;
        return true;
    }
    if (action == "mergeAllWindows:") {
        auto app = app_.lock();
        if (!app || identifiantOnglets.empty()) return true;
        auto precedent = shared_from_this();
        for (auto& f : app->fenetres()) {
            if (f.get() == this || !f->visible() || f->identifiantOnglets != identifiantOnglets) continue;
            auto liste = onglets();
            if (std::find(liste.begin(), liste.end(), f) != liste.end()) continue;
            precedent->ajouterOnglet(f);
            precedent = f;
        }
        return true;
    }
    return false;
}

bool Fenetre::boutonFermer() {
    if (!style.fermable || !visible_) return false;
    fermer();
    return true;
}

bool Fenetre::entree() {
    auto premier = premierRepondeur();
    if (auto champ = std::dynamic_pointer_cast<ChampTexte>(premier); champ && champ->editable && champ->actif) {
        // The field takes the Return when it knows what to do with it; the default button is then left alone.
        if (champ->commandeTouche("insertNewline:", Raccourci::entree())) return true;
    }
    auto defaut = chercher<Bouton>([](const Bouton& b) { return b.touche == Raccourci::entree() && b.actif && !b.cachee(); });
    return defaut && defaut->cliquer();
}

bool Fenetre::echap() {
    auto premier = premierRepondeur();
    if (auto champ = std::dynamic_pointer_cast<ChampTexte>(premier); champ && champ->commande("cancelOperation:")) return true;
    Raccourci echappement{"\x1b"};
    auto annuler = chercher<Bouton>([&](const Bouton& b) { return b.touche == echappement && b.actif && !b.cachee(); });
    return annuler && annuler->cliquer();
}

bool Fenetre::taper(std::string_view saisie) {
    auto champ = std::dynamic_pointer_cast<ChampTexte>(premierRepondeur());
    return champ && champ->taper(saisie);
}

void Fenetre::ajouterOnglet(const std::shared_ptr<Fenetre>& autre) {
    if (!autre || autre.get() == this) return;
    if (!groupe_) {
        groupe_ = std::make_shared<GroupeOnglets>();
        groupe_->fenetres.push_back(weak_from_this());
    }
    if (autre->groupe_ && autre->groupe_ != groupe_) {
        auto& ancienne = autre->groupe_->fenetres;
        ancienne.erase(std::remove_if(ancienne.begin(), ancienne.end(),
                                      [&](auto& w) { auto f = w.lock(); return !f || f == autre; }),
                       ancienne.end());
    }
    auto& liste = groupe_->fenetres;
    liste.erase(std::remove_if(liste.begin(), liste.end(), [&](auto& w) { auto f = w.lock(); return !f || f == autre; }),
                liste.end());
    auto ici = std::find_if(liste.begin(), liste.end(), [&](auto& w) { return w.lock().get() == this; });
    liste.insert(ici == liste.end() ? liste.end() : ici + 1, autre);
    autre->groupe_ = groupe_;
    autre->mettreDevant();
}

std::vector<std::shared_ptr<Fenetre>> Fenetre::onglets() const {
    std::vector<std::shared_ptr<Fenetre>> r;
    if (groupe_)
        for (auto& w : groupe_->fenetres)
            if (auto f = w.lock()) r.push_back(f);
    if (r.empty()) r.push_back(std::const_pointer_cast<Fenetre>(shared_from_this()));
    return r;
}

bool Fenetre::barreOngletsVisible() const { return groupe_ && groupe_->barreVisible; }

bool Fenetre::apercuOngletsVisible() const { return groupe_ && groupe_->apercuVisible; }

void Fenetre::montrerBarreOnglets() {
    if (!groupe_) {
        groupe_ = std::make_shared<GroupeOnglets>();
        groupe_->fenetres.push_back(weak_from_this());
    }
    groupe_->barreVisible = true;
}

void Fenetre::ajouterFenetreEnfant(const std::shared_ptr<Fenetre>& enfant) {
    if (!enfant || enfant.get() == this) return;
    if (auto ancienne = enfant->parente_.lock()) ancienne->retirerFenetreEnfant(enfant);
    enfant->parente_ = weak_from_this();
    enfants_.push_back(enfant);
    enfant->devant();
}

void Fenetre::retirerFenetreEnfant(const std::shared_ptr<Fenetre>& enfant) {
    enfants_.erase(std::remove_if(enfants_.begin(), enfants_.end(),
                                  [&](auto& w) { auto f = w.lock(); return !f || f == enfant; }),
                   enfants_.end());
    if (enfant && enfant->parente_.lock().get() == this) enfant->parente_.reset();
}

std::vector<std::shared_ptr<Vue>> Fenetre::vues() const {
    std::vector<std::shared_ptr<Vue>> r;
    auto ajouterArbre = [&](const std::shared_ptr<Vue>& racine) {
        if (!racine) return;
        r.push_back(racine);
        auto d = racine->descendants();
        r.insert(r.end(), d.begin(), d.end());
    };
    ajouterArbre(contenu_);
    if (barre_)
        for (auto& e : barre_->elements) ajouterArbre(e.vue);
    return r;
}

std::string Fenetre::description() const {
    std::string l = "Fenetre \"" + titre + "\" " + NiveauFenetre::nom(niveau);
    if (style.sansBordure) l += " sans-bordure";
    l += visible_ ? " visible" : " retiree";
    if (estCle()) l += " cle";
    l += " " + cadre_.texte();
    if (fond) l += " fond=" + fond->texte();
    return l;
}

std::string decrire(const Fenetre& fenetre) {
    std::string r = fenetre.description() + "\n";
    if (auto barre = fenetre.barreOutils()) {
        r += "  BarreOutils\n";
        for (auto& e : barre->elements) {
            if (e.vue) r += decrire(*e.vue, 2);
            else r += "    (espace)\n";
        }
    }
    if (auto contenu = fenetre.contenu()) r += decrire(*contenu, 1);
    return r;
}

}  // namespace sentrelle::plateforme
