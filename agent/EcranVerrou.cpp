#include "agent/EcranVerrou.hpp"

#include <algorithm>

#include "socle/LogoBouclier.hpp"

namespace sentrelle::agent {

using namespace plateforme;

namespace {

const Couleur kFond = Couleur::rgba(0.04, 0.09, 0.18, 1);
const Couleur kSarcelle = Couleur::rgba(0.25, 0.85, 0.8, 1);

OptionsPresentation optionsVerrou() {
    OptionsPresentation o;
    o.masquerDock = true;
    o.masquerBarreMenus = true;
    o.interdireChangementProcessus = true;
    o.interdireForcerQuitter = true;
    o.interdireMasquage = true;
    return o;
}

}  // namespace

EcranVerrou::EcranVerrou(std::shared_ptr<Application> app, std::shared_ptr<FileSerie> filePrincipale)
    : app_(std::move(app)), file_(std::move(filePrincipale)) {
    abonnementEcrans_ = app_->observerEcrans([this] { ecransChanges(); });
}

EcranVerrou::~EcranVerrou() {
    abonnementEcrans_.annuler();
    demonter();
}

const std::vector<std::pair<std::string, int64_t>>& EcranVerrou::durees() {
    static const std::vector<std::pair<std::string, int64_t>> table = {
        {"15 min", 15}, {"30 min", 30}, {"1 h", 60}, {"2 h", 120}};
    return table;
}

std::pair<std::string, std::string> EcranVerrou::textes(const std::string& raison, int64_t minutesUtilisees,
                                                        std::optional<int64_t> limite,
                                                        const std::optional<std::string>& finCouvreFeu) {
    if (raison == "coucher")
        return {"C'est l'heure de faire une pause",
                "L'ordinateur est en pause jusqu'à " + finCouvreFeu.value_or("demain matin") + "."};
    std::string detail = std::to_string(minutesUtilisees) + " min utilisées";
    if (limite) detail += " sur " + std::to_string(*limite) + " min";
    return {"Temps d'écran terminé pour aujourd'hui", detail + ". À demain !"};
}

std::optional<Ecran> EcranVerrou::ecranDuPanneau(const Application& app) {
    if (auto principal = app.ecranPrincipal()) return principal;
    if (!app.ecrans().empty()) return app.ecrans().front();
    return std::nullopt;
}

void EcranVerrou::afficher(const std::string& raison, int64_t minutesUtilisees, std::optional<int64_t> limite,
                           std::optional<std::string> finCouvreFeu) {
    auto [t, d] = textes(raison, minutesUtilisees, limite, finCouvreFeu);
    voulu_ = Voulu{t, d};
    if (!fenetres_.empty()) {
        titre_->texte = t;
        detail_->texte = d;
        return;
    }
    couvrir();
}

void EcranVerrou::masquer() {
    voulu_.reset();
    demonter();
}

std::shared_ptr<Fenetre> EcranVerrou::creerFenetre(const Ecran& ecran) {
    auto f = app_->creerFenetre(ecran.cadre, StyleFenetre::bordureAucune());
    // A lock window takes the keyboard although it has no border.
    f->peutDevenirCle = true;
    f->peutDevenirPrincipale = true;
    f->niveau = NiveauFenetre::protection;
    f->fond = kFond;
    f->libereeALaFermeture = false;
    f->comportement.tousLesEspaces = true;
    f->comportement.stationnaire = true;
    f->comportement.auxiliairePleinEcran = true;
    f->definirCadre(ecran.cadre);
    return f;
}

void EcranVerrou::couvrir() {
    if (!voulu_ || app_->ecrans().empty()) return;
    auto pourPanneau = ecranDuPanneau(*app_);
    bool panneauPlace = false;
    for (const Ecran& ecran : app_->ecrans()) {
        auto f = creerFenetre(ecran);
        bool principal = !panneauPlace && pourPanneau && ecran == *pourPanneau;
        if (principal) {
            panneau_ = construirePanneau(voulu_->titre, voulu_->detail);
            f->definirContenu(panneau_);
            panneauPlace = true;
        }
        f->devantMalgreTout();
        fenetres_.push_back(f);
        numeros_.push_back(ecran.numero);
        if (principal) {
            f->rendreCleEtDevant();
            fenetrePrincipale_ = f;
        }
    }
    app_->activer();
    app_->definirOptionsPresentation(optionsVerrou());
    optionsRestreintes_ = true;
    if (auto principale = fenetrePrincipale_.lock(); principale && champPin_) principale->rendrePremierRepondeur(champPin_);
    maintien_ = file_->repeter(2, 2, [this] { maintenirDevant(); });
}

std::shared_ptr<Vue> EcranVerrou::construirePanneau(const std::string& titre, const std::string& detail) {
    auto vue = std::make_shared<Vue>();
    auto pile = std::make_shared<Pile>(Pile::Orientation::verticale);
    pile->espacement = 16;
    pile->alignement = Pile::AlignementPile::centre;

    auto logo = std::make_shared<VueImage>(logoBouclier(app_->bundle()).tailleFixee(82, 96));

    titre_ = std::make_shared<Etiquette>(titre);
    titre_->police = Police::systeme(30, Police::Graisse::semiGrasse);
    titre_->couleur = Couleur::blanc();
    titre_->alignement = Alignement::centre;

    detail_ = std::make_shared<Etiquette>(detail);
    detail_->police = Police::systeme(16);
    detail_->couleur = Couleur::blanc(0.75);
    detail_->alignement = Alignement::centre;
    detail_->disposition.espaceApres = 36;

    auto aide = std::make_shared<Etiquette>("Un administrateur peut accorder du temps avec le code admin :");
    aide->police = Police::systeme(13);
    aide->couleur = Couleur::blanc(0.6);

    auto rangee = std::make_shared<Pile>(Pile::Orientation::horizontale);
    rangee->espacement = 10;

    champPin_ = std::make_shared<ChampTexte>();
    champPin_->securise = true;
    champPin_->indication = "Code admin";
    champPin_->alignement = Alignement::centre;
    champPin_->police = Police::systeme(16);
    champPin_->disposition.largeur = 180;
    champPin_->action = [this] { valider(); };

    choixDuree_ = std::make_shared<ListeDeroulante>();
    for (auto& [titreDuree, minutes] : durees()) choixDuree_->ajouter({titreDuree});
    choixDuree_->selectionner(1);

    bouton_ = std::make_shared<Bouton>("Accorder");
    bouton_->style = Bouton::Style::arrondi;
    bouton_->touche = Raccourci::entree();
    bouton_->action = [this] { valider(); };

    rangee->ajouter(champPin_);
    rangee->ajouter(choixDuree_);
    rangee->ajouter(bouton_);

    message_ = std::make_shared<Etiquette>();
    message_->police = Police::systeme(13);
    message_->couleur = Couleur::rouge();

    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{logo, titre_, detail_, aide, rangee, message_}) pile->ajouter(v);
    vue->ajouter(pile);
    return vue;
}

