// An application-side client of the daemon's socket. Built for the tests (copied to the installed
// application's path it plays the official application) and for the demo.
//
//   client_agent --socket PATH [--envoyer JSON]... [--attendre TYPE] [--delai SECONDS]
//
// Sends each --envoyer line in order, prints every line received on standard output. Exit status: 0 when a
// message of type --attendre arrived (without --attendre: when the delay ran out or the daemon closed),
// 1 when it did not arrive in time, 2 on a usage error, 3 when the connection failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ClientAgent.hpp"

int main(int argc, char** argv) {
    std::string socket;
    std::vector<std::string> lignes;
    std::string attendu;
    double delai = 10;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "client_agent : valeur manquante après %s\n", a.c_str());
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--socket") socket = v;
        else if (a == "--envoyer") lignes.push_back(v);
        else if (a == "--attendre") attendu = v;
        else if (a == "--delai") delai = std::atof(v.c_str());
        else {
            std::fprintf(stderr, "client_agent : option inconnue %s\n", a.c_str());
            return 2;
        }
    }
    if (socket.empty()) {
        std::fprintf(stderr, "usage : client_agent --socket CHEMIN [--envoyer JSON]... [--attendre TYPE] [--delai S]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    sentrelle::tests::ClientAgent client(socket);
    if (!client.connecte()) {
        std::perror("client_agent : connexion");
        return 3;
    }
    for (const auto& l : lignes)
        if (!client.envoyerBrut(l + "\n")) return 3;
    // Read until the awaited type, the delay or the end of the connection.
    while (auto ligne = client.ligne(delai)) {
        std::printf("%s\n", ligne->c_str());
        if (!attendu.empty())
            if (auto m = sentrelle::MessageService::lire(*ligne); m && m->type == attendu) return 0;
    }
    return attendu.empty() ? 0 : 1;
}
