#include "navigateur/FenetreNavigateur.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "navigateur/Telechargements.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/InterfacePanneaux.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::navigateur {

using namespace plateforme;

double zoomApresPas(double courant, double pas) {
    if (pas == 0) return 1.0;
    double z = std::round((courant + pas) * 100) / 100;  // halves away from zero
    return std::min(3.0, std::max(0.5, z));
}

std::string nomPDF(const std::string& titre) {
    std::string propre;
    for (char c : nomFichierVisible(titre, " ")) propre += c == '/' || c == '\\' || c == ':' ? '-' : c;
    propre = rognerBlancs(couperUTF8(propre, 80));
    // Only dots would name the folder itself or its parent once the extension is cut off by a user.
    if (propre.find_first_not_of('.') == std::string::npos) propre.clear();
    return couperNomFichier((propre.empty() ? "Page" : propre) + ".pdf", longueurMaxNomFichier);
}

namespace {
std::shared_ptr<Bouton> boutonOutil(const std::string& symbole, const std::string& description, const std::string& aide) {
    auto b = std::make_shared<Bouton>();
    b->style = Bouton::Style::barreOutils;
    b->image = ImageInterface::symbole(symbole, description);
    b->infoBulle = aide;
    return b;
}
}  // namespace

FenetreNavigateur::FenetreNavigateur(Services services) : s_(std::move(services)) {}

FenetreNavigateur::~FenetreNavigateur() {
    if (moteur_) {
        moteur_->surChangement = nullptr;
        moteur_->surBlocage = nullptr;
        moteur_->surSiteFiltre = nullptr;
        moteur_->surFermetureDemandee = nullptr;
    }
}

std::shared_ptr<FenetreNavigateur> FenetreNavigateur::creer(const Filtre& filtre, Services services,
                                                             MoteurNavigateur::Dependances d) {
    std::shared_ptr<FenetreNavigateur> f(new FenetreNavigateur(std::move(services)));
    std::weak_ptr<FenetreNavigateur> faible = f;
    f->derniereSaisie.clear();
    f->compteur = std::make_shared<Etiquette>();
    f->bandeau = std::make_shared<Etiquette>();
    f->progression = std::make_shared<IndicateurProgression>();
    f->carte = std::make_shared<CarteBlocage>(f->s_.logo);
    f->recherchePage = std::make_shared<BarreRecherchePage>();
    f->suggestions = std::make_unique<PanneauSuggestions>(f->s_.application);
    // The internal pages: each load gets its own secret; their messages go through the window's bridge.
    d.pageAccueil = [faible]() -> std::string {
        auto moi = faible.lock();
        if (!moi || !moi->moteur_) return "";
        std::vector<DonneesNavigateur::Favori> favoris;
        if (moi->s_.donnees) favoris = moi->s_.donnees->favoris;
        return pageAccueilHTML(moi->moteur_->reglages(), favoris, moi->relais_.nouveauJeton());
    };
    d.messageAccueil = [faible](const std::string& corpsJSON) {
        auto moi = faible.lock();
        if (!moi || !moi->s_.donnees) return;
        auto corps = moi->relais_.accepter(corpsJSON);
        if (!corps) return;
        ActionsPagesInternes a;
        a.ouvrirTexte = [faible](const std::string& t) {
            if (auto m = faible.lock()) m->moteur_->charger(t);
        };
        a.rechargerAccueil = [faible] {
            if (auto m = faible.lock()) m->moteur_->chargerAccueil();
        };
        a.rechargerHistorique = [faible] {
            if (auto m = faible.lock()) m->chargerHistorique();
        };
        traiterMessageAccueil(*corps, *moi->s_.donnees, a);
    };
    if (!d.donnees) d.donnees = f->s_.donnees;
    if (!d.file) d.file = f->s_.file;
    f->moteur_ = MoteurNavigateur::creer(filtre, std::move(d));

    auto app = f->s_.application;
    StyleFenetre style;
    style.titree = style.fermable = style.miniaturisable = style.redimensionnable = true;
    f->fenetre_ = app->creerFenetre({0, 0, 1200, 820}, style);
    auto& w = *f->fenetre_;
    w.titre = "Sentrelle";
    w.titreMasque = true;
    w.libereeALaFermeture = false;
    w.identifiantOnglets = "sntr.navigateur";
    w.nomAutosauvegarde = "NavigateurSentrelle";
    w.centrer();
    w.controleur = std::weak_ptr<Repondeur>(f);
    // The page, drawn outside the toolkit, is shown only while this window's content can be seen.
    if (auto& vue = f->moteur_->vue()) vue->suivreFenetre(f->fenetre_);
    f->construireInterface();
    f->moteur_->surChangement = [faible] {
        if (auto m = faible.lock()) m->mettreAJour();
    };
    f->moteur_->surBlocage = [faible](const std::string& t, const std::string& x, const std::optional<std::string>& r) {
        if (auto m = faible.lock()) m->afficherBlocage(t, x, r);
    };
    f->moteur_->surSiteFiltre = [faible](const std::string& h, bool introuvable) {
        if (auto m = faible.lock()) m->afficherSiteFiltre(h, introuvable);
    };
    // Closing the window the page is drawn in closes its tab, shown or not.
    f->moteur_->surFermetureDemandee = [faible] {
        if (auto m = faible.lock()) m->fenetre_->fermer();
    };
    if (f->tuilesSeules()) {
        f->adresse->editable = false;
        f->adresse->indication.clear();
        f->boutonFavori->masquee = true;
    }
    f->mettreAJour();
    return f;
}

