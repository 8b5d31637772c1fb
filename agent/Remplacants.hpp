#pragma once
// Stand-ins for the parts of the application that are not built yet: they keep what they are given and do
// nothing else, so the shell runs whole while each part arrives.
#include <optional>
#include <string>
#include <vector>

#include "socle/Ports.hpp"

namespace sentrelle::agent {

class AnalyseInactive : public PortAnalyse {
public:
    void definirFiltre(const Filtre& f) override { filtre_ = f; }
    void definirActif(bool a) override { actif_ = a; }
    void definirPauseJusqua(std::optional<double> d) override { pauseJusqua = d; }
    const Filtre& filtre() const override { return filtre_; }
    bool actif() const override { return actif_; }
    int64_t analyses() const override { return analyses_; }
    int64_t blocages() const override { return blocages_; }
    bool captureOk() const override { return captureOk_; }
    std::optional<double> derniereCaptureReussie() const override { return derniereCapture_; }
    std::shared_ptr<ada::Voile> voile() override { return nullptr; }
    void definirSurBlocage(std::function<void(const std::string&)> r) override { surBlocage = std::move(r); }
    void demarrer() override { demarre = true; }

    Filtre filtre_;
    bool actif_ = false;
    std::optional<double> pauseJusqua;
    int64_t analyses_ = 0, blocages_ = 0;
    bool captureOk_ = true;
    std::optional<double> derniereCapture_;
    std::function<void(const std::string&)> surBlocage;
    bool demarre = false;
};

class FiltreTitresInactif : public PortFiltreTitres {
public:
    void definirFiltre(const Filtre& f) override { filtre = f; }
    void definirActif(bool a) override { actif = a; }
    void definirVoile(std::shared_ptr<ada::Voile> v) override { voile = std::move(v); }
    void definirSurBlocage(std::function<void(const std::string&)> r) override { surBlocage = std::move(r); }
    void demarrer() override { demarre = true; }

    Filtre filtre;
    bool actif = false;
    std::shared_ptr<ada::Voile> voile;
    std::function<void(const std::string&)> surBlocage;
    bool demarre = false;
};

class EcranVerrouInactif : public PortEcranVerrou {
public:
    void afficher(const std::string& r, int64_t m, std::optional<int64_t> l, std::optional<std::string> f) override {
        affiche = true;
        raison = r;
        minutes = m;
        limite = l;
        finCouvreFeu = std::move(f);
    }
    void masquer() override { affiche = false; }
    void afficherResultat(bool ok, const std::string& t) override { resultats.emplace_back(ok, t); }
    bool estAffiche() const override { return affiche; }
    void definirSurDemandeDeblocage(std::function<void(const std::string&, int64_t)> r) override {
        surDemandeDeblocage = std::move(r);
    }

    bool affiche = false;
    std::string raison;
    int64_t minutes = 0;
    std::optional<int64_t> limite;
    std::optional<std::string> finCouvreFeu;
    std::vector<std::pair<bool, std::string>> resultats;
    std::function<void(const std::string&, int64_t)> surDemandeDeblocage;
};

class FenetreActivationInactive : public PortFenetreActivation {
public:
    void afficher() override {
        visible = true;
        ++affichages;
    }
    bool estVisible() const override { return visible; }
    void fermer() override { visible = false; }
    void afficherResultat(bool ok, const std::string& t) override { resultats.emplace_back(ok, t); }
    void definirSurValidation(std::function<void(const std::string&)> r) override { surValidation = std::move(r); }

    bool visible = false;
    int affichages = 0;
    std::vector<std::pair<bool, std::string>> resultats;
    std::function<void(const std::string&)> surValidation;
};

class FenetreCodeAdminInactive : public PortFenetreCodeAdmin {
public:
    void presenter() override { ++presentations; }
    void afficherResultat(bool ok, const std::string& t) override { resultats.emplace_back(ok, t); }
    void definirSurValidation(std::function<void(Action, const std::string&, int64_t)> r) override {
        surValidation = std::move(r);
    }

    int presentations = 0;
    std::vector<std::pair<bool, std::string>> resultats;
    std::function<void(Action, const std::string&, int64_t)> surValidation;
};

class DemandesSiteInactives : public PortDemandesSite {
public:
    void ouvrir(std::optional<std::string> site) override { ouvertures.push_back(std::move(site)); }
    std::vector<std::optional<std::string>> ouvertures;
};

class NavigateursInactifs : public PortNavigateurs {
public:
    struct Ouverture {
        std::optional<std::string> adresse;
        bool enOnglet = false;
    };
    void definirFiltre(const Filtre& f) override { filtre = f; }
    void ouvrir(std::optional<std::string> adresse, bool enOnglet) override {
        ouvertures.push_back({std::move(adresse), enOnglet});
        ++fenetres;
    }
    bool aDesFenetres() const override { return fenetres > 0; }
    bool fenetreActive() const override { return cle; }
    void rouvrirOngletFerme() override { ++reouvertures; }
    void chargerDansFenetreActive(const std::string& a) override { chargements.push_back(a); }
    void accueilDansFenetreActive() override { ++accueils; }
    void activerAdresseDansFenetreActive() override { ++activationsAdresse; }
    bool bloqueurPubsActif() const override { return bloqueur; }
    void reinstallerBloqueurPubs() override { ++reinstallations; }
    std::vector<Favori> favoris() const override { return listeFavoris; }

    Filtre filtre;
    std::vector<Ouverture> ouvertures;
    int fenetres = 0;
    bool cle = false;
    int reouvertures = 0, accueils = 0, activationsAdresse = 0, reinstallations = 0;
    std::vector<std::string> chargements;
    bool bloqueur = true;
    std::vector<Favori> listeFavoris;
};

class MenusInactifs : public PortMenus {
public:
    void installerMenuPrincipal(Delegue&) override { ++installations; }
    void majMenu(Delegue&) override { ++majs; }
    int installations = 0, majs = 0;
};

}  // namespace sentrelle::agent
