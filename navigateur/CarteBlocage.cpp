#include "navigateur/CarteBlocage.hpp"

namespace sentrelle::navigateur {

using namespace plateforme;

namespace {
std::shared_ptr<Bouton> boutonCarte(const std::string& titre, std::function<void()> action) {
    auto b = std::make_shared<Bouton>();
    b->titre = titre;
    b->style = Bouton::Style::arrondi;
    b->grand = true;
    b->action = std::move(action);
    return b;
}

std::shared_ptr<Bouton> boutonSymbole(const std::string& symbole, const std::string& aide, std::function<void()> action) {
    auto b = std::make_shared<Bouton>();
    b->style = Bouton::Style::barreOutils;
    b->image = ImageInterface::symbole(symbole, aide);
    b->infoBulle = aide;
    b->action = std::move(action);
    return b;
}
}  // namespace

CarteBlocage::CarteBlocage(ImageInterface logo) {
    masquee = true;
    fond = Couleur::rgba(0.06, 0.13, 0.27);
    auto pile = std::make_shared<Pile>();
    pile->orientation = Pile::Orientation::verticale;
    pile->espacement = 14;
    pile->disposition.largeur = 520;
    pile->ajouter(std::make_shared<VueImage>(logo.tailleFixee(62, 72)));
    titre = std::make_shared<Etiquette>();
    titre->police = Police::systeme(24, Police::Graisse::semiGrasse);
    titre->couleur = Couleur::blanc();
    titre->alignement = Alignement::centre;
    texte = std::make_shared<Etiquette>();
    texte->police = Police::systeme(15);
    texte->couleur = Couleur::blanc(0.85);
    texte->alignement = Alignement::centre;
    texte->retourALaLigne = true;
    texte->largeurRetour = 460;
    texte->disposition.espaceApres = 24;
    pile->ajouter(titre);
    pile->ajouter(texte);
    auto rangee = std::make_shared<Pile>();
    rangee->orientation = Pile::Orientation::horizontale;
    rangee->espacement = 12;
    // The card outlives none of its buttons: the actions hold it by address.
    boutonRetour = boutonCarte("Revenir", [this] { actionRetour(); });
    boutonRetour->touche = Raccourci{"\r"};
    boutonRecherche = boutonCarte("Nouvelle recherche", [this] { actionRecherche(); });
    boutonDemande = boutonCarte("Demander l'accès", [this] { actionDemande(); });
    boutonDemande->masquee = true;
    rangee->ajouter(boutonRetour);
    rangee->ajouter(boutonRecherche);
    rangee->ajouter(boutonDemande);
    pile->ajouter(rangee);
    ajouter(pile);
}

void CarteBlocage::afficher(const std::string& t, const std::string& x, const std::optional<std::string>& hote) {
    titre->texte = t;
    texte->texte = x;
    hoteDemande = hote;
    boutonDemande->masquee = !hote.has_value();
    boutonRecherche->masquee = hote.has_value();
    masquee = false;
    if (surVisibilite) surVisibilite(true);
}

void CarteBlocage::masquer() {
    masquee = true;
    if (surVisibilite) surVisibilite(false);
}

void CarteBlocage::actionRetour() {
    if (surRetour) surRetour();
}
void CarteBlocage::actionRecherche() {
    if (surNouvelleRecherche) surNouvelleRecherche();
}
void CarteBlocage::actionDemande() {
    if (surDemande && hoteDemande) surDemande(*hoteDemande);
}

BarreRecherchePage::BarreRecherchePage() : VueEffet("popover") {
    masquee = true;
    rayonCoins = 10;
    champ = std::make_shared<ChampTexte>();
    champ->recherche = true;
    champ->indication = "Rechercher dans la page";
    champ->actionAChaqueChangement = true;
    champ->disposition.largeur = 220;
    champ->action = [this] { rechercher(false); };
    champ->surCommande = [this](const std::string& c) {
        if (c == "insertNewline:") {
            rechercher(champ->toucheCourante.maj);  // Shift+Return: backwards
            return true;
        }
        if (c == "cancelOperation:") {
            fermer();
            return true;
        }
        return false;
    };
    resultat = std::make_shared<Etiquette>();
    resultat->police = Police::systeme(11);
    resultat->couleur = Couleur::etiquetteSecondaire();
    precedente = boutonSymbole("chevron.up", "Précédente (⇧⌘G)", [this] { rechercher(true); });
    suivante = boutonSymbole("chevron.down", "Suivante (⌘G)", [this] { rechercher(false); });
    fermerBouton = boutonSymbole("xmark", "Fermer (Échap)", [this] { fermer(); });
    auto pile = std::make_shared<Pile>();
    pile->orientation = Pile::Orientation::horizontale;
    pile->espacement = 6;
    pile->marges = {6, 8, 6, 8};
    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{champ, resultat, precedente, suivante, fermerBouton})
        pile->ajouter(v);
    ajouter(pile);
}

void BarreRecherchePage::rechercher(bool arriere) {
    auto v = vue.lock();
    if (champ->texte.empty() || !v) {
        ++derniereDemande_;
        resultat->texte.clear();
        return;
    }
    masquee = false;
    std::weak_ptr<Vue> faible = weak_from_this();
    uint64_t demande = ++derniereDemande_;
    v->rechercher(champ->texte, arriere, [faible, this, demande](bool trouve) {
        if (faible.lock() && demande == derniereDemande_) resultat->texte = trouve ? "" : "Aucun résultat";
    });
}

void BarreRecherchePage::fermer() {
    ++derniereDemande_;  // an answer still on its way no longer shows
    masquee = true;
    resultat->texte.clear();
    if (auto v = vue.lock()) v->finirRecherche();
    if (surFermeture) surFermeture();
}

}  // namespace sentrelle::navigateur