bool FenetreNavigateur::tuilesSeules() const { return modeTuilesSeules(moteur_->reglages()); }

void FenetreNavigateur::construireInterface() {
    std::weak_ptr<FenetreNavigateur> faible = weak_from_this();
    auto agir = [faible](void (FenetreNavigateur::*m)()) {
        return [faible, m] {
            if (auto moi = faible.lock()) ((*moi).*m)();
        };
    };
    navigation = std::make_shared<Segments>();
    navigation->images = {ImageInterface::symbole("chevron.left", "Précédente"),
                          ImageInterface::symbole("chevron.right", "Suivante")};
    navigation->libelles = {"", ""};
    navigation->momentane = true;
    navigation->action = [faible] {
        if (auto moi = faible.lock()) moi->actionNavigation(moi->navigation->selection);
    };
    recharger = boutonOutil("arrow.clockwise", "Recharger", "Recharger");
    recharger->action = agir(&FenetreNavigateur::actionRecharger);
    boutonAccueil = boutonOutil("house", "Accueil", "Page d'accueil");
    boutonAccueil->action = agir(&FenetreNavigateur::actionAccueil);
    boutonFavori = boutonOutil("star", "Favori", "Ajouter aux favoris (⌘D)");
    boutonFavori->action = agir(&FenetreNavigateur::basculerFavori);

    adresse = std::make_shared<ChampAdresse>(s_.file);
    adresse->recherche = true;
    adresse->indication = "Rechercher sur internet ou taper une adresse";
    adresse->police = Police::systeme(14);
    adresse->grandeTaille = true;
    adresse->alignement = Alignement::centre;
    adresse->disposition.largeur = 720;
    adresse->avantEdition = agir(&FenetreNavigateur::preparerEdition);
    adresse->surFinEdition = agir(&FenetreNavigateur::finEdition);
    adresse->surChangement = agir(&FenetreNavigateur::saisieChangee);
    adresse->surCommande = [faible](const std::string& c) {
        auto moi = faible.lock();
        return moi && moi->commandeAdresse(c);
    };

    compteur->police = Police::systeme(12, Police::Graisse::semiGrasse);
    compteur->couleur = Couleur::orange();
    compteur->infoBulle = "Contenus masqués sur cette page";
    auto protection = std::make_shared<Pile>();
    protection->orientation = Pile::Orientation::horizontale;
    protection->espacement = 4;
    protection->ajouter(std::make_shared<VueImage>(s_.logo.tailleFixee(15, 18)));
    protection->ajouter(compteur);

    auto barre = std::make_shared<BarreOutils>();
    barre->identifiant = "sntr.navigateur";
    barre->iconesSeules = true;
    barre->personnalisable = false;
    barre->elementCentre = "sntr.adresse";
    barre->elements = {{"sntr.navigation", "Navigation", navigation, ""},
                       {"sntr.accueil", "Accueil", boutonAccueil, ""},
                       {"NSToolbarFlexibleSpaceItem", "", nullptr, ""},
                       {"sntr.adresse", "Adresse", adresse, ""},
                       {"sntr.favori", "Favori", boutonFavori, ""},
                       {"NSToolbarFlexibleSpaceItem", "", nullptr, ""},
                       {"sntr.recharger", "Recharger", recharger, ""},
                       {"sntr.protection", "Protection", protection, "Navigateur protégé par Sentrelle"}};
    fenetre_->definirBarreOutils(barre);

    progression->determine = true;
    progression->petit = true;
    progression->disposition.hauteur = 3;
    bandeau->police = Police::systeme(12);
    bandeau->couleur = Couleur::orange();
    bandeau->alignement = Alignement::centre;
    bandeau->masquee = true;

    recherchePage->vue = moteur_->vue();
    recherchePage->surFermeture = [faible] {
        if (auto moi = faible.lock()) moi->fenetre_->rendrePremierRepondeur(moi->page);
    };
    // The page under a shown card takes no click nor scrolling.
    carte->surVisibilite = [faible](bool visible) {
        if (auto moi = faible.lock()) moi->moteur_->vue()->definirSensible(!visible);
    };
    carte->surRetour = [faible] {
        if (auto moi = faible.lock()) moi->carte->masquer();
    };
    carte->surNouvelleRecherche = [faible] {
        if (auto moi = faible.lock()) {
            moi->carte->masquer();
            moi->activerAdresse();
        }
    };
    carte->surDemande = [faible](const std::string& hote) {
        if (auto moi = faible.lock()) {
            moi->carte->masquer();
            if (moi->s_.demanderSite) moi->s_.demanderSite(hote);
        }
    };
    suggestions->surChoix = [faible](const std::string& url) {
        if (auto moi = faible.lock()) {
            moi->suggestions->masquer();
            moi->ouvrirSaisie(url);
        }
    };

    page = std::make_shared<VuePage>();
    auto contenu = std::make_shared<Vue>();
    contenu->cadre = {0, 0, 1200, 820};
    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{page, bandeau, progression, recherchePage, carte})
        contenu->ajouter(v);
    fenetre_->definirContenu(contenu);
    disposer();
}

