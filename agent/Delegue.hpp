#pragma once
// The application delegate: owns the shell's components, wires their callbacks, turns the service's messages
// into actions and sends the application's messages. Everything here runs on the main queue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "socle/Application.hpp"
#include "agent/LienService.hpp"
#include "socle/Ports.hpp"
#include "commun/Messages.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::agent {

// The components the delegate drives; a part not built yet is a stand-in (Remplacants.hpp).
struct Composants {
    std::unique_ptr<PortAnalyse> analyseur;
    std::unique_ptr<PortFiltreTitres> titres;
    std::unique_ptr<PortEcranVerrou> verrou;
    std::unique_ptr<PortFenetreCodeAdmin> codeAdmin;
    std::unique_ptr<PortFenetreActivation> activation;
    std::shared_ptr<PortNavigateurs> navigateurs;    // the process's one window set
    std::shared_ptr<PortDemandesSite> demandesSite;  // the one site-request window
    std::unique_ptr<PortMenus> menus;
    SignalerServiceArrete signalerServiceArrete;
    // Composants with every part a stand-in.
    static Composants remplacants();
};

class Delegue {
public:
    Delegue(std::shared_ptr<plateforme::FileSerie> filePrincipale, std::shared_ptr<plateforme::Application> application,
            LienService::Reglage lien, Composants composants, ReglagesApplication reglages);
    ~Delegue();
    Delegue(const Delegue&) = delete;
    Delegue& operator=(const Delegue&) = delete;

    // The platform's calls.
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool fenetresVisibles);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void ouvrirURLs(const std::vector<std::string>& adresses);

    // Menu actions by selector ("nouvelOnglet:", "ouvrirCodeAdmin", ...). `objet` is the sender's represented
    // object; `coche` receives the sender's new check state when the action sets one. False when the selector
    // is not one of the delegate's.
    bool executerAction(const std::string& selecteur, const std::optional<std::string>& objet = std::nullopt,
                        bool* coche = nullptr);

    // The shell's operations.
    void envoyerEvenement(const std::string& type, const std::string& detail);
    void envoyerDeverrouillage(const std::string& code, int64_t minutes);
    void envoyerCodeAdmin(PortFenetreCodeAdmin::Action action, const std::string& code, int64_t minutes);
    MessageAgent messageStatut(const std::string& type) const;
    void serviceConnecte();
    void serviceDeconnecte();
    void traiterMessage(const MessageService& message);
    void envoyerStatut();
    void afficherRappel(const std::string& texte);

    // Logs the type of every message sent and received, and the link's ups and downs (never a code, a
    // token or a policy): for the demo and for diagnosis.
    void definirTrace(bool trace) { trace_ = trace; }

    // What the menus read.
    const std::optional<MessageService>& dernierEtat() const { return dernierEtat_; }
    bool serviceJoignable() const { return lien_.estConnecte(); }
    bool captureValide() const;
    LienService& lien() { return lien_; }
    plateforme::Application& application() { return *app_; }
    const std::shared_ptr<plateforme::ElementBarreEtat>& barre() const { return barre_; }
    // The delegate as an explicit menu target.
    std::shared_ptr<plateforme::Repondeur> repondeur() const { return repondeur_; }
    Composants& composants() { return c_; }
    const std::optional<Identifiants>& identifiants() const { return identifiants_; }
    std::optional<double> serviceAbsentDepuis() const { return serviceAbsentDepuis_; }

private:
    void envoyer(const MessageAgent& message);
    // What the delegate asks of the system itself (status item, permission, workspace, preferences).
    void creerBarre();
    bool permissionAccordee() const;
    void demanderPermission();
    void ecrirePreferenceBloqueur(bool actif);
    void devenirNavigateurParDefaut();
    void ouvrirReglagesEnregistrementEcran();
    void afficherBulle(const std::string& texte);

    std::shared_ptr<plateforme::FileSerie> file_;
    std::shared_ptr<plateforme::Application> app_;
    ReglagesApplication reglages_;
    std::shared_ptr<plateforme::Repondeur> repondeur_;  // the delegate as the application's last responder
    std::shared_ptr<plateforme::ElementBarreEtat> barre_;
    LienService lien_;
    Composants c_;
    bool activationProposee_ = false;
    bool reponseVersFenetre_ = false;
    std::optional<MessageService> dernierEtat_;
    std::optional<double> serviceAbsentDepuis_;
    double derniereAlerteService_ = -1e300;
    std::optional<Identifiants> identifiants_;
    std::unique_ptr<plateforme::Source> minuteur_;
    std::shared_ptr<Delegue*> vivant_;
    bool trace_ = false;
};

}  // namespace sentrelle::agent
