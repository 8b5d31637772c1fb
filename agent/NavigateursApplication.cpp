#include "agent/NavigateursApplication.hpp"

#include <cstdlib>

#include "ada/MoteurADA.hpp"
#include "socle/Application.hpp"
#include "socle/LogoBouclier.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/base/Fichiers.hpp"

namespace sentrelle::agent {

using navigateur::Navigateurs;

NavigateursApplication::NavigateursApplication(Reglage reglage) : r_(std::move(reglage)) {}

NavigateursApplication::~NavigateursApplication() {
    // The windows' engines use the context: they go first.
    ensemble_.reset();
}

navigateur::DonneesNavigateur& NavigateursApplication::donnees() const {
    if (!donnees_) donnees_ = r_.creerDonnees ? r_.creerDonnees() : nullptr;
    if (!donnees_)
        donnees_ = navigateur::DonneesNavigateur::creer(navigateur::DonneesNavigateur::dossierParDefaut(), r_.file);
    return *donnees_;
}

Navigateurs& NavigateursApplication::ensemble() {
    if (ensemble_) return *ensemble_;
    contexte_ = r_.creerContexte();
    Navigateurs::Dependances d;
    d.services.application = r_.application;
    d.services.file = r_.file;
    d.services.donnees = &donnees();
    d.services.logo = logoBouclier(r_.application->bundle());
    std::weak_ptr<PortDemandesSite> demandes = r_.demandesSite;
    d.services.demanderSite = [demandes](const std::string& hote) {
        if (auto p = demandes.lock()) p->ouvrir(hote);
    };
    d.services.choisirPDF = r_.choisirPDF;
    d.moteur.contexte = contexte_.get();
    std::weak_ptr<plateforme::Application> app = r_.application;
    // Page screening with the application's one model engine; blocks reported to the service.
    d.moteur.scriptPage = navigateur::scriptEcranPage();
    d.moteur.preparerAnalyse = [file = r_.file](const std::string& niveau, double seuil, std::function<void(bool)> fini) {
        auto& moteur = ada::MoteurADA::partage();
        moteur.charger(nullptr, nullptr);
        moteur.appliquerReglage(niveau, seuil, nullptr, nullptr);
        moteur.lireEtat(file, [fini](ada::MoteurADA::Etat e) { fini(e.pret()); });
    };
    d.moteur.signalerBlocage = [](const std::string& detail) {
        if (const auto& signaler = signalerBlocage()) signaler(detail);
    };
    d.moteur.montrerFichier = [app](const std::string& chemin) {
        if (auto a = app.lock()) a->espaceTravail().montrerFichier(chemin);
    };
    // Telephone, mail, message and video-call links open in the system's application for them.
    d.moteur.ouvrirAvecSysteme = [app](const std::string& url) {
        if (auto a = app.lock()) a->espaceTravail().ouvrirURL(url);
    };
    navigateur::BloqueurPubs::Reglage reglage;
    reglage.lire = [app]() -> std::optional<Json> {
        auto a = app.lock();
        if (!a) return std::nullopt;
        auto b = a->preferences().booleen(navigateur::BloqueurPubs::cleReglage);
        return b ? std::optional<Json>(Json(*b)) : std::nullopt;
    };
    reglage.ecrire = [app](bool actif) {
        if (auto a = app.lock()) a->preferences().definirBooleen(navigateur::BloqueurPubs::cleReglage, actif);
    };
    d.bloqueur = std::make_shared<navigateur::BloqueurPubs>(contexte_->magasinRegles(), reglage);
    ensemble_ = Navigateurs::creer(std::move(d));
    ensemble_->filtre = filtre_;
    return *ensemble_;
}

void NavigateursApplication::definirFiltre(const Filtre& filtre) {
    filtre_ = filtre;
    if (ensemble_) ensemble_->filtre = filtre;
}

void NavigateursApplication::ouvrir(std::optional<std::string> adresse, bool enOnglet) {
    ensemble().ouvrir(std::move(adresse), enOnglet);
}

bool NavigateursApplication::aDesFenetres() const { return ensemble_ && !ensemble_->fenetres.empty(); }

bool NavigateursApplication::fenetreActive() const { return ensemble_ && ensemble_->fenetreActive(); }

void NavigateursApplication::rouvrirOngletFerme() { ensemble().rouvrirOngletFerme(); }

void NavigateursApplication::chargerDansFenetreActive(const std::string& adresse) {
    if (!ensemble_) return;
    if (auto f = ensemble_->fenetreActive()) f->moteur()->charger(adresse);
}

void NavigateursApplication::accueilDansFenetreActive() {
    if (!ensemble_) return;
    if (auto f = ensemble_->fenetreActive()) f->actionAccueil();
}

void NavigateursApplication::activerAdresseDansFenetreActive() {
    if (!ensemble_) return;
    if (auto f = ensemble_->fenetreActive()) f->activerAdresse();
}

bool NavigateursApplication::bloqueurPubsActif() const {
    return r_.application->preferences().booleen(navigateur::BloqueurPubs::cleReglage).value_or(true);
}

void NavigateursApplication::reinstallerBloqueurPubs() {
    if (!ensemble_) return;
    auto* b = ensemble_->bloqueur();
    for (const auto& f : ensemble_->fenetres) {
        const auto& vue = f->moteur()->vue();
        if (b->liste()) vue->retirerListeRegles(b->liste());
        b->installer(vue);
        vue->recharger();
    }
}

std::vector<PortNavigateurs::Favori> NavigateursApplication::favoris() const {
    std::vector<Favori> r;
    for (const auto& f : donnees().favoris) r.push_back({f.titre, f.url});
    return r;
}

}  // namespace sentrelle::agent
