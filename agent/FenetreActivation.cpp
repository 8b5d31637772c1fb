#include "agent/FenetreActivation.hpp"

#include "socle/LogoBouclier.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::agent {

using namespace plateforme;

FenetreActivation::FenetreActivation(std::shared_ptr<Application> app, std::shared_ptr<FileSerie> filePrincipale)
    : app_(std::move(app)),
      file_(std::move(filePrincipale)),
      code_(std::make_shared<ChampTexte>()),
      message_(std::make_shared<Etiquette>()),
      bouton_(std::make_shared<Bouton>("Activer")) {}

void FenetreActivation::construire() {
    fenetre_ = app_->creerFenetre({0, 0, 460, 330}, StyleFenetre::dialogue());
    fenetre_->titre = "Activer Sentrelle";
    fenetre_->libereeALaFermeture = false;
    fenetre_->niveau = NiveauFenetre::flottant;

    auto pile = std::make_shared<Pile>(Pile::Orientation::verticale);
    pile->alignement = Pile::AlignementPile::centre;
    pile->espacement = 14;
    pile->marges = {24, 28, 24, 28};

    auto logo = std::make_shared<VueImage>(logoBouclier(app_->bundle()).tailleFixee(55, 64));

    auto titre = std::make_shared<Etiquette>("Activer la protection de ce Mac");
    titre->police = Police::systeme(18, Police::Graisse::semiGrasse);

    auto intro = std::make_shared<Etiquette>(
        "Saisissez le code client que Sentrelle vous a communiqué. Tous les comptes de ce Mac seront protégés.");
    intro->police = Police::systeme(13);
    intro->couleur = Couleur::etiquetteSecondaire();
    intro->alignement = Alignement::centre;
    intro->retourALaLigne = true;
    intro->largeurRetour = 400;

    code_->indication = "Code client";
    code_->alignement = Alignement::centre;
    code_->police = Police::chasseFixeSysteme(16);
    code_->disposition.largeur = 240;
    code_->action = [this] { valider(); };

    bouton_->style = Bouton::Style::arrondi;
    bouton_->touche = Raccourci::entree();
    bouton_->action = [this] { valider(); };

    message_->police = Police::systeme(12);
    message_->alignement = Alignement::centre;
    message_->retourALaLigne = true;
    message_->largeurRetour = 400;

    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{logo, titre, intro, code_, bouton_, message_}) pile->ajouter(v);
    fenetre_->definirContenu(pile);
}

void FenetreActivation::afficher() {
    if (!fenetre_) construire();
    fenetre_->centrer();
    app_->activer();
    fenetre_->rendreCleEtDevant();
    fenetre_->rendrePremierRepondeur(code_);
}

void FenetreActivation::fermer() {
    if (fenetre_) fenetre_->retirer();
}

void FenetreActivation::valider() {
    // Blanks and line breaks around a pasted code go, whatever their kind (no-break space included).
    std::string code = rognerBlancs(code_->texte);
    if (code.empty()) return;
    bouton_->actif = false;
    message_->texte = "Vérification…";
    message_->couleur = Couleur::etiquetteSecondaire();
    if (surValidation_) surValidation_(code);
}

void FenetreActivation::afficherResultat(bool ok, const std::string& texte) {
    bouton_->actif = true;
    if (ok) {
        message_->texte = "✅ " + texte + " La protection démarre…";
        message_->couleur = Couleur::vert();
        std::weak_ptr<Fenetre> fenetre = fenetre_;
        file_->apres(2.5, [fenetre] {
            if (auto f = fenetre.lock()) f->retirer();
        });
    } else {
        message_->texte = texte;
        message_->couleur = Couleur::rouge();
    }
}

}  // namespace sentrelle::agent
