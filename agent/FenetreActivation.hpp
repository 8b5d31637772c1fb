#pragma once
// The enrolment window: asks for the customer code, hands it to the delegate (which sends "activer") and
// shows the service's answer. Built on first display, afterwards only ordered in and out; the code and the
// last answer stay between displays. Main queue only.
#include <functional>
#include <memory>
#include <string>

#include "socle/Ports.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::agent {

class FenetreActivation : public PortFenetreActivation {
public:
    FenetreActivation(std::shared_ptr<plateforme::Application> app, std::shared_ptr<plateforme::FileSerie> filePrincipale);
    FenetreActivation(const FenetreActivation&) = delete;
    FenetreActivation& operator=(const FenetreActivation&) = delete;

    void afficher() override;
    bool estVisible() const override { return fenetre_ && fenetre_->visible(); }
    void fermer() override;
    void afficherResultat(bool ok, const std::string& texte) override;
    void definirSurValidation(std::function<void(const std::string& codeClient)> rappel) override {
        surValidation_ = std::move(rappel);
    }

    // Action of the code field and of "Activer".
    void valider();

    // For the tests and the demo.
    std::shared_ptr<plateforme::Fenetre> fenetre() const { return fenetre_; }
    std::shared_ptr<plateforme::ChampTexte> champCode() const { return code_; }
    std::shared_ptr<plateforme::Etiquette> message() const { return message_; }
    std::shared_ptr<plateforme::Bouton> bouton() const { return bouton_; }

private:
    void construire();

    std::shared_ptr<plateforme::Application> app_;
    std::shared_ptr<plateforme::FileSerie> file_;
    std::function<void(const std::string&)> surValidation_;
    std::shared_ptr<plateforme::Fenetre> fenetre_;
    std::shared_ptr<plateforme::ChampTexte> code_;
    std::shared_ptr<plateforme::Etiquette> message_;
    std::shared_ptr<plateforme::Bouton> bouton_;
};

}  // namespace sentrelle::agent
