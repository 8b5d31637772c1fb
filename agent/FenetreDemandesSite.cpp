#include "agent/FenetreDemandesSite.hpp"

#include "socle/Application.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::agent {

using namespace plateforme;

namespace {
const char* const aideDebloquer =
    "Écris simplement le nom : Sentrelle trouve les bonnes adresses et le support vérifie avant d'ouvrir.";
const char* const aideBloquer = "Le blocage s'applique tout de suite. Le support en est informé.";
const char* const titreEnvoyer = "Envoyer la demande";
}  // namespace

std::shared_ptr<FenetreDemandesSite> FenetreDemandesSite::creer(std::shared_ptr<Application> app,
                                                                std::shared_ptr<FileSerie> filePrincipale) {
    std::shared_ptr<FenetreDemandesSite> f(new FenetreDemandesSite(std::move(app), std::move(filePrincipale)));
    f->construire();
    return f;
}

FenetreDemandesSite::FenetreDemandesSite(std::shared_ptr<Application> app, std::shared_ptr<FileSerie> file)
    : app_(std::move(app)),
      file_(file),
      envois_("com.sentrelle.demandes", file),
      lectures_("com.sentrelle.mesdemandes", file),
      sens_(std::make_shared<Segments>()),
      aide_(std::make_shared<Etiquette>(aideDebloquer)),
      site_(std::make_shared<ChampTexte>()),
      motif_(std::make_shared<ChampTexte>()),
      envoyer_(std::make_shared<Bouton>(titreEnvoyer)),
      info_(std::make_shared<Etiquette>()),
      liste_(std::make_shared<Pile>(Pile::Orientation::verticale)) {}

void FenetreDemandesSite::construire() {
    std::weak_ptr<FenetreDemandesSite> faible = weak_from_this();
    auto sur = [faible](void (FenetreDemandesSite::*methode)()) {
        return [faible, methode] {
            if (auto f = faible.lock()) ((*f).*methode)();
        };
    };
    fenetre_ = app_->creerFenetre({0, 0, 460, 560}, StyleFenetre::dialogue());
    fenetre_->titre = "Demande de site";
    fenetre_->libereeALaFermeture = false;

    auto pile = std::make_shared<Pile>(Pile::Orientation::verticale);
    pile->alignement = Pile::AlignementPile::debut;
    pile->espacement = 10;
    pile->marges = {22, 24, 0, 24};

    auto titre = std::make_shared<Etiquette>("Demande de site");
    titre->police = Police::systeme(22, Police::Graisse::grasse);
    auto intro = std::make_shared<Etiquette>(
        "Un site utile est bloqué, ou un site devrait l'être ? Le support vérifie et ajuste. La réponse s'affiche "
        "ci-dessous.");
    intro->couleur = Couleur::etiquetteSecondaire();
    intro->retourALaLigne = true;
    intro->disposition.espaceApres = 18;

    sens_->libelles = {"Débloquer", "Bloquer"};
    sens_->selection = 0;
    sens_->action = sur(&FenetreDemandesSite::majSens);
    aide_->couleur = Couleur::etiquetteSecondaire();
    aide_->police = Police::systeme(12);
    aide_->retourALaLigne = true;
    site_->indication = "ex. zara, maps, le site de l'école";
    site_->grandeTaille = true;
    site_->police = Police::systeme(14);
    motif_->indication = "Pourquoi (facultatif) — ex. horaires de bus pour le travail";
    motif_->grandeTaille = true;
    motif_->police = Police::systeme(14);
    envoyer_->style = Bouton::Style::arrondi;
    envoyer_->grand = true;
    envoyer_->touche = Raccourci::entree();
    envoyer_->action = sur(&FenetreDemandesSite::actionEnvoyer);
    info_->retourALaLigne = true;
    info_->masquee = true;
    info_->disposition.espaceApres = 22;
    auto mesDemandes = std::make_shared<Etiquette>("Mes demandes");
    mesDemandes->police = Police::systeme(15, Police::Graisse::semiGrasse);
    liste_->alignement = Pile::AlignementPile::debut;
    liste_->espacement = 6;

    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{intro, aide_, site_, motif_, info_, liste_})
        v->disposition.pleineLargeur = true;
    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{titre, intro, sens_, aide_, site_, motif_, envoyer_,
                                                               info_, mesDemandes, liste_})
        pile->ajouter(v);
    fenetre_->definirContenu(pile);
}

void FenetreDemandesSite::ouvrir(std::optional<std::string> site) {
    if (site) {
        site_->texte = *site;
        sens_->selection = 0;
        aide_->texte = aideDebloquer;
    }
    info_->masquee = true;
    if (app_->politiqueActivation() != PolitiqueActivation::reguliere)
        app_->definirPolitiqueActivation(PolitiqueActivation::reguliere);
    fenetre_->centrer();
    fenetre_->rendreCleEtDevant();
    app_->activer();
    fenetre_->rendrePremierRepondeur(site ? motif_ : site_);
    relireDemandes();
}

