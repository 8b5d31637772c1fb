#include "plateforme/web/VueWebFactice.hpp"

#include <algorithm>

namespace sentrelle::plateforme {

void VueWebFactice::chargerURL(const std::string& u, double) { chargements.push_back("url:" + u); }

void VueWebFactice::chargerHTML(const std::string& h) {
    chargements.push_back("html");
    html.push_back(h);
}

void VueWebFactice::evaluerScript(const std::string& js, std::function<void(bool)> fini) {
    evaluations.push_back(js);
    if (fini) fini(true);
}

void VueWebFactice::retirerListeRegles(const std::shared_ptr<ListeRegles>& l) {
    listes.erase(std::remove(listes.begin(), listes.end(), l), listes.end());
}

void VueWebFactice::rechercher(const std::string& t, bool arriere, std::function<void(bool)> fini) {
    recherches.push_back(t);
    recherchesArriere.push_back(arriere);
    if (differerRecherches) reponsesRecherche.push_back(std::move(fini));
    else if (fini) fini(rechercheTrouve);
}

void VueWebFactice::imprimerPDF(const std::string& chemin, std::function<void(bool)> fini) {
    fichiersPDF.push_back(chemin);
    if (fini) fini(pdfReussi);
}

void MagasinReglesFactice::compiler(const std::string& id, const std::string& regles,
                                    std::function<void(std::shared_ptr<ListeRegles>, const std::string&)> fini) {
    ++nombreDemandes;
    demandes.push_back({id, regles, std::move(fini)});
}

void MagasinReglesFactice::repondre(const std::string& erreur) {
    if (demandes.empty()) return;
    Demande d = std::move(demandes.front());
    demandes.erase(demandes.begin());
    if (erreur.empty()) d.fini(std::make_shared<ListeReglesFactice>(d.identifiant), "");
    else d.fini(nullptr, erreur);
}

std::unique_ptr<VueWeb> ContexteWebFactice::creerVue() {
    auto v = std::make_unique<VueWebFactice>();
    vues.push_back(v.get());
    return v;
}

}  // namespace sentrelle::plateforme
