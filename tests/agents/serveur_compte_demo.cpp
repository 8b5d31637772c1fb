// The account-server stand-in as a program, for the demo.
//
//   serveur_compte_demo --dossier DIR
//
// Prints "url=..." and "ca=..." and writes them to DIR/serveur.env (SENTRELLE_API=..., SENTRELLE_CA=...).
// A request to /a/b is answered with the content of DIR/reponses/a-b.json when that file exists (status
// from DIR/reponses/a-b.statut, 200 when absent), otherwise with the stand-in's default reply; the files
// are read at each request, so a script changes a reply by writing the file. Every request is appended to
// DIR/requetes.log as "METHOD /path". Serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "support/ServeurCompte.hpp"

namespace {

std::optional<std::string> lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dossier;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--dossier") dossier = argv[i + 1];
    if (dossier.empty()) {
        std::fprintf(stderr, "usage : serveur_compte_demo --dossier DOSSIER\n");
        return 2;
    }
    sigset_t signaux;
    sigemptyset(&signaux);
    sigaddset(&signaux, SIGINT);
    sigaddset(&signaux, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signaux, nullptr);

    sentrelle::tests::ServeurCompte serveur;
    std::mutex verrouJournal;
    serveur.programmer([&](const sentrelle::tests::RequeteRecue& r) -> std::optional<sentrelle::tests::ReponseProgrammee> {
        {
            std::lock_guard<std::mutex> l(verrouJournal);
            std::ofstream(dossier + "/requetes.log", std::ios::app) << r.methode << " " << r.chemin << "\n";
        }
        std::string nom = r.chemin;
        while (!nom.empty() && nom.front() == '/') nom.erase(0, 1);
        for (char& c : nom)
            if (c == '/') c = '-';
        if (nom.empty() || nom.find("..") != std::string::npos) return std::nullopt;
        auto corps = lire(dossier + "/reponses/" + nom + ".json");
        if (!corps) return std::nullopt;
        sentrelle::tests::ReponseProgrammee rep;
        rep.corps = *corps;
        if (auto statut = lire(dossier + "/reponses/" + nom + ".statut")) rep.statut = std::atoi(statut->c_str());
        return rep;
    });
    {
        std::ofstream env(dossier + "/serveur.env");
        env << "SENTRELLE_API=" << serveur.base() << "\nSENTRELLE_CA=" << serveur.fichierCA() << "\n";
    }
    std::printf("url=%s\nca=%s\n", serveur.base().c_str(), serveur.fichierCA().c_str());
    std::fflush(stdout);
    int recu = 0;
    sigwait(&signaux, &recu);
    return 0;
}
