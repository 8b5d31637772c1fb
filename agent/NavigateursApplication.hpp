#pragma once
// The delegate's view of the browser window set: the real set, made on first use with its web context, data
// store and ad blocker.
#include <functional>
#include <memory>

#include "socle/Ports.hpp"
#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/Navigateurs.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::agent {

class NavigateursApplication : public PortNavigateurs {
public:
    struct Reglage {
        std::shared_ptr<plateforme::Application> application;
        std::shared_ptr<plateforme::FileSerie> file;
        std::shared_ptr<PortDemandesSite> demandesSite;
        // Made on first use (the web engine starts only when a browser window is wanted).
        std::function<std::unique_ptr<plateforme::ContexteWeb>()> creerContexte;
        std::function<std::shared_ptr<navigateur::DonneesNavigateur>()> creerDonnees;
        // Where an exported PDF goes; by default the save panel of the window asks the person.
        std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> choisirPDF;
    };
    explicit NavigateursApplication(Reglage reglage);
    ~NavigateursApplication() override;

    void definirFiltre(const Filtre& filtre) override;
    void ouvrir(std::optional<std::string> adresse, bool enOnglet) override;
    bool aDesFenetres() const override;
    bool fenetreActive() const override;
    void rouvrirOngletFerme() override;
    void chargerDansFenetreActive(const std::string& adresse) override;
    void accueilDansFenetreActive() override;
    void activerAdresseDansFenetreActive() override;
    bool bloqueurPubsActif() const override;
    void reinstallerBloqueurPubs() override;
    std::vector<Favori> favoris() const override;

    // The set, made when needed.
    navigateur::Navigateurs& ensemble();
    bool ensembleCree() const { return ensemble_ != nullptr; }

private:
    navigateur::DonneesNavigateur& donnees() const;

    Reglage r_;
    Filtre filtre_;
    mutable std::shared_ptr<navigateur::DonneesNavigateur> donnees_;
    std::unique_ptr<plateforme::ContexteWeb> contexte_;
    std::shared_ptr<navigateur::Navigateurs> ensemble_;
};

}  // namespace sentrelle::agent
