#pragma once
// A recording web view for tests of the browser's logic: it records every call, keeps the state a test sets,
// and lets the test play the engine's part by calling the delegate (through delegue()).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::plateforme {

class VueWebFactice : public VueWeb {
public:
    void definirDelegue(DelegueVue* d) override { delegue_ = d; }
    DelegueVue* delegue() const { return delegue_; }

    void chargerURL(const std::string& u, double delai) override;
    void chargerHTML(const std::string& html) override;
    void arreter() override { ++arrets; }
    void recharger() override { ++rechargements; }
    void reculer() override { ++reculs; }
    void avancer() override { ++avances; }
    bool peutReculer() const override { return historiqueArriere; }
    bool peutAvancer() const override { return false; }
    std::optional<std::string> url() const override { return urlCourante; }
    std::string titre() const override { return titreCourant; }
    bool chargement() const override { return enChargement; }
    double progression() const override { return 0; }
    void definirAgentUtilisateur(const std::string& ua) override { agentUtilisateur = ua; }
    std::string lireAgentUtilisateur() const override { return agentUtilisateur; }
    void ajouterScriptUtilisateur(const std::string& js, const std::string& = {}) override { scripts.push_back(js); }
    void definirScriptMondePage(const std::string& js) override { scripts.push_back(js); }
    void ajouterGestionnaire(const std::string& nom, const std::string& = {}) override { gestionnaires.push_back(nom); }
    void ajouterFeuilleUtilisateur(const std::string& css) override { feuilles.push_back(css); }
    void evaluerScript(const std::string& js, std::function<void(bool)> fini) override;
    void ajouterListeRegles(const std::shared_ptr<ListeRegles>& l) override { listes.push_back(l); }
    void retirerListeRegles(const std::shared_ptr<ListeRegles>& l) override;
    void definirCookie(const CookieWeb& c) override { cookies.push_back(c); }
    double zoom() const override { return zoomCourant; }
    void definirZoom(double f) override { zoomCourant = f; }
    void rechercher(const std::string& t, bool arriere, std::function<void(bool)> fini) override;
    void finirRecherche() override {}
    void instantanePNG(std::function<void(std::optional<std::string>)> fini) override { fini(std::nullopt); }
    void imprimerPDF(const std::string& chemin, std::function<void(bool)> fini) override;
    void imprimer() override { ++impressions; }
    void commandeEdition(CommandeEdition c) override { commandesEdition.push_back(c); }
    void definirSensible(bool s) override { estSensible = s; }
    bool sensible() const override { return estSensible; }

    // What was asked of it, in order: "url:<address>" or "html".
    std::vector<std::string> chargements;
    std::vector<std::string> html;
    std::vector<std::string> scripts, gestionnaires, evaluations, recherches, feuilles;
    std::vector<std::shared_ptr<ListeRegles>> listes;
    std::vector<CookieWeb> cookies;
    std::string agentUtilisateur;
    int arrets = 0, rechargements = 0, reculs = 0, avances = 0;
    // Printing: the print dialogs opened, and the files asked of imprimerPDF, in order (answered with pdfReussi).
    int impressions = 0;
    std::vector<std::string> fichiersPDF;
    bool pdfReussi = false;
    std::vector<CommandeEdition> commandesEdition;
    bool estSensible = true;
    // State the test sets (chargerURL/chargerHTML do not change it: the test decides when a load commits).
    std::optional<std::string> urlCourante;
    std::string titreCourant;
    bool enChargement = false;
    bool historiqueArriere = false;
    double zoomCourant = 1.0;
    bool rechercheTrouve = false;
    std::vector<bool> recherchesArriere;  // per search: backwards
    // When set, the searches' answers wait here until the test gives them (in the order it wants).
    bool differerRecherches = false;
    std::vector<std::function<void(bool)>> reponsesRecherche;

private:
    DelegueVue* delegue_ = nullptr;
};

class ListeReglesFactice : public ListeRegles {
public:
    explicit ListeReglesFactice(std::string id) : id_(std::move(id)) {}
    const std::string& identifiant() const override { return id_; }

private:
    std::string id_;
};

// Compilations wait until the test answers them.
class MagasinReglesFactice : public MagasinRegles {
public:
    void compiler(const std::string& id, const std::string& regles,
                  std::function<void(std::shared_ptr<ListeRegles>, const std::string&)> fini) override;
    struct Demande {
        std::string identifiant, regles;
        std::function<void(std::shared_ptr<ListeRegles>, const std::string&)> fini;
    };
    std::vector<Demande> demandes;
    size_t nombreDemandes = 0;
    // Answers the oldest waiting request with a list, or with the error when it is not empty.
    void repondre(const std::string& erreur = "");
};

class ContexteWebFactice : public ContexteWeb {
public:
    std::unique_ptr<VueWeb> creerVue() override;
    MagasinRegles& magasinRegles() override { return magasin; }
    MagasinReglesFactice magasin;
    std::vector<VueWebFactice*> vues;  // every view made, in order (owned by whoever asked for it)
};

}  // namespace sentrelle::plateforme
