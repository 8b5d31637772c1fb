#include "agent/FenetreCodeAdmin.hpp"

#include <algorithm>

#include "socle/LogoBouclier.hpp"

namespace sentrelle::agent {

using namespace plateforme;

const std::vector<std::pair<std::string, int64_t>>& FenetreCodeAdmin::durees(Action action) {
    static const std::vector<std::pair<std::string, int64_t>> tempsEcran = {
        {"15 min", 15}, {"30 min", 30}, {"1 h", 60}, {"2 h", 120}};
    static const std::vector<std::pair<std::string, int64_t>> pauseADA = {
        {"5 min", 5}, {"15 min", 15}, {"30 min", 30}, {"1 h", 60}};
    return action == Action::pauseADA ? pauseADA : tempsEcran;
}

const std::string& FenetreCodeAdmin::explicationDe(Action action) {
    static const std::string tempsEcran = "Accorde du temps d'écran, même si la limite du jour ou le couvre-feu est atteint.";
    static const std::string pauseADA =
        "Met en pause l'analyse des images à l'écran (pour un faux positif, par exemple). Le filtre internet reste "
        "actif et le support est prévenu.";
    return action == Action::pauseADA ? pauseADA : tempsEcran;
}

FenetreCodeAdmin::FenetreCodeAdmin(std::shared_ptr<Application> app, std::shared_ptr<FileSerie> filePrincipale)
    : app_(std::move(app)),
      file_(std::move(filePrincipale)),
      choix_(std::make_shared<Segments>()),
      duree_(std::make_shared<ListeDeroulante>()),
      code_(std::make_shared<ChampTexte>()),
      message_(std::make_shared<Etiquette>()),
      explication_(std::make_shared<Etiquette>()),
      bouton_(std::make_shared<Bouton>("Valider")) {
    choix_->libelles = {"Temps d'écran en plus", "Suspendre l'analyse d'écran"};
    code_->securise = true;
    explication_->retourALaLigne = true;
}

void FenetreCodeAdmin::construire() {
    fenetre_ = app_->creerFenetre({0, 0, 440, 300}, StyleFenetre::dialogue());
    fenetre_->titre = "Code admin";
    fenetre_->libereeALaFermeture = false;
    fenetre_->niveau = NiveauFenetre::flottant;

    auto pile = std::make_shared<Pile>(Pile::Orientation::verticale);
    pile->alignement = Pile::AlignementPile::centre;
    pile->espacement = 12;
    pile->marges = {20, 24, 20, 24};

    auto logo = std::make_shared<VueImage>(logoBouclier(app_->bundle()).tailleFixee(38, 44));

    auto titre = std::make_shared<Etiquette>("Code admin");
    titre->police = Police::systeme(17, Police::Graisse::semiGrasse);

    choix_->selection = 0;
    choix_->action = [this] { changerAction(); };

    explication_->police = Police::systeme(12);
    explication_->couleur = Couleur::etiquetteSecondaire();
    explication_->largeurRetour = 380;

    auto rangee = std::make_shared<Pile>(Pile::Orientation::horizontale);
    rangee->espacement = 8;
    code_->indication = "Code admin";
    code_->alignement = Alignement::centre;
    code_->police = Police::systeme(15);
    code_->disposition.largeur = 170;
    code_->action = [this] { valider(); };
    bouton_->style = Bouton::Style::arrondi;
    bouton_->touche = Raccourci::entree();
    bouton_->action = [this] { valider(); };
    rangee->ajouter(code_);
    rangee->ajouter(duree_);
    rangee->ajouter(bouton_);

    message_->police = Police::systeme(12);

    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{logo, titre, choix_, explication_, rangee, message_})
        pile->ajouter(v);
    fenetre_->definirContenu(pile);
    changerAction();
}

PortFenetreCodeAdmin::Action FenetreCodeAdmin::actionChoisie() const {
    return choix_->selection == 1 ? Action::pauseADA : Action::tempsEcran;
}

void FenetreCodeAdmin::changerAction() {
    Action action = actionChoisie();
    duree_->vider();
    for (auto& [titre, minutes] : durees(action)) duree_->ajouter({titre});
    duree_->selectionner(1);
    explication_->texte = explicationDe(action);
    message_->texte.clear();
}

void FenetreCodeAdmin::presenter() {
    if (!fenetre_) construire();
    code_->texte.clear();
    message_->texte.clear();
    fenetre_->centrer();
    app_->activer();
    fenetre_->rendreCleEtDevant();
    fenetre_->rendrePremierRepondeur(code_);
}

void FenetreCodeAdmin::valider() {
    std::string code = code_->texte;
    if (code.empty()) return;
    Action action = actionChoisie();
    const auto& liste = durees(action);
    message_->texte = "Vérification…";
    message_->couleur = Couleur::etiquetteSecondaire();
    if (!surValidation_) return;
    int64_t minutes = 15;
    if (!liste.empty()) {
        int i = std::clamp(duree_->selection, 0, static_cast<int>(liste.size()) - 1);
        minutes = liste[static_cast<size_t>(i)].second;
    }
    surValidation_(action, code, minutes);
}

void FenetreCodeAdmin::afficherResultat(bool ok, const std::string& texte) {
    message_->texte = texte;
    message_->couleur = ok ? Couleur::vert() : Couleur::rouge();
    code_->texte.clear();
    if (ok) {
        std::weak_ptr<Fenetre> fenetre = fenetre_;
        file_->apres(1.5, [fenetre] {
            if (auto f = fenetre.lock()) f->retirer();
        });
    }
}

}  // namespace sentrelle::agent
