#include "plateforme/interface/InterfacePanneaux.hpp"

#include <algorithm>
#include <vector>

#include "plateforme/interface/FichiersUtilisateur.hpp"
#include "plateforme/interface/InterfaceFenetres.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::plateforme {

namespace {
// The shown sheets, kept alive until answered.
std::vector<std::shared_ptr<PanneauEnregistrement>>& feuilles() {
    static std::vector<std::shared_ptr<PanneauEnregistrement>> f;
    return f;
}

std::string extensionDe(const std::string& nom) {
    auto p = nom.find_last_of('.');
    if (p == std::string::npos || p == 0 || p + 1 == nom.size()) return {};
    return minusculesASCII(nom.substr(p + 1));
}
}  // namespace

std::shared_ptr<PanneauEnregistrement> PanneauEnregistrement::creer() {
    return std::shared_ptr<PanneauEnregistrement>(new PanneauEnregistrement());
}

bool PanneauEnregistrement::commencerFeuille(const std::shared_ptr<Fenetre>& fenetre,
                                             std::function<void(std::optional<std::string>)> fini) {
    if (!fenetre || affiche_ || feuilleDe(*fenetre)) return false;
    fenetre_ = fenetre;
    fini_ = std::move(fini);
    affiche_ = true;
    feuilles().push_back(shared_from_this());
    return true;
}

std::string PanneauEnregistrement::dossierAffiche() const {
    return dossier.empty() ? dossierTelechargementsUtilisateur() : dossier;
}

std::shared_ptr<PanneauEnregistrement> PanneauEnregistrement::feuilleDe(const Fenetre& fenetre) {
    auto& f = feuilles();
    // A sheet whose window is gone is answered as cancelled.
    std::vector<std::shared_ptr<PanneauEnregistrement>> orphelines;
    for (auto& p : f)
        if (p->fenetre_.expired()) orphelines.push_back(p);
    for (auto& p : orphelines) p->terminer(std::nullopt);
    for (auto& p : feuilles())
        if (p->fenetre_.lock().get() == &fenetre) return p;
    return nullptr;
}

bool PanneauEnregistrement::enregistrer(const std::optional<std::string>& saisi) {
    if (!affiche_) return false;
    std::string dossierChoisi = dossierAffiche();
    std::string nom = saisi ? *saisi : nomPropose;
    if (!nom.empty() && nom.front() == '/') {
        auto barre = nom.find_last_of('/');
        dossierChoisi = barre == 0 ? "/" : nom.substr(0, barre);
        nom = nom.substr(barre + 1);
    }
    if (nom.empty() || nom == "." || nom == ".." || nom.find('/') != std::string::npos ||
        nom.find('\0') != std::string::npos || dossierChoisi.empty())
        return false;
    if (!extensions.empty()) {
        std::string e = extensionDe(nom);
        bool permise = std::any_of(extensions.begin(), extensions.end(),
                                   [&](const std::string& x) { return minusculesASCII(x) == e; });
        if (!permise) nom += "." + extensions.front();
    }
    terminer((dossierChoisi == "/" ? std::string() : dossierChoisi) + "/" + nom);
    return true;
}

bool PanneauEnregistrement::annuler() {
    if (!affiche_) return false;
    terminer(std::nullopt);
    return true;
}

void PanneauEnregistrement::terminer(std::optional<std::string> chemin) {
    auto moi = shared_from_this();  // the list may hold the last reference
    affiche_ = false;
    auto& f = feuilles();
    f.erase(std::remove(f.begin(), f.end(), moi), f.end());
    auto fini = std::move(fini_);
    fini_ = nullptr;
    if (fini) fini(std::move(chemin));
}

std::string PanneauEnregistrement::description() const {
    std::string r = "Enregistrer « " + nomPropose + " » dans " + dossierAffiche();
    if (!extensions.empty()) r += " (" + joindre(extensions, ", ") + ")";
    return r;
}

}  // namespace sentrelle::plateforme
