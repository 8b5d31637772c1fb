#include "navigateur/Navigateurs.hpp"

#include <algorithm>
#include <set>

namespace sentrelle::navigateur {

using namespace plateforme;

std::shared_ptr<Navigateurs> Navigateurs::creer(Dependances d) {
    return std::shared_ptr<Navigateurs>(new Navigateurs(std::move(d)));
}

std::shared_ptr<FenetreNavigateur> Navigateurs::fenetreActive() const {
    for (const auto& f : fenetres)
        if (f->fenetre()->estCle()) return f;
    return nullptr;
}

void Navigateurs::ouvrir(std::optional<std::string> url, bool enOnglet) {
    auto& app = *deps_.services.application;
    if (app.politiqueActivation() != PolitiqueActivation::reguliere)
        app.definirPolitiqueActivation(PolitiqueActivation::reguliere);
    if (!url && fenetres.empty() && !restaurationFaite && !modeTuilesSeules(filtre)) {
        restaurationFaite = true;
        std::vector<std::string> sauves;
        if (auto* d = donnees()) sauves = d->ongletsSauves();
        if (!sauves.empty()) {
            for (size_t i = 0; i < sauves.size(); ++i) ouvrir(sauves[i], i > 0);
            return;
        }
    }
    restaurationFaite = true;
    std::shared_ptr<Fenetre> cible;
    if (enOnglet && !fenetres.empty()) {
        auto active = fenetreActive();
        cible = active ? active->fenetre() : fenetres.back()->fenetre();
    }
    auto services = deps_.services;
    std::weak_ptr<Navigateurs> faible = weak_from_this();
    services.nouvelOnglet = [faible] {
        if (auto moi = faible.lock()) moi->ouvrir(std::nullopt, true);
    };
    auto moteur = deps_.moteur;
    if (!moteur.bloqueur) moteur.bloqueur = deps_.bloqueur.get();
    if (!moteur.sauvegarderBientot)
        moteur.sauvegarderBientot = [faible] {
            if (auto moi = faible.lock()) moi->sauvegarderBientot();
        };
    if (!moteur.ouvrirOnglet)
        moteur.ouvrirOnglet = [faible](const std::string& u) {
            if (auto moi = faible.lock()) moi->ouvrir(u, true);
        };
    auto f = FenetreNavigateur::creer(filtre, std::move(services), std::move(moteur));
    const Fenetre* brute = f->fenetre().get();
    f->fenetre()->surFermeture = [faible, brute] {
        if (auto moi = faible.lock()) moi->fermetureFenetre(*brute);
    };
    fenetres.push_back(f);
    if (cible) cible->ajouterOnglet(f->fenetre());
    f->fenetre()->rendreCleEtDevant();
    // The tab bar shows even for a single tab.
    if (!f->fenetre()->barreOngletsVisible()) f->fenetre()->montrerBarreOnglets();
    app.activer();
    if (url) f->moteur()->charger(*url);
    else f->moteur()->chargerAccueil();
}

void Navigateurs::rouvrirOngletFerme() {
    auto* d = donnees();
    if (!d || d->fermes.empty()) {
        deps_.services.application->bip();
        return;
    }
    std::string url = d->fermes.back();
    d->fermes.pop_back();
    ouvrir(url, !fenetres.empty());
}

std::vector<std::string> Navigateurs::urlsOnglets() const {
    std::vector<std::string> urls;
    std::set<const Fenetre*> vues;
    for (const auto& f : fenetres) {
        for (const auto& w : f->fenetre()->onglets()) {
            if (!vues.insert(w.get()).second) continue;
            auto it = std::find_if(fenetres.begin(), fenetres.end(), [&](const auto& g) { return g->fenetre() == w; });
            if (it == fenetres.end()) continue;
            if (auto u = (*it)->moteur()->vue()->url()) urls.push_back(*u);
        }
    }
    return urls;
}

void Navigateurs::sauverMaintenant() {
    ++generationSauvegarde_;
    if (auto* d = donnees()) d->sauverOnglets(urlsOnglets());
}

void Navigateurs::sauvegarderBientot() {
    uint64_t generation = ++generationSauvegarde_;
    std::weak_ptr<Navigateurs> faible = weak_from_this();
    deps_.services.file->apres(1.0, [faible, generation] {
        auto moi = faible.lock();
        if (!moi || moi->generationSauvegarde_ != generation) return;
        if (auto* d = moi->donnees()) d->sauverOnglets(moi->urlsOnglets());
    });
}

void Navigateurs::fermetureFenetre(const Fenetre& fenetre) {
    auto it = std::find_if(fenetres.begin(), fenetres.end(), [&](const auto& f) { return f->fenetre().get() == &fenetre; });
    if (it != fenetres.end())
        if (auto u = (*it)->moteur()->vue()->url(); u && donnees()) donnees()->noterOngletFerme(*u);
    // The window's own tab group still lists it while it closes: save once it is out of the list and group.
    std::vector<std::shared_ptr<FenetreNavigateur>> partantes;
    std::erase_if(fenetres, [&](const auto& f) {
        if (f->fenetre().get() != &fenetre) return false;
        partantes.push_back(f);
        return true;
    });
    sauverMaintenant();
    if (fenetres.empty()) deps_.services.application->definirPolitiqueActivation(PolitiqueActivation::accessoire);
    // Released on the next pass: the window is still in the middle of its own close. The queue holds the set
    // weakly, so nothing stays alive through a queue that never runs again.
    if (!partantes.empty()) {
        fermees_.insert(fermees_.end(), partantes.begin(), partantes.end());
        std::weak_ptr<Navigateurs> faible = weak_from_this();
        deps_.services.file->async([faible] {
            if (auto moi = faible.lock()) moi->fermees_.clear();
        });
    }
}

}  // namespace sentrelle::navigateur
