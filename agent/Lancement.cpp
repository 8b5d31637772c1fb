#include "agent/Lancement.hpp"

#include <cstdlib>
#include <cstring>

#include "agent/Delegue.hpp"
#include "agent/EcranVerrou.hpp"
#include "agent/FenetreActivation.hpp"
#include "agent/FenetreCodeAdmin.hpp"
#include "agent/FenetreDemandesSite.hpp"
#include "agent/Journal.hpp"
#include "agent/NavigateursApplication.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "plateforme/FilePrincipale.hpp"
#include "plateforme/Fichiers.hpp"
#include "plateforme/Processus.hpp"
#include "plateforme/Reglages.hpp"

namespace sentrelle::agent {

namespace {
// The one delegate, for the life of the process.
Delegue* delegueGlobal = nullptr;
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
    delegueGlobal = new Delegue(file, application, lien, composantsApplication(application, file), reglages);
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
