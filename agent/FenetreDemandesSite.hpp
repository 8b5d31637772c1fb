#pragma once
// The site-request window: the user asks the support to open or block a site and sees their requests.
// Built with the shared instance, afterwards only ordered in and out. Main queue only; the requests run
// off it and their answers come back to it.
#include <memory>
#include <optional>
#include <string>

#include "agent/DemandesSite.hpp"
#include "socle/Ports.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::agent {

class FenetreDemandesSite : public PortDemandesSite, public std::enable_shared_from_this<FenetreDemandesSite> {
public:
    static std::shared_ptr<FenetreDemandesSite> creer(std::shared_ptr<plateforme::Application> app,
                                                      std::shared_ptr<plateforme::FileSerie> filePrincipale);
    FenetreDemandesSite(const FenetreDemandesSite&) = delete;
    FenetreDemandesSite& operator=(const FenetreDemandesSite&) = delete;

    void ouvrir(std::optional<std::string> site) override;
    void majSens();
    void actionEnvoyer();
    void relireDemandes();
    void afficherDemandes(const std::vector<LigneDemande>& lignes);

    // For the tests and the demo.
    std::shared_ptr<plateforme::Fenetre> fenetre() const { return fenetre_; }
    std::shared_ptr<plateforme::Segments> sens() const { return sens_; }
    std::shared_ptr<plateforme::Etiquette> aide() const { return aide_; }
    std::shared_ptr<plateforme::ChampTexte> site() const { return site_; }
    std::shared_ptr<plateforme::ChampTexte> motif() const { return motif_; }
    std::shared_ptr<plateforme::Bouton> envoyer() const { return envoyer_; }
    std::shared_ptr<plateforme::Etiquette> info() const { return info_; }
    std::shared_ptr<plateforme::Pile> liste() const { return liste_; }

private:
    FenetreDemandesSite(std::shared_ptr<plateforme::Application> app, std::shared_ptr<plateforme::FileSerie> file);
    void construire();
    void montrerInfo(const std::string& texte, plateforme::Couleur couleur);
    void traiterReponse(bool bloquer, const std::optional<plateforme::ReponseHTTP>& reponse);

    std::shared_ptr<plateforme::Application> app_;
    std::shared_ptr<plateforme::FileSerie> file_;
    ClientDemandes envois_;
    ClientDemandes lectures_;
    std::shared_ptr<plateforme::Fenetre> fenetre_;
    std::shared_ptr<plateforme::Segments> sens_;
    std::shared_ptr<plateforme::Etiquette> aide_;
    std::shared_ptr<plateforme::ChampTexte> site_;
    std::shared_ptr<plateforme::ChampTexte> motif_;
    std::shared_ptr<plateforme::Bouton> envoyer_;
    std::shared_ptr<plateforme::Etiquette> info_;
    std::shared_ptr<plateforme::Pile> liste_;
    uint64_t relecture_ = 0;  // the pending 12-second refresh; a newer one replaces it
};

}  // namespace sentrelle::agent
