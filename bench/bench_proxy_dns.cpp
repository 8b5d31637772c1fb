// The DNS proxy on its own, for bench/dns: listens on 127.0.0.1 and ::1 at the given port and forwards to
// the given DoH URL, until SIGINT or SIGTERM.
//
//   bench_proxy_dns --port 5300 --doh https://127.0.0.1:8443/dns-query --ca ca.pem [--fils N]
//   bench_proxy_dns --port-libre     (prints a port free for UDP and TCP on 127.0.0.1 and ::1)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "plateforme/reseau/ClientDoH.hpp"
#include "protection/ProxyDNS.hpp"

using namespace sentrelle;

namespace {

// A port that UDP and TCP sockets on both loopback addresses can take right now.
int portLibre() {
    for (int essai = 0; essai < 100; ++essai) {
        int port = 0;
        plateforme::ServeurDNS sonde([](std::string, plateforme::RetourDNS) {});
        try {
            port = sonde.ecouterTCP(plateforme::FamilleIP::IPv4, 0);
            sonde.ecouterUDP(plateforme::FamilleIP::IPv4, static_cast<uint16_t>(port));
            sonde.ecouterTCP(plateforme::FamilleIP::IPv6, static_cast<uint16_t>(port));
            sonde.ecouterUDP(plateforme::FamilleIP::IPv6, static_cast<uint16_t>(port));
            return port;
        } catch (const plateforme::ErreurEcoute&) {
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--port-libre") {
        const int port = portLibre();
        if (port == 0) return 1;
        std::printf("%d\n", port);
        return 0;
    }
    std::string doh, ca;
    int port = 0;
    int fils = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port") port = std::atoi(argv[i + 1]);
        else if (option == "--doh") doh = argv[i + 1];
        else if (option == "--ca") ca = argv[i + 1];
        else if (option == "--fils") fils = std::atoi(argv[i + 1]);
    }
    if (doh.empty() || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage : %s --port PORT --doh URL [--ca FICHIER] [--fils N]\n", argv[0]);
        return 2;
    }

    sigset_t signaux;
    sigemptyset(&signaux);
    sigaddset(&signaux, SIGINT);
    sigaddset(&signaux, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signaux, nullptr);  // before any thread starts

    plateforme::OptionsClientDoH optionsClient;
    optionsClient.fichierCA = ca;
    if (fils > 0) optionsClient.fils = static_cast<size_t>(fils);
    auto client = std::make_shared<plateforme::ClientDoH>(optionsClient);
    ProxyDNS::Options options;
    options.port = static_cast<uint16_t>(port);
    options.urlSecours = doh;
    options.transport = client;
    auto proxy = std::make_unique<ProxyDNS>(doh, std::vector<std::string>{"127.0.0.1"},
                                            std::vector<std::string>{"::1"}, options);
    try {
        proxy->ecouterUDP(plateforme::FamilleIP::IPv4);
        proxy->ecouterUDP(plateforme::FamilleIP::IPv6);
        proxy->ecouterTCP(plateforme::FamilleIP::IPv4);
        proxy->ecouterTCP(plateforme::FamilleIP::IPv6);
    } catch (const ErreurProxyDNS& e) {
        std::fprintf(stderr, "DNS : démarrage impossible (%s)\n", e.what());
        return 1;
    }
    std::printf("pret %u\n", static_cast<unsigned>(proxy->port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&signaux, &signal);
    std::fprintf(stderr, "datagrammes rejetés : %llu, connexions HTTP au plus : %ld, en secours : %s\n",
                 static_cast<unsigned long long>(proxy->serveur().datagrammesRejetes()), client->connexionsMax(),
                 proxy->enSecours() ? "oui" : "non");
    proxy.reset();
    return 0;
}
