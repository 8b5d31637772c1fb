#include "navigateur/ChampAdresse.hpp"

#include <algorithm>

namespace sentrelle::navigateur {

using namespace plateforme;

Rect cadrePanneau(const Rect& champ, size_t n) {
    double hauteur = 30.0 * static_cast<double>(n) + 12;
    return {champ.x, champ.y - hauteur - 4, std::max(360.0, champ.largeur), hauteur};
}

ChampAdresse::ChampAdresse(std::shared_ptr<FileSerie> file) : file_(std::move(file)) {
    surDebutEdition = [this] { devenirPremierRepondeur(); };
}

void ChampAdresse::devenirPremierRepondeur() {
    if (avantEdition) avantEdition();
    focusTout = true;
    toutSelectionne = true;
    if (!file_) return;
    // Once the event that gave the focus is over: a click has already used focusTout by then.
    std::weak_ptr<Vue> faible = weak_from_this();
    file_->async([faible] {
        auto v = std::static_pointer_cast<ChampAdresse>(faible.lock());
        if (!v || !v->focusTout) return;
        v->focusTout = false;
        if (v->enEdition()) v->toutSelectionne = true;
    });
}

bool ChampAdresse::cliquer() {
    if (!ChampTexte::cliquer()) return false;
    if (focusTout) {
        focusTout = false;
        toutSelectionne = true;
    }
    return true;
}

TexteEnrichi titreSuggestion(const DonneesNavigateur::Suggestion& s) {
    return {{"  " + s.titre, Couleur::etiquette(), Police::systeme(13)},
            {"  —  " + hoteSansWww(s.url), Couleur::etiquetteSecondaire(), Police::systeme(12)}};
}

PanneauSuggestions::PanneauSuggestions(std::shared_ptr<Application> application) : application_(application) {}

PanneauSuggestions::~PanneauSuggestions() {
    if (panneau_) {
        if (auto parente = panneau_->fenetreParente()) parente->retirerFenetreEnfant(panneau_);
        panneau_->retirer();
    }
}

void PanneauSuggestions::construire() {
    auto app = application_.lock();
    if (!app) return;
    StyleFenetre style = StyleFenetre::bordureAucune();
    panneau_ = app->creerFenetre({}, style);
    panneau_->niveau = NiveauFenetre::flottant;
    panneau_->peutDevenirCle = false;  // the keyboard stays in the field
    panneau_->peutDevenirPrincipale = false;
    panneau_->opaque = false;
    panneau_->fond = Couleur::transparent();
    auto effet = std::make_shared<VueEffet>("menu");
    effet->rayonCoins = 10;
    pile_ = std::make_shared<Pile>();
    pile_->orientation = Pile::Orientation::verticale;
    pile_->alignement = Pile::AlignementPile::debut;
    pile_->espacement = 2;
    pile_->marges = {6, 6, 6, 6};
    effet->ajouter(pile_);
    panneau_->definirContenu(effet);
}

bool PanneauSuggestions::visible() const { return panneau_ && panneau_->visible(); }

void PanneauSuggestions::masquer() {
    if (!visible()) return;
    if (auto parente = panneau_->fenetreParente()) parente->retirerFenetreEnfant(panneau_);
    panneau_->retirer();
    indice_.reset();
}

void PanneauSuggestions::afficher(const std::vector<DonneesNavigateur::Suggestion>& suggestions, const Rect& champ,
                                  const std::shared_ptr<Fenetre>& fenetre) {
    if (suggestions.empty()) {
        masquer();
        return;
    }
    if (!panneau_) construire();
    if (!panneau_) return;
    pile_->retirerTout();
    lignes_.clear();
    indice_.reset();
    Rect cadre = cadrePanneau(champ, suggestions.size());
    for (size_t i = 0; i < suggestions.size(); ++i) {
        const auto& s = suggestions[i];
        auto b = std::make_shared<Bouton>();
        b->style = Bouton::Style::sansBordure;
        b->image = s.favori ? ImageInterface::symbole("star.fill") : ImageInterface::symbole("clock");
        b->image->teinte = s.favori ? "jaune" : "etiquetteSecondaire";
        b->titreEnrichi = titreSuggestion(s);
        b->rayonCoins = 6;
        b->disposition.hauteur = 28;
        // The stack fills the panel's width; the rows leave 6 points on each side.
        b->disposition.largeur = cadre.largeur - 12;
        b->action = [this, i] { clic(i); };
        pile_->ajouter(b);
        lignes_.push_back({s.url, b});
    }
    panneau_->definirCadre(cadre);
    if (!panneau_->fenetreParente() && fenetre) fenetre->ajouterFenetreEnfant(panneau_);
    panneau_->devant();
}

void PanneauSuggestions::deplacerSelection(int pas) {
    if (lignes_.empty()) return;
    long n = static_cast<long>(lignes_.size());
    long depart = indice_ ? static_cast<long>(*indice_) : (pas > 0 ? -1 : n);
    long nouvel = ((depart + pas) % n + n) % n;
    indice_ = static_cast<size_t>(nouvel);
    for (size_t i = 0; i < lignes_.size(); ++i)
        lignes_[i].vue->fond = i == *indice_ ? std::optional<Couleur>(Couleur::nommee(Couleur::Nom::accent, 0.25)) : std::nullopt;
}

std::optional<std::string> PanneauSuggestions::urlSelectionnee() const {
    if (!indice_ || *indice_ >= lignes_.size()) return std::nullopt;
    return lignes_[*indice_].url;
}

void PanneauSuggestions::clic(size_t ligne) {
    if (ligne < lignes_.size() && surChoix) surChoix(lignes_[ligne].url);
}

}  // namespace sentrelle::navigateur
