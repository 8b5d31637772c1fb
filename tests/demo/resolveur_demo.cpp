// unbound as the account's filtering resolver, for the demo.
//
//   resolveur_demo --dossier DIR --code CODE [--donnee "nom. 300 IN A 192.0.2.1"]...
//
// Serves DNS-over-HTTPS on 127.0.0.1 at https://127.0.0.1:PORT/CODE, answering only the given records.
// Writes DIR/resolveur.env (SENTRELLE_DOH=..., RESOLVEUR_CA=..., PORT_DNS_LIBRE=...) once it answers, then
// serves until SIGINT or SIGTERM.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/UnboundDoH.hpp"

int main(int argc, char** argv) {
    std::string dossier, code;
    std::vector<std::string> donnees;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--dossier") dossier = argv[i + 1];
        else if (a == "--code") code = argv[i + 1];
        else if (a == "--donnee") donnees.push_back(argv[i + 1]);
    }
    if (dossier.empty() || code.empty()) {
        std::fprintf(stderr, "usage : resolveur_demo --dossier DOSSIER --code CODE [--donnee ENREGISTREMENT]...\n");
        return 2;
    }
    sigset_t signaux;
    sigemptyset(&signaux);
    sigaddset(&signaux, SIGINT);
    sigaddset(&signaux, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signaux, nullptr);

    sentrelle::tests::UnboundDoH::Options o;
    o.donneesLocales = donnees;
    // The resolver serves each customer under its own path.
    o.lignes = {"http-endpoint: \"/" + code + "\""};
    sentrelle::tests::UnboundDoH resolveur(o);
    try {
        resolveur.demarrer();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resolveur_demo : %s\n", e.what());
        return 1;
    }
    uint16_t portDNS = sentrelle::tests::portLibre();
    {
        std::ofstream env(dossier + "/resolveur.env.tmp");
        env << "SENTRELLE_DOH=" << resolveur.base() << "\n"
            << "RESOLVEUR_CA=" << resolveur.fichierCA() << "\n"
            << "PORT_DNS_LIBRE=" << portDNS << "\n";
    }
    std::rename((dossier + "/resolveur.env.tmp").c_str(), (dossier + "/resolveur.env").c_str());
    int signal = 0;
    sigwait(&signaux, &signal);
    resolveur.arreter();
    return 0;
}