void EcranVerrou::valider() {
    if (!champPin_ || champPin_->texte.empty()) return;
    int i = choixDuree_ ? std::clamp(choixDuree_->selection, 0, static_cast<int>(durees().size()) - 1) : 1;
    int64_t minutes = durees()[static_cast<size_t>(i)].second;
    std::string code = champPin_->texte;
    message_->texte = "Vérification…";
    message_->couleur = Couleur::blanc(0.6);
    if (surDemandeDeblocage_) surDemandeDeblocage_(code, minutes);
}

void EcranVerrou::afficherResultat(bool ok, const std::string& texte) {
    if (!message_) return;
    message_->texte = texte;
    message_->couleur = ok ? kSarcelle : Couleur::rouge();
    if (!ok && champPin_) champPin_->texte.clear();
}

void EcranVerrou::maintenirDevant() {
    if (fenetres_.empty()) return;
    app_->activer();
    for (auto& f : fenetres_) f->devantMalgreTout();
}

void EcranVerrou::ecransChanges() {
    if (!voulu_) return;
    if (fenetres_.empty()) {
        couvrir();
        return;
    }
    const auto& ecrans = app_->ecrans();
    if (ecrans.empty()) {
        // Nothing left to cover: back to hidden, still wanted, until screens come back.
        demonter();
        return;
    }
    auto principale = fenetrePrincipale_.lock();
    bool panneauPerdu = false;
    std::vector<std::shared_ptr<Fenetre>> gardees;
    std::vector<uint32_t> numerosGardes;
    for (const Ecran& ecran : ecrans) {
        auto it = std::find(numeros_.begin(), numeros_.end(), ecran.numero);
        std::shared_ptr<Fenetre> f;
        if (it != numeros_.end() && fenetres_[static_cast<size_t>(it - numeros_.begin())]) {
            size_t i = static_cast<size_t>(it - numeros_.begin());
            f = std::move(fenetres_[i]);
            fenetres_[i] = nullptr;
            f->definirCadre(ecran.cadre);
        } else {
            f = creerFenetre(ecran);
            f->devantMalgreTout();
        }
        gardees.push_back(f);
        numerosGardes.push_back(ecran.numero);
    }
    // What is left belongs to screens that are gone.
    for (auto& f : fenetres_) {
        if (!f) continue;
        if (f == principale) {
            f->definirContenu(nullptr);
            panneauPerdu = true;
        }
        f->retirer();
    }
    fenetres_ = std::move(gardees);
    numeros_ = std::move(numerosGardes);
    if (panneauPerdu || !principale) {
        auto ecran = ecranDuPanneau(*app_);
        auto it = std::find(numeros_.begin(), numeros_.end(), ecran->numero);
        auto cible = fenetres_[static_cast<size_t>(it - numeros_.begin())];
        cible->definirContenu(panneau_);
        cible->rendreCleEtDevant();
        cible->rendrePremierRepondeur(champPin_);
        fenetrePrincipale_ = cible;
    }
    maintenirDevant();
}

void EcranVerrou::demonter() {
    maintien_.reset();
    for (auto& f : fenetres_) f->retirer();
    fenetres_.clear();
    numeros_.clear();
    panneau_.reset();
    champPin_.reset();
    choixDuree_.reset();
    bouton_.reset();
    message_.reset();
    titre_.reset();
    detail_.reset();
    fenetrePrincipale_.reset();
    if (optionsRestreintes_) {
        app_->definirOptionsPresentation({});
        optionsRestreintes_ = false;
    }
}

}  // namespace sentrelle::agent