void FenetreNavigateur::disposer() {
    // View frames with the origin at the content's bottom-left, y up; the toolbar sits above the content.
    auto contenu = fenetre_->contenu();
    if (!contenu) return;
    const double l = contenu->cadre.largeur, h = contenu->cadre.hauteur;
    carte->cadre = {0, 0, l, h};
    progression->cadre = {0, h - 3, l, 3};
    bandeau->cadre = {0, h - 4 - hauteurBandeau, l, hauteurBandeau};
    auto t = BarreRecherchePage::taille;
    recherchePage->cadre = {l - 16 - t.largeur, h - 8 - t.hauteur, t.largeur, t.hauteur};
    double hautPage = sousBandeau ? bandeau->cadre.minY() - 4 : h;
    page->cadre = {0, 0, l, hautPage};
    // The address field is the toolbar's centred item: 720 points wide when the other items (about 480 points)
    // leave room for it, never under 340.
    double largeurChamp = std::clamp(l - 480, 340.0, 720.0);
    adresse->cadre = {(l - largeurChamp) / 2, h + (hauteurBarreOutils - 28) / 2, largeurChamp, 28};
}

bool FenetreNavigateur::estPageInterne() const {
    auto u = moteur_->vue()->url();
    return !u || *u == "about:blank";
}

void FenetreNavigateur::mettreAJour() {
    auto& vue = *moteur_->vue();
    if (!adresse->enEdition()) adresse->texte = hoteAffiche(moteur_->adresseCourante());
    navigation->inactifs = {!vue.peutReculer(), !vue.peutAvancer()};
    recharger->image = ImageInterface::symbole(vue.chargement() ? "xmark" : "arrow.clockwise", "Recharger");
    int n = moteur_->imagesMasquees();
    compteur->texte = n >= 1 ? std::to_string(n) : "";
    bool favori = false;
    if (auto u = vue.url(); u && s_.donnees)
        for (const auto& f : s_.donnees->favoris)
            if (f.url == *u) favori = true;
    boutonFavori->image = ImageInterface::symbole(favori ? "star.fill" : "star", "Favori");
    if (favori) boutonFavori->image->teinte = "jaune";
    boutonFavori->actif = !estPageInterne();
    progression->valeur = vue.progression();
    progression->masquee = !vue.chargement();
    bandeau->texte = moteur_->analyseIndisponible() ? "Analyse des images indisponible : les images restent masquées."
                                                    : moteur_->dernierTelechargement();
    bandeau->masquee = bandeau->texte.empty();
    sousBandeau = !bandeau->masquee;
    disposer();
    std::string t = vue.titre();
    fenetre_->titre = t.empty() ? "Sentrelle" : t;
}

void FenetreNavigateur::bip() {
    if (s_.application) s_.application->bip();
}

void FenetreNavigateur::actionNavigation(int segment) {
    carte->masquer();
    if (segment == 0) moteur_->vue()->reculer();
    else if (segment == 1) moteur_->vue()->avancer();
}

void FenetreNavigateur::actionAccueil() {
    carte->masquer();
    moteur_->chargerAccueil();
}

