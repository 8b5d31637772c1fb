#pragma once
// Debian's unbound as a DNS-over-HTTPS resolver on loopback, for the DNS proxy's tests and benchmark: its own
// configuration in a temporary folder, a certificate made for the test, local data only (it never asks any
// other server), run in the foreground and stopped by the fixture. Plus the small DNS clients the tests use.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrelle::tests {

class UnboundDoH {
public:
    struct Options {
        // unbound local-data records, e.g. "exemple.test. 300 IN A 192.0.2.1" (TXT data in double quotes).
        std::vector<std::string> donneesLocales;
        int fils = 1;
        int fluxParConnexion = 100;
        // Extra "server:" lines.
        std::vector<std::string> lignes;
    };

    explicit UnboundDoH(Options options);
    ~UnboundDoH();  // stops it and removes its folder
    UnboundDoH(const UnboundDoH&) = delete;
    UnboundDoH& operator=(const UnboundDoH&) = delete;

    // Starts it and waits until both ports answer; the first start picks the ports, later ones reuse them.
    // Throws std::runtime_error with unbound's log when it does not come up.
    void demarrer();
    // SIGTERM, then waits for the exit.
    void arreter();
    bool enMarche() const { return pid_ > 0; }

    uint16_t portDoH() const { return portDoH_; }
    uint16_t portDNS() const { return portDNS_; }   // plain DNS (UDP and TCP) for direct comparison
    std::string url() const;                        // https://127.0.0.1:PORT/dns-query
    std::string base() const;                       // https://127.0.0.1:PORT/ (a customer code "dns-query" completes it)
    const std::string& fichierCA() const { return fichierCA_; }
    const std::string& dossier() const { return dossier_; }
    std::string journal() const;

private:
    Options options_;
    std::string dossier_;
    std::string fichierCA_, certificat_, cle_;
    uint16_t portDoH_ = 0, portDNS_ = 0;
    pid_t pid_ = -1;
    void ecrireConfiguration() const;
};

// A port that is free for UDP and TCP on 127.0.0.1 and ::1 right now.
uint16_t portLibre();

// True when a program is on the PATH.
bool programmeDisponible(const std::string& nom);

// One UDP exchange: sends the bytes from a fresh socket and waits for one datagram (nothing on time-out).
std::optional<std::string> echangeUDP(const std::string& adresse, uint16_t port, const std::string& octets,
                                      double delaiSecondes = 3);

// A TCP connection to the proxy, with raw sends and framed or raw reads under a time limit.
class ConnexionTCP {
public:
    ConnexionTCP(const std::string& adresse, uint16_t port);
    ~ConnexionTCP();
    ConnexionTCP(const ConnexionTCP&) = delete;
    ConnexionTCP& operator=(const ConnexionTCP&) = delete;
    bool ouverte() const { return fd_ >= 0; }
    bool envoyer(const std::string& octets);
    // Sends one message with its 2-byte length.
    bool envoyerMessage(const std::string& message);
    // One length-prefixed message; nothing on time-out or when the server closed.
    std::optional<std::string> recevoirMessage(double delaiSecondes = 3);
    // True when the server closes the connection within the delay (without sending anything first).
    bool fermeeParLeServeur(double delaiSecondes);
    int descripteur() const { return fd_; }
private:
    int fd_ = -1;
    std::string tampon_;
    bool lire(double delaiSecondes);
};

// Runs a command line through the shell and returns its standard output (status in *statut when given).
std::string sortieCommande(const std::string& commande, int* statut = nullptr);

}  // namespace sentrelle::tests
