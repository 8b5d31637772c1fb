#pragma once
// The lock screen: covers every screen when the service says the day's screen time is used up or bedtime
// has come, keeps itself in front, and lets an adult grant time with the admin code. It decides nothing:
// the delegate shows it, hides it, forwards the grant request and hands back the service's answer.
//
// Shown means at least one lock window exists: one borderless window per screen at the shielding level,
// the panel (texts, code field, duration, "Accorder", result line) on the main screen's window (the first
// screen's when no screen is the main one). While shown the presentation options are restricted and a
// 2-second timer brings everything back to the front; hiding stops both. With no screen at all nothing is
// shown; the lock stays wanted and covers the screens as soon as some appear. A change of screens while
// shown covers new screens and lets go of those gone, keeping the panel and what was typed.
// Main queue only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "socle/Ports.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::agent {

class EcranVerrou : public PortEcranVerrou {
public:
    EcranVerrou(std::shared_ptr<plateforme::Application> app, std::shared_ptr<plateforme::FileSerie> filePrincipale);
    ~EcranVerrou() override;
    EcranVerrou(const EcranVerrou&) = delete;
    EcranVerrou& operator=(const EcranVerrou&) = delete;

    void afficher(const std::string& raison, int64_t minutesUtilisees, std::optional<int64_t> limite,
                  std::optional<std::string> finCouvreFeu) override;
    void masquer() override;
    void afficherResultat(bool ok, const std::string& texte) override;
    bool estAffiche() const override { return !fenetres_.empty(); }
    void definirSurDemandeDeblocage(std::function<void(const std::string& code, int64_t minutes)> rappel) override {
        surDemandeDeblocage_ = std::move(rappel);
    }

    // Action of the code field and of "Accorder".
    void valider();
    // The keep-in-front tick.
    void maintenirDevant();

    // Title and detail for a reason ("coucher", anything else is the day's limit).
    static std::pair<std::string, std::string> textes(const std::string& raison, int64_t minutesUtilisees,
                                                      std::optional<int64_t> limite,
                                                      const std::optional<std::string>& finCouvreFeu);
    // The durations offered: title and minutes.
    static const std::vector<std::pair<std::string, int64_t>>& durees();

    // What is shown, for the tests and the demo.
    const std::vector<std::shared_ptr<plateforme::Fenetre>>& fenetres() const { return fenetres_; }
    std::shared_ptr<plateforme::Fenetre> fenetrePrincipale() const { return fenetrePrincipale_.lock(); }
    std::shared_ptr<plateforme::ChampTexte> champPin() const { return champPin_; }
    std::shared_ptr<plateforme::ListeDeroulante> choixDuree() const { return choixDuree_; }
    std::shared_ptr<plateforme::Etiquette> message() const { return message_; }
    std::shared_ptr<plateforme::Etiquette> titre() const { return titre_; }
    std::shared_ptr<plateforme::Etiquette> detail() const { return detail_; }
    std::shared_ptr<plateforme::Bouton> boutonAccorder() const { return bouton_; }

private:
    struct Voulu {
        std::string titre, detail;
    };
    // Builds one window per screen and everything that goes with being shown.
    void couvrir();
    std::shared_ptr<plateforme::Fenetre> creerFenetre(const plateforme::Ecran& ecran);
    std::shared_ptr<plateforme::Vue> construirePanneau(const std::string& titre, const std::string& detail);
    // The screens changed.
    void ecransChanges();
    // Drops the windows and the controls; restores the presentation options and stops the timer.
    void demonter();
    // The screen that carries the panel: the main one, else the first.
    static std::optional<plateforme::Ecran> ecranDuPanneau(const plateforme::Application& app);

    std::shared_ptr<plateforme::Application> app_;
    std::shared_ptr<plateforme::FileSerie> file_;
    std::function<void(const std::string&, int64_t)> surDemandeDeblocage_;
    std::optional<Voulu> voulu_;  // the delegate wants the lock (even while no screen can show it)
    std::vector<std::shared_ptr<plateforme::Fenetre>> fenetres_;
    std::vector<uint32_t> numeros_;  // the screen of each window, in the same order
    std::shared_ptr<plateforme::Vue> panneau_;
    std::shared_ptr<plateforme::ChampTexte> champPin_;
    std::shared_ptr<plateforme::ListeDeroulante> choixDuree_;
    std::shared_ptr<plateforme::Bouton> bouton_;
    std::shared_ptr<plateforme::Etiquette> message_, titre_, detail_;
    std::weak_ptr<plateforme::Fenetre> fenetrePrincipale_;
    std::unique_ptr<plateforme::Source> maintien_;
    bool optionsRestreintes_ = false;
    plateforme::Abonnement abonnementEcrans_;  // last: ends first
};

}  // namespace sentrelle::agent
