#include "agent/Delegue.hpp"

#include "agent/DemandesSite.hpp"
#include "socle/Journal.hpp"
#include "agent/Menus.hpp"
#include "agent/Remplacants.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Texte.hpp"
#include "plateforme/systeme/Utilisateurs.hpp"

namespace sentrelle::agent {

namespace {

// How long a successful capture vouches for the capture state without the permission.
constexpr double validiteCapture = 30;
constexpr double absenceAvantAlerte = 120;
constexpr double intervalleAlertes = 3600;

}  // namespace

Composants Composants::remplacants() {
    Composants c;
    c.analyseur = std::make_unique<AnalyseInactive>();
    c.titres = std::make_unique<FiltreTitresInactif>();
    c.verrou = std::make_unique<EcranVerrouInactif>();
    c.codeAdmin = std::make_unique<FenetreCodeAdminInactive>();
    c.activation = std::make_unique<FenetreActivationInactive>();
    c.navigateurs = std::make_shared<NavigateursInactifs>();
    c.demandesSite = std::make_shared<DemandesSiteInactives>();
    c.menus = std::make_unique<MenusSentrelle>();
    c.signalerServiceArrete = agent::signalerServiceArrete;
    return c;
}

Delegue::Delegue(std::shared_ptr<plateforme::FileSerie> filePrincipale, std::shared_ptr<plateforme::Application> application,
                 LienService::Reglage lien, Composants composants, ReglagesApplication reglages)
    : file_(std::move(filePrincipale)),
      app_(std::move(application)),
      reglages_(std::move(reglages)),
      lien_(file_, std::move(lien)),
      c_(std::move(composants)),
      serviceAbsentDepuis_(plateforme::maintenant()),
      vivant_(std::make_shared<Delegue*>(this)) {}

Delegue::~Delegue() {
    *vivant_ = nullptr;
    minuteur_.reset();
    lien_.arreter();
}

void Delegue::applicationDidFinishLaunching() {
    auto vivant = vivant_;
    // Every callback reaches the delegate only while it lives.
    auto surDelegue = [vivant](auto action) {
        return [vivant, action](auto&&... arguments) {
            if (*vivant) action(**vivant, arguments...);
        };
    };
    creerBarre();
    c_.menus->majMenu(*this);
    if (!permissionAccordee()) demanderPermission();
    c_.menus->installerMenuPrincipal(*this);
    signalerBlocage() = surDelegue([](Delegue& d, const std::string& detail) { d.envoyerEvenement("blocage", detail); });
    c_.titres->definirVoile(c_.analyseur->voile());
    c_.analyseur->definirSurBlocage(
        surDelegue([](Delegue& d, const std::string& detail) { d.envoyerEvenement("blocage", detail); }));
    c_.titres->definirSurBlocage(
        surDelegue([](Delegue& d, const std::string& detail) { d.envoyerEvenement("blocage", detail); }));
    c_.verrou->definirSurDemandeDeblocage(
        surDelegue([](Delegue& d, const std::string& code, int64_t minutes) { d.envoyerDeverrouillage(code, minutes); }));
    c_.activation->definirSurValidation(
        surDelegue([](Delegue& d, const std::string& code) { d.envoyerEvenement("activer", code); }));
    c_.codeAdmin->definirSurValidation(
        surDelegue([](Delegue& d, PortFenetreCodeAdmin::Action a, const std::string& code, int64_t minutes) {
            d.envoyerCodeAdmin(a, code, minutes);
        }));
    lien_.surConnexion = surDelegue([](Delegue& d) { d.serviceConnecte(); });
    lien_.surDeconnexion = surDelegue([](Delegue& d) { d.serviceDeconnecte(); });
    lien_.surMessage = surDelegue([](Delegue& d, const MessageService& m) { d.traiterMessage(m); });
    lien_.demarrer();
    c_.analyseur->demarrer();
    c_.titres->demarrer();
    minuteur_ = file_->repeter(30, 30, surDelegue([](Delegue& d) { d.envoyerStatut(); }));
}

bool Delegue::applicationShouldHandleReopen(bool fenetresVisibles) {
    if (!(fenetresVisibles && c_.navigateurs->fenetreActive())) c_.navigateurs->ouvrir(std::nullopt, false);
    return false;
}

void Delegue::ouvrirURLs(const std::vector<std::string>& adresses) {
    for (const auto& adresse : adresses) {
        auto deuxPoints = adresse.find(':');
        if (deuxPoints == std::string::npos) continue;
        std::string schema = plateforme::minusculesASCII(adresse.substr(0, deuxPoints));
        if (schema != "http" && schema != "https") continue;
        c_.navigateurs->ouvrir(adresse, c_.navigateurs->aDesFenetres());
    }
}

bool Delegue::executerAction(const std::string& selecteur, const std::optional<std::string>& objet, bool* coche) {
    auto& nav = *c_.navigateurs;
    if (selecteur == "nouvelleFenetre:") {
        nav.ouvrir(std::nullopt, false);
    } else if (selecteur == "nouvelOnglet:") {
        nav.ouvrir(std::nullopt, true);
    } else if (selecteur == "rouvrirOnglet:") {
        nav.rouvrirOngletFerme();
    } else if (selecteur == "demanderSite:") {
        c_.demandesSite->ouvrir(std::nullopt);
    } else if (selecteur == "ouvrirFavori:") {
        if (objet) {
            if (nav.fenetreActive())
                nav.chargerDansFenetreActive(*objet);
            else
                nav.ouvrir(*objet, false);
        }
    } else if (selecteur == "basculerBloqueurPubs:") {
        ecrirePreferenceBloqueur(!nav.bloqueurPubsActif());
        if (coche) *coche = nav.bloqueurPubsActif();
        nav.reinstallerBloqueurPubs();
    } else if (selecteur == "pageAccueil:") {
        if (nav.fenetreActive())
            nav.accueilDansFenetreActive();
        else
            nav.ouvrir(std::nullopt, false);
    } else if (selecteur == "ouvrirAdresse:") {
        if (nav.fenetreActive())
            nav.activerAdresseDansFenetreActive();
        else
            nav.ouvrir(std::nullopt, false);
    } else if (selecteur == "navigateurParDefaut:") {
        devenirNavigateurParDefaut();
    } else if (selecteur == "ouvrirCodeAdmin") {
        c_.codeAdmin->presenter();
    } else if (selecteur == "ouvrirActivation") {
        c_.activation->afficher();
    } else if (selecteur == "ouvrirReglages") {
        ouvrirReglagesEnregistrementEcran();
    } else {
        return false;
    }
    return true;
}

void Delegue::envoyer(const MessageAgent& message) {
    auto octets = encoderMessage(message);
    if (!octets) return;
    // Dropped when the link is down; never queued.
    bool parti = lien_.envoyer(*octets);
    if (trace_) journal("message " + message.type + (parti ? " envoyé" : " perdu (service injoignable)"));
}

void Delegue::envoyerEvenement(const std::string& type, const std::string& detail) {
    MessageAgent m;
    m.type = type;
    m.detail = detail;
    envoyer(m);
}

void Delegue::envoyerDeverrouillage(const std::string& code, int64_t minutes) {
    reponseVersFenetre_ = false;
    MessageAgent m;
    m.type = "deverrouiller";
    m.pin = code;
    m.minutes = minutes;
    envoyer(m);
}

void Delegue::envoyerCodeAdmin(PortFenetreCodeAdmin::Action action, const std::string& code, int64_t minutes) {
    reponseVersFenetre_ = true;
    MessageAgent m;
    m.type = action == PortFenetreCodeAdmin::Action::tempsEcran ? "deverrouiller" : "pause";
    m.pin = code;
    m.minutes = minutes;
    envoyer(m);
}

bool Delegue::captureValide() const {
    if (permissionAccordee()) return true;
    auto derniere = c_.analyseur->derniereCaptureReussie();
    return derniere && plateforme::maintenant() - *derniere < validiteCapture;
}

MessageAgent Delegue::messageStatut(const std::string& type) const {
    bool capture = false;
    if (permissionAccordee()) {
        capture = c_.analyseur->captureOk();
    } else if (auto derniere = c_.analyseur->derniereCaptureReussie();
               derniere && plateforme::maintenant() - *derniere < validiteCapture) {
        capture = c_.analyseur->captureOk();
    }
    MessageAgent m;
    m.type = type;
    m.version = versionApp();
    m.permissionEcran = capture;
    m.adaActive = c_.analyseur->actif() && c_.analyseur->filtre().nsfwDetectionEnabled && capture;
    m.analyses = c_.analyseur->analyses();
    m.blocages = c_.analyseur->blocages();
    return m;
}

void Delegue::serviceConnecte() {
    if (trace_) journal("service joint");
    serviceAbsentDepuis_.reset();
    envoyer(messageStatut("bonjour"));
    c_.menus->majMenu(*this);
}

void Delegue::serviceDeconnecte() {
    if (trace_) journal("service perdu");
    serviceAbsentDepuis_ = plateforme::maintenant();
    c_.menus->majMenu(*this);
}

namespace {
std::string resumeEtat(const MessageService& m) {
    auto oui = [](std::optional<bool> b) { return b ? (*b ? "oui" : "non") : "-"; };
    std::string r = std::string("active ") + oui(m.active) + ", protégé " + oui(m.protege);
    if (m.verrou) r += ", verrou " + *m.verrou;
    if (m.minutesUtilisees) r += ", " + std::to_string(*m.minutesUtilisees) + " min utilisées";
    if (m.limiteMinutes) r += " sur " + std::to_string(*m.limiteMinutes);
    if (m.politique) r += ", politique " + std::to_string(m.politique->version);
    if (m.clientCode && m.token) r += ", identifiants de l'appareil";
    return r;
}
}  // namespace

void Delegue::traiterMessage(const MessageService& m) {
    if (trace_) journal("message " + m.type + " reçu" + (m.type == "etat" ? " (" + resumeEtat(m) + ")" : ""));
    if (m.type == "etat") {
        dernierEtat_ = m;
        if (m.active == true) {
            if (c_.activation->estVisible()) c_.activation->fermer();
        } else if (m.active == false && !activationProposee_) {
            activationProposee_ = true;
            c_.activation->afficher();
        }
        if (m.clientCode && m.token) {
            identifiants_ = Identifiants{*m.clientCode, *m.token, m.apiBase ? *m.apiBase : reglages_.baseAPI};
            identifiantsDemandes() = identifiants_;
        }
        bool actif = m.active == true && m.protege == true;
        PolitiqueMac::Filtre filtre = m.politique ? m.politique->filtre : PolitiqueMac::Filtre{};
        c_.analyseur->definirFiltre(filtre);
        c_.analyseur->definirActif(actif);
        c_.analyseur->definirPauseJusqua(m.pauseADAJusqua);
        c_.titres->definirFiltre(filtre);
        c_.titres->definirActif(actif);
        c_.navigateurs->definirFiltre(filtre);
        if (actif && m.verrou)
            c_.verrou->afficher(*m.verrou, m.minutesUtilisees.value_or(0), m.limiteMinutes, m.finCouvreFeu);
        else
            c_.verrou->masquer();
        c_.menus->majMenu(*this);
    } else if (m.type == "activation") {
        c_.activation->afficherResultat(m.ok.value_or(false), m.message.value_or(""));
    } else if (m.type == "reponse") {
        if (reponseVersFenetre_)
            c_.codeAdmin->afficherResultat(m.ok.value_or(false), m.message.value_or(""));
        else
            c_.verrou->afficherResultat(m.ok.value_or(false), m.message.value_or(""));
    } else if (m.type == "rappel") {
        afficherRappel(m.message.value_or(""));
    }
}

void Delegue::envoyerStatut() {
    envoyer(messageStatut("statut"));
    c_.menus->majMenu(*this);
    double maintenant = plateforme::maintenant();
    if (serviceAbsentDepuis_ && maintenant - *serviceAbsentDepuis_ > absenceAvantAlerte &&
        maintenant - derniereAlerteService_ > intervalleAlertes && identifiants_) {
        derniereAlerteService_ = maintenant;
        std::string utilisateur = plateforme::nomCompte(plateforme::uidEffectif()).value_or("");
        c_.signalerServiceArrete(identifiants_->code, identifiants_->token, identifiants_->api, utilisateur);
    }
}

}  // namespace sentrelle::agent
