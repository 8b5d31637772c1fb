#pragma once
// The admin-code window: an adult grants extra screen time or pauses the screen analysis with the admin
// code; the delegate sends "deverrouiller" or "pause" and hands back the service's answer. Built on first
// presentation, afterwards only ordered in and out; each presentation forgets the code and the last
// answer but keeps the action and the duration. Main queue only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "socle/Ports.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::agent {

class FenetreCodeAdmin : public PortFenetreCodeAdmin {
public:
    FenetreCodeAdmin(std::shared_ptr<plateforme::Application> app, std::shared_ptr<plateforme::FileSerie> filePrincipale);
    FenetreCodeAdmin(const FenetreCodeAdmin&) = delete;
    FenetreCodeAdmin& operator=(const FenetreCodeAdmin&) = delete;

    void presenter() override;
    void afficherResultat(bool ok, const std::string& texte) override;
    void definirSurValidation(std::function<void(Action, const std::string& code, int64_t minutes)> rappel) override {
        surValidation_ = std::move(rappel);
    }

    // Action of the segmented control.
    void changerAction();
    // Action of the code field and of "Valider".
    void valider();

    // The durations of an action (title, minutes) and its help text.
    static const std::vector<std::pair<std::string, int64_t>>& durees(Action action);
    static const std::string& explicationDe(Action action);

    // For the tests and the demo.
    std::shared_ptr<plateforme::Fenetre> fenetre() const { return fenetre_; }
    std::shared_ptr<plateforme::Segments> choix() const { return choix_; }
    std::shared_ptr<plateforme::ListeDeroulante> duree() const { return duree_; }
    std::shared_ptr<plateforme::ChampTexte> champCode() const { return code_; }
    std::shared_ptr<plateforme::Etiquette> message() const { return message_; }
    std::shared_ptr<plateforme::Etiquette> explication() const { return explication_; }
    std::shared_ptr<plateforme::Bouton> bouton() const { return bouton_; }

private:
    void construire();
    Action actionChoisie() const;

    std::shared_ptr<plateforme::Application> app_;
    std::shared_ptr<plateforme::FileSerie> file_;
    std::function<void(Action, const std::string&, int64_t)> surValidation_;
    std::shared_ptr<plateforme::Fenetre> fenetre_;
    std::shared_ptr<plateforme::Segments> choix_;
    std::shared_ptr<plateforme::ListeDeroulante> duree_;
    std::shared_ptr<plateforme::ChampTexte> code_;
    std::shared_ptr<plateforme::Etiquette> message_;
    std::shared_ptr<plateforme::Etiquette> explication_;
    std::shared_ptr<plateforme::Bouton> bouton_;
};

}  // namespace sentrelle::agent
