// The application object of the headless interface toolkit.
#include "plateforme/interface/InterfaceApplication.hpp"

#include <algorithm>

namespace sentrelle::plateforme {

namespace {
bool cibleDonnee(const std::weak_ptr<Repondeur>& cible) {
    std::weak_ptr<Repondeur> vide;
    return cible.owner_before(vide) || vide.owner_before(cible);
}
}  // namespace

std::string OptionsPresentation::texte() const {
    std::string t;
    auto ajouter = [&](bool present, const char* mot) {
        if (!present) return;
        if (!t.empty()) t += ", ";
        t += mot;
    };
    ajouter(masquerDock, "dock masqué");
    ajouter(masquerBarreMenus, "barre des menus masquée");
    ajouter(interdireChangementProcessus, "changement d'application interdit");
    ajouter(interdireForcerQuitter, "forcer à quitter interdit");
    ajouter(interdireMasquage, "masquage interdit");
    return t.empty() ? "aucune" : t;
}

Abonnement& Abonnement::operator=(Abonnement&& a) noexcept {
    if (this != &a) {
        annuler();
        fin_ = std::move(a.fin_);
        a.fin_ = nullptr;
    }
    return *this;
}

void Abonnement::annuler() {
    if (!fin_) return;
    auto fin = std::move(fin_);
    fin_ = nullptr;
    fin();
}

std::shared_ptr<Menu> ElementBarreEtat::cliquer() {
    if (menu) menu->ouvrir();
    return menu;
}

void Bulle::afficherRelatifA(const std::shared_ptr<Vue>& ancre, Bord bord) {
    ancre_ = ancre;
    bord_ = bord;
    affichee_ = true;
}

Application::Application() : ecrans_{{1, {0, 0, 1440, 900}}}, principal_(1), preferences_(creerPreferencesMemoire()) {}

Application::~Application() = default;

std::shared_ptr<Application> Application::creer() { return std::shared_ptr<Application>(new Application()); }

std::optional<Ecran> Application::ecranPrincipal() const {
    if (!principal_) return std::nullopt;
    for (auto& e : ecrans_)
        if (e.numero == *principal_) return e;
    return std::nullopt;
}

void Application::definirEcrans(std::vector<Ecran> ecrans, std::optional<uint32_t> principal) {
    ecrans_ = std::move(ecrans);
    principal_ = principal;
    std::vector<uint64_t> ids;
    for (auto& [id, _] : observateursEcrans_) ids.push_back(id);
    for (auto id : ids) {
        auto it = observateursEcrans_.find(id);  // an observer may end another one's subscription
        if (it == observateursEcrans_.end()) continue;
        auto observateur = it->second;
        observateur();
    }
    notifierFenetres();
}

Abonnement Application::observerEcrans(std::function<void()> observateur) {
    uint64_t id = ++prochainObservateur_;
    observateursEcrans_[id] = std::move(observateur);
    std::weak_ptr<Application> moi = weak_from_this();
    return Abonnement([moi, id] {
        if (auto app = moi.lock()) app->observateursEcrans_.erase(id);
    });
}

void Application::activer() {
    active_ = true;
    ++activations_;
    if (masquee_) {
        masquee_ = false;
        notifierFenetres();
    }
}

void Application::masquer() {
    active_ = false;
    if (!masquee_) {
        masquee_ = true;
        notifierFenetres();
    }
}

Abonnement Application::observerFenetres(std::function<void()> observateur) {
    uint64_t id = ++prochainObservateur_;
    observateursFenetres_[id] = std::move(observateur);
    std::weak_ptr<Application> moi = weak_from_this();
    return Abonnement([moi, id] {
        if (auto app = moi.lock()) app->observateursFenetres_.erase(id);
    });
}

void Application::notifierFenetres() {
    std::vector<uint64_t> ids;
    for (auto& [id, _] : observateursFenetres_) ids.push_back(id);
    for (auto id : ids) {
        auto it = observateursFenetres_.find(id);  // an observer may end another one's subscription
        if (it == observateursFenetres_.end()) continue;
        auto observateur = it->second;
        observateur();
    }
}

bool Application::ecransCouverts(const Fenetre* sauf) const {
    for (auto& w : fenetres_) {
        auto f = w.lock();
        if (!f || f.get() == sauf || !f->visible_ || f->miniaturisee_ || f->niveau < NiveauFenetre::protection) continue;
        const Rect& c = f->cadre_;
        for (auto& e : ecrans_)
            if (c.x <= e.cadre.x && c.y <= e.cadre.y && c.x + c.largeur >= e.cadre.x + e.cadre.largeur &&
                c.y + c.hauteur >= e.cadre.y + e.cadre.hauteur)
                return true;
    }
    return false;
}

bool Application::envoyerAction(const std::string& action, ElementMenu* emetteur, const std::weak_ptr<Repondeur>& cible) {
    if (action.empty()) return false;
    if (cibleDonnee(cible)) {
        auto c = cible.lock();
        return c && c->executerAction(action, emetteur);
    }
    if (auto cle = fenetreCle()) {
        if (auto controleur = cle->controleur.lock(); controleur && controleur->executerAction(action, emetteur)) return true;
        if (cle->executerActionStandard(action)) return true;
        if (auto champ = std::dynamic_pointer_cast<ChampTexte>(cle->premierRepondeur()); champ && champ->actionEdition(action))
            return true;
    }
    if (action == "hide:") {
        masquer();
        return true;
    }
    if (auto delegue = delegue_.lock()) return delegue->executerAction(action, emetteur);
    return false;
}

bool Application::declencher(ElementMenu& element) {
    if (element.estSeparateur() || !element.actif || element.action.empty()) return false;
    return envoyerAction(element.action, &element, element.cible);
}

std::shared_ptr<Fenetre> Application::creerFenetre(const Rect& cadre, const StyleFenetre& style) {
    auto f = std::shared_ptr<Fenetre>(new Fenetre(weak_from_this(), cadre, style));
    fenetres_.erase(std::remove_if(fenetres_.begin(), fenetres_.end(), [](auto& w) { return w.expired(); }), fenetres_.end());
    fenetres_.push_back(f);
    return f;
}

std::vector<std::shared_ptr<Fenetre>> Application::fenetres() const {
    std::vector<std::shared_ptr<Fenetre>> r;
    for (auto& w : fenetres_)
        if (auto f = w.lock()) r.push_back(f);
    return r;
}

std::vector<std::shared_ptr<Fenetre>> Application::fenetresVisibles() const {
    auto r = fenetres();
    r.erase(std::remove_if(r.begin(), r.end(), [](auto& f) { return !f->visible(); }), r.end());
    std::stable_sort(r.begin(), r.end(), [](auto& a, auto& b) {
        if (a->niveau != b->niveau) return a->niveau > b->niveau;
        return a->rangDevant() > b->rangDevant();
    });
    return r;
}

void Application::devenirCle(Fenetre* f) {
    auto ancienne = cle_.lock();
    if (ancienne.get() == f) return;
    cle_ = f->weak_from_this();
}

void Application::quitterCle(Fenetre* f) {
    if (cle_.lock().get() != f) return;
    cle_.reset();
    // The system hands the key to the frontmost window that can take it.
    for (auto& autre : fenetresVisibles())
        if (autre.get() != f && autre->peutDevenirCle) {
            cle_ = autre;
            break;
        }
}

bool Application::taper(std::string_view saisie) {
    auto cle = fenetreCle();
    return cle && cle->taper(saisie);
}

bool Application::appuyerEntree() {
    auto cle = fenetreCle();
    return cle && cle->entree();
}

bool Application::appuyerEchap() {
    auto cle = fenetreCle();
    return cle && cle->echap();
}

bool Application::appuyerRaccourci(const Raccourci& r) {
    if (r == Raccourci::entree()) return appuyerEntree();
    if (r == Raccourci{"\x1b"}) return appuyerEchap();
    // A Return with modifiers goes to the focused field as its key command (Shift+Return in a find field).
    if (r.touche == "\r" && !r.cmd)
        if (auto cle = fenetreCle())
            if (auto champ = std::dynamic_pointer_cast<ChampTexte>(cle->premierRepondeur());
                champ && champ->editable && champ->commandeTouche("insertNewline:", r))
                return true;
    if (auto cle = fenetreCle()) {
        auto bouton = cle->chercher<Bouton>([&](const Bouton& b) { return b.touche == r && b.actif && !b.cachee(); });
        if (bouton) return bouton->cliquer();
    }
    if (menuPrincipal_)
        if (auto element = menuPrincipal_->chercherRaccourci(r)) return declencher(*element);
    return false;
}

void Application::cliquerAilleurs() {
    for (auto& b : bulles_)
        if (b->transitoire && b->affichee()) b->fermer();
}

std::shared_ptr<ElementBarreEtat> Application::creerElementBarreEtat() {
    auto e = std::make_shared<ElementBarreEtat>();
    if (!barreEtatSansBouton) e->bouton = std::make_shared<Bouton>();
    barres_.push_back(e);
    return e;
}

std::vector<std::shared_ptr<ElementBarreEtat>> Application::elementsBarreEtat() const { return barres_; }

std::shared_ptr<Bulle> Application::creerBulle() {
    // Closed popovers nobody else holds are let go.
    bulles_.erase(std::remove_if(bulles_.begin(), bulles_.end(), [](auto& b) { return !b->affichee() && b.use_count() == 1; }),
                  bulles_.end());
    auto b = std::make_shared<Bulle>();
    bulles_.push_back(b);
    return b;
}

std::vector<std::shared_ptr<Bulle>> Application::bulles() const { return bulles_; }

void Application::definirPreferences(std::shared_ptr<Preferences> p) {
    preferences_ = p ? std::move(p) : creerPreferencesMemoire();
}

}  // namespace sentrelle::plateforme