void FenetreNavigateur::chargerAccueilInterne() { moteur_->chargerAccueil(); }

void FenetreNavigateur::chargerHistorique() {
    std::vector<DonneesNavigateur::Visite> h;
    if (s_.donnees) h = s_.donnees->historique;
    moteur_->vue()->chargerHTML(pageHistoriqueHTML(h, relais_.nouveauJeton()));
}

void FenetreNavigateur::afficherHistorique() {
    if (tuilesSeules()) return;
    carte->masquer();
    chargerHistorique();
}

void FenetreNavigateur::basculerFavori() {
    if (tuilesSeules()) return;
    auto u = moteur_->vue()->url();
    if (u && s_.donnees && (commencePar(*u, "https://") || commencePar(*u, "http://"))) {
        s_.donnees->basculerFavori(moteur_->vue()->titre(), *u);
        mettreAJour();
        return;
    }
    bip();
}

void FenetreNavigateur::actionRecharger() {
    if (moteur_->vue()->chargement()) moteur_->vue()->arreter();
    else moteur_->vue()->recharger();
}

void FenetreNavigateur::afficherBlocage(const std::string& titre, const std::string& texte,
                                        const std::optional<std::string>& recherche) {
    if (recherche) rechercheAReprendre = recherche;
    else if (!derniereSaisie.empty()) rechercheAReprendre = derniereSaisie;
    else rechercheAReprendre.reset();
    carte->afficher(titre, texte, std::nullopt);
    if (adresse->enEdition()) fenetre_->rendrePremierRepondeur(nullptr);
}

void FenetreNavigateur::afficherSiteFiltre(const std::string& hote, bool introuvable) {
    std::string h = commencePar(hote, "www.") ? hote.substr(4) : hote;
    if (introuvable)
        carte->afficher("Site introuvable ou bloqué",
                        "« " + h + " » ne répond pas : l'adresse est peut-être mal écrite, ou le site est bloqué par la "
                                   "protection de ce Mac. S'il t'est utile, demande l'accès : le support vérifie et te répond.",
                        h);
    else
        carte->afficher("Site bloqué par ton filtre",
                        "« " + h + " » est bloqué par la protection de ce Mac. S'il t'est utile, demande l'accès : le "
                                   "support vérifie et te répond.",
                        h);
    if (adresse->enEdition()) fenetre_->rendrePremierRepondeur(nullptr);
}

void FenetreNavigateur::rechercherDansPage() {
    if (estPageInterne()) {
        bip();
        return;
    }
    recherchePage->masquee = false;
    fenetre_->rendrePremierRepondeur(recherchePage->champ);
    recherchePage->champ->toutSelectionne = true;
}

void FenetreNavigateur::changerZoom(double pas) {
    auto& vue = *moteur_->vue();
    double z = zoomApresPas(vue.zoom(), pas);
    vue.definirZoom(z);
    if (s_.donnees) s_.donnees->definirZoom(vue.url(), z);
}

void FenetreNavigateur::imprimerPage() {
    if (fenetre_) moteur_->vue()->imprimer();
}

void FenetreNavigateur::exporterPDF() {
    if (!fenetre_) return;
    std::weak_ptr<FenetreNavigateur> faible = weak_from_this();
    auto ecrire = [faible](std::optional<std::string> chemin) {
        auto moi = faible.lock();
        if (!moi || !chemin) return;
        // A failure writes nothing and shows nothing.
        enregistrerPDF(moi->moteur_, *chemin, plateforme::dossierTemporaireUtilisateur());
    };
    std::string nom = nomPDF(moteur_->vue()->titre());
    if (s_.choisirPDF) return s_.choisirPDF(nom, ecrire);
    auto panneau = PanneauEnregistrement::creer();
    panneau->nomPropose = nom;
    panneau->extensions = {"pdf"};
    panneau->commencerFeuille(fenetre_, ecrire);
}

// --- address field

void FenetreNavigateur::preparerEdition() {
    adresse->alignement = Alignement::naturel;
    if (rechercheAReprendre) {
        adresse->texte = *rechercheAReprendre;
        rechercheAReprendre.reset();
    } else {
        adresse->texte = moteur_->adresseCourante();
    }
    adresse->toutSelectionne = true;
}

void FenetreNavigateur::activerAdresse() {
    if (!adresse->editable) return;
    if (adresse->enEdition()) preparerEdition();
    else fenetre_->rendrePremierRepondeur(adresse);
    adresse->toutSelectionne = true;
}

