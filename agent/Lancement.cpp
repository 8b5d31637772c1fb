#include "agent/Lancement.hpp"

#include <cstdlib>
#include <cstring>

#include "agent/Delegue.hpp"
#include "agent/Journal.hpp"
#include "plateforme/FilePrincipale.hpp"
#include "plateforme/Processus.hpp"

namespace sentrelle::agent {

namespace {
// The one delegate, for the life of the process.
Delegue* delegueGlobal = nullptr;
}  // namespace

int lancerApplication(int argc, char** argv) {
    plateforme::ignorerSignauxTubes();
    const ReglagesApplication& reglages = reglagesApplication();
    LienService::Reglage lien;
    lien.chemin = reglages.cheminSocket;
    lien.uidService = reglages.uidService;
    auto file = plateforme::filePrincipale();
    delegueGlobal = new Delegue(file, lien, Composants::remplacants(), reglages);
    // Only a log of message types: it moves nothing the application trusts.
    const char* trace = std::getenv("SENTRELLE_TRACE_MESSAGES");
    delegueGlobal->definirTrace(trace && std::strcmp(trace, "1") == 0);
    (void)argc;
    (void)argv;
    file->async([] { delegueGlobal->applicationDidFinishLaunching(); });
    plateforme::executerBouclePrincipale();
    return 0;
}

}  // namespace sentrelle::agent