void FenetreDemandesSite::majSens() { aide_->texte = sens_->selection == 1 ? aideBloquer : aideDebloquer; }

void FenetreDemandesSite::montrerInfo(const std::string& texte, Couleur couleur) {
    info_->texte = texte;
    info_->couleur = couleur;
    info_->masquee = false;
}

void FenetreDemandesSite::actionEnvoyer() {
    // One request at a time: the button stays disabled until the answer.
    if (!envoyer_->actif) return;
    if (rognerBlancs(site_->texte).empty()) {
        montrerInfo("Indique le site ou le service.", Couleur::rouge());
        return;
    }
    const auto& identifiants = identifiantsDemandes();
    std::string url = identifiants ? identifiants->api + "/support/request" : "";
    if (!identifiants || !urlAcceptable(url)) {
        montrerInfo("Ce Mac n'est pas encore activé.", Couleur::rouge());
        return;
    }
    const bool bloquer = sens_->selection == 1;
    RequeteHTTP requete;
    requete.methode = "POST";
    requete.url = url;
    requete.entetes = {{"Content-Type", "application/json"}};
    requete.corps = corpsDemande(identifiants->code, identifiants->token, site_->texte, motif_->texte, bloquer);
    requete.delaiSecondes = 30;
    envoyer_->actif = false;
    envoyer_->titre = "Envoi…";
    std::weak_ptr<FenetreDemandesSite> faible = weak_from_this();
    envois_.envoyer(std::move(requete), [faible, bloquer](std::optional<ReponseHTTP> reponse, const std::string&) {
        if (auto f = faible.lock()) f->traiterReponse(bloquer, reponse);
    });
}

void FenetreDemandesSite::traiterReponse(bool bloquer, const std::optional<ReponseHTTP>& reponse) {
    envoyer_->actif = true;
    envoyer_->titre = titreEnvoyer;
    if (!reponse) {
        montrerInfo("Pas de connexion. Réessaie dans un instant.", Couleur::rouge());
        return;
    }
    auto resultat = resultatDemande(bloquer, reponse->corps);
    if (!resultat.succes) {
        montrerInfo(resultat.texte, Couleur::rouge());
        return;
    }
    site_->texte.clear();
    motif_->texte.clear();
    montrerInfo(resultat.texte, Couleur::vert());
    relireDemandes();
    uint64_t jeton = ++relecture_;
    std::weak_ptr<FenetreDemandesSite> faible = weak_from_this();
    file_->apres(12, [faible, jeton] {
        if (auto f = faible.lock(); f && f->relecture_ == jeton) f->relireDemandes();
    });
}

void FenetreDemandesSite::relireDemandes() {
    const auto& identifiants = identifiantsDemandes();
    auto adresse = identifiants ? adresseMesDemandes(identifiants->api, identifiants->code, identifiants->token)
                                : std::nullopt;
    if (!adresse) {
        afficherDemandes({});
        return;
    }
    RequeteHTTP requete;
    requete.url = *adresse;
    std::weak_ptr<FenetreDemandesSite> faible = weak_from_this();
    lectures_.envoyer(std::move(requete), [faible](std::optional<ReponseHTTP> reponse, const std::string&) {
        auto f = faible.lock();
        if (!f || !reponse) return;
        if (auto lignes = lignesDemandes(reponse->corps)) f->afficherDemandes(*lignes);
    });
}

void FenetreDemandesSite::afficherDemandes(const std::vector<LigneDemande>& lignes) {
    liste_->retirerTout();
    if (lignes.empty()) {
        auto vide = std::make_shared<Etiquette>("Aucune demande pour l'instant.");
        vide->couleur = Couleur::etiquetteSecondaire();
        liste_->ajouter(vide);
        return;
    }
    for (const auto& l : lignes) {
        auto rangee = std::make_shared<Pile>(Pile::Orientation::horizontale);
        rangee->repartition = Pile::Repartition::remplir;
        rangee->disposition.pleineLargeur = true;
        auto texte = std::make_shared<Etiquette>(l.texte);
        texte->tronquerFin = true;
        auto etat = std::make_shared<Etiquette>(l.etat);
        etat->couleur = l.ton == LigneDemande::Ton::bleu         ? Couleur::bleu()
                        : l.ton == LigneDemande::Ton::secondaire ? Couleur::etiquetteSecondaire()
                                                                 : Couleur::orange();
        etat->disposition.adherence = 1000;
        rangee->ajouter(texte);
        rangee->ajouter(etat);
        liste_->ajouter(rangee);
    }
}

}  // namespace sentrelle::agent
