// The delegate's calls to the system: status item, popover, permission, workspace, preferences, and the
// delegate as the application's last responder.
#include "agent/Delegue.hpp"
#include "socle/LogoBouclier.hpp"

namespace sentrelle::agent {

namespace {

class RepondeurDelegue : public plateforme::Repondeur {
public:
    explicit RepondeurDelegue(Delegue& d) : d_(d) {}
    bool executerAction(const std::string& action, plateforme::ElementMenu* emetteur) override {
        std::optional<std::string> objet = emetteur ? emetteur->objetTexte() : std::nullopt;
        bool coche = false;
        bool cocheDefinie = action == "basculerBloqueurPubs:";
        if (!d_.executerAction(action, objet, cocheDefinie ? &coche : nullptr)) return false;
        if (cocheDefinie && emetteur)
            emetteur->coche = coche ? plateforme::ElementMenu::Coche::avec : plateforme::ElementMenu::Coche::sans;
        return true;
    }

private:
    Delegue& d_;
};

}  // namespace

void Delegue::creerBarre() {
    repondeur_ = std::make_shared<RepondeurDelegue>(*this);
    app_->definirDelegue(repondeur_);
    barre_ = app_->creerElementBarreEtat();
    if (!barre_->bouton) return;
    barre_->bouton->image = iconeBarre(app_->bundle(), false);
    if (barre_->bouton->image && !barre_->bouton->image->estVide()) barre_->bouton->descriptionAccessibilite = "Sentrelle";
}

bool Delegue::permissionAccordee() const { return app_->permissionEcran().preflight(); }

void Delegue::demanderPermission() { app_->permissionEcran().demander(); }

void Delegue::ecrirePreferenceBloqueur(bool actif) { app_->preferences().definirBooleen("sntr.bloqueurPubs", actif); }

void Delegue::devenirNavigateurParDefaut() { app_->espaceTravail().definirNavigateurParDefaut("http"); }

void Delegue::ouvrirReglagesEnregistrementEcran() {
    app_->espaceTravail().ouvrirReglages("com.apple.preference.security", "Privacy_ScreenCapture");
}

void Delegue::afficherRappel(const std::string& texte) {
    if (texte.empty() || !barre_ || !barre_->bouton) return;
    afficherBulle(texte);
}

void Delegue::afficherBulle(const std::string& texte) {
    auto bulle = app_->creerBulle();
    bulle->transitoire = true;
    bulle->tailleContenu = {312, 64};
    auto contenu = std::make_shared<plateforme::Vue>();
    contenu->cadre = {0, 0, 312, 64};
    auto etiquette = std::make_shared<plateforme::Etiquette>();
    etiquette->texte = texte;
    etiquette->cadre = {16, 12, 280, 40};
    contenu->ajouter(etiquette);
    bulle->contenu = contenu;
    bulle->afficherRelatifA(barre_->bouton, plateforme::Bulle::Bord::bas);
}

}  // namespace sentrelle::agent