void FenetreNavigateur::ouvrirSaisie(const std::string& texte) {
    std::string t = rognerBlancs(texte);
    if (t.empty()) return;
    derniereSaisie = t;
    carte->masquer();
    moteur_->charger(t);
    fenetre_->rendrePremierRepondeur(page);
}

bool FenetreNavigateur::commandeAdresse(const std::string& c) {
    if (c == "insertNewline:") {
        auto choisie = suggestions->urlSelectionnee();
        suggestions->masquer();
        ouvrirSaisie(choisie ? *choisie : adresse->texte);
        return true;
    }
    if (c == "moveDown:" || c == "moveUp:") {
        if (!suggestions->visible()) return false;
        suggestions->deplacerSelection(c == "moveDown:" ? 1 : -1);
        return true;
    }
    if (c == "cancelOperation:") {
        if (suggestions->visible()) suggestions->masquer();
        else fenetre_->rendrePremierRepondeur(page);
        return true;
    }
    return false;
}

void FenetreNavigateur::saisieChangee() {
    std::vector<DonneesNavigateur::Suggestion> liste;
    if (s_.donnees) liste = s_.donnees->suggestions(adresse->texte, 6);
    suggestions->afficher(liste, cadreAdresseEcran(), fenetre_);
}

Rect FenetreNavigateur::cadreAdresseEcran() const {
    // The field's frame counts from the content's origin, the toolbar lying above the content.
    Rect w = fenetre_->cadre();
    return {w.x + adresse->cadre.x, w.y + adresse->cadre.y, adresse->cadre.largeur, adresse->cadre.hauteur};
}

void FenetreNavigateur::finEdition() {
    suggestions->masquer();
    adresse->alignement = Alignement::centre;
    adresse->texte = hoteAffiche(moteur_->adresseCourante());
}

// --- menu actions

bool FenetreNavigateur::executerAction(const std::string& action, ElementMenu*) {
    static const std::map<std::string, std::function<void(FenetreNavigateur&)>> table = {
        {"performClose:", [](FenetreNavigateur& f) { f.fenetre_->fermer(); }},
        {"goBack:", [](FenetreNavigateur& f) { f.actionNavigation(0); }},
        {"goForward:", [](FenetreNavigateur& f) { f.actionNavigation(1); }},
        {"reload:", [](FenetreNavigateur& f) { f.actionRecharger(); }},
        {"basculerFavori:", [](FenetreNavigateur& f) { f.basculerFavori(); }},
        {"afficherHistorique:", [](FenetreNavigateur& f) { f.afficherHistorique(); }},
        {"rechercherDansPage:", [](FenetreNavigateur& f) { f.rechercherDansPage(); }},
        {"occurrenceSuivante:", [](FenetreNavigateur& f) { f.recherchePage->rechercher(false); }},
        {"occurrencePrecedente:", [](FenetreNavigateur& f) { f.recherchePage->rechercher(true); }},
        {"zoomPlus:", [](FenetreNavigateur& f) { f.changerZoom(0.1); }},
        {"zoomMoins:", [](FenetreNavigateur& f) { f.changerZoom(-0.1); }},
        {"zoomReel:", [](FenetreNavigateur& f) { f.changerZoom(0); }},
        {"imprimerPage:", [](FenetreNavigateur& f) { f.imprimerPage(); }},
        {"exporterPDF:", [](FenetreNavigateur& f) { f.exporterPDF(); }},
        {"newWindowForTab:", [](FenetreNavigateur& f) { if (f.s_.nouvelOnglet) f.s_.nouvelOnglet(); }},
        {"focaliserAdresse:", [](FenetreNavigateur& f) { f.activerAdresse(); }},
    };
    // The edit menu reaches the page when it has the keyboard focus; a focused field answers it further down
    // the chain.
    static const std::map<std::string, CommandeEdition> edition = {
        {"undo:", CommandeEdition::annuler},  {"redo:", CommandeEdition::retablir},
        {"cut:", CommandeEdition::couper},    {"copy:", CommandeEdition::copier},
        {"paste:", CommandeEdition::coller},  {"selectAll:", CommandeEdition::toutSelectionner},
    };
    if (auto e = edition.find(action); e != edition.end()) {
        auto focus = fenetre_->premierRepondeur();
        if (focus && focus != page) return false;
        moteur_->vue()->commandeEdition(e->second);
        return true;
    }
    auto it = table.find(action);
    if (it == table.end()) return fenetre_ && fenetre_->executerActionStandard(action);
    auto garde = shared_from_this();  // closing may release the window set's hold
    it->second(*this);
    return true;
}

}  // namespace sentrelle::navigateur
