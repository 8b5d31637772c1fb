#include "agent/Lancement.hpp"

#include <cstdlib>
#include <cstring>

#include "ada/Analyseur.hpp"
#include "ada/FiltreTitres.hpp"
#include "agent/Delegue.hpp"
#include "agent/EcranVerrou.hpp"
#include "agent/FenetreActivation.hpp"
#include "agent/FenetreCodeAdmin.hpp"
#include "agent/FenetreDemandesSite.hpp"
#include "socle/Journal.hpp"
#include "agent/NavigateursApplication.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/bureau/SimulationBureau.hpp"

namespace sentrelle::agent {

namespace {
// The one delegate, for the life of the process.
Delegue* delegueGlobal = nullptr;
plateforme::SimulationBureau* simulationGlobale = nullptr;
}  // namespace

Composants composantsApplication(std::shared_ptr<plateforme::Application> application,
                                 std::shared_ptr<plateforme::FileSerie> file) {
    auto c = Composants::remplacants();
    c.verrou = std::make_unique<EcranVerrou>(application, file);
    c.activation = std::make_unique<FenetreActivation>(application, file);
    c.codeAdmin = std::make_unique<FenetreCodeAdmin>(application, file);
    c.demandesSite = FenetreDemandesSite::creer(application, file);
    NavigateursApplication::Reglage navigateurs;
    navigateurs.application = application;
    navigateurs.file = file;
    navigateurs.demandesSite = c.demandesSite;
    navigateurs.creerContexte = [] {
        std::string dossier = navigateur::DonneesNavigateur::dossierParDefaut();
        return plateforme::creerContexteWeb({dossier + "/WebKit", dossier + "/Regles"});
    };
    c.navigateurs = std::make_shared<NavigateursApplication>(std::move(navigateurs));
    return c;
}

Delegue& preparerApplication() {
    plateforme::ignorerSignauxTubes();
    const ReglagesApplication& reglages = reglagesApplication();
    // The platform's settings come from here, never from the environment: the user sets that.
    plateforme::Reglages plateformeApp;
    plateformeApp.racine = reglages.racine;
    plateformeApp.baseAPI = reglages.baseAPI;
    if (!reglages.fichierCA.empty() && plateforme::existe(reglages.fichierCA)) plateformeApp.fichierCA = reglages.fichierCA;
    plateforme::definirReglages(plateformeApp);
    LienService::Reglage lien;
    lien.chemin = reglages.cheminSocket;
    lien.uidService = reglages.uidService;
    auto file = plateforme::filePrincipale();
    auto application = plateforme::Application::creer();
    // No Dock icon until a browser or site-request window needs one.
    application->definirPolitiqueActivation(plateforme::PolitiqueActivation::accessoire);
    plateforme::InfoBundle bundle;
    bundle.versionCourte = versionApp();
    bundle.dossierRessources = reglages.chemin(reglages.dossierRessources);
    application->definirBundle(bundle);
    // The user's own preferences, in their home.
    if (const char* maison = std::getenv("HOME"); maison && *maison)
        application->definirPreferences(
            plateforme::creerPreferencesFichier(std::string(maison) + "/Library/Preferences/com.sentrelle.mac.json"));
    // The screen analysis and the title filter on the user's desktop session.
    std::weak_ptr<plateforme::Application> appFaible = application;
    auto capture = std::make_shared<plateforme::CaptureEcran>([appFaible] {
        std::vector<plateforme::EcranCapturable> ecrans;
        if (auto a = appFaible.lock())
            for (const auto& e : a->ecrans()) ecrans.push_back({e.numero, e.cadre.largeur, e.cadre.hauteur});
        return ecrans;
    }, [appFaible] {
        auto a = appFaible.lock();
        return a && a->permissionEcran().preflight();
    });
    auto bureau = std::make_shared<plateforme::Bureau>();
    Composants composants = composantsApplication(application, file);
    composants.analyseur = std::make_unique<ada::Analyseur>(
        ada::SystemeAnalyse{file, application, capture, bureau, ada::moteurEcran(ada::MoteurADA::partage(), file)});
    composants.titres = std::make_unique<ada::FiltreTitres>(file, application, bureau);
    // A test root's scripted desktop (only an application installed in a test root has this file's path).
    if (!reglages.fichierSimulationBureau.empty()) {
        simulationGlobale = new plateforme::SimulationBureau(reglages.fichierSimulationBureau, application, capture, bureau,
                                                             [](const std::string& l) { journal(l); });
        file->async([file] { simulationGlobale->demarrer(file); });
    }
    delegueGlobal = new Delegue(file, application, lien, std::move(composants), reglages);
    // Only a log of message types: it moves nothing the application trusts.
    const char* trace = std::getenv("SENTRELLE_TRACE_MESSAGES");
    delegueGlobal->definirTrace(trace && std::strcmp(trace, "1") == 0);
    file->async([] { delegueGlobal->applicationDidFinishLaunching(); });
    return *delegueGlobal;
}

int lancerApplication(int argc, char** argv) {
    (void)argc;
    (void)argv;
    preparerApplication();
    plateforme::executerBouclePrincipale();
    return 0;
}

}  // namespace sentrelle::agent
