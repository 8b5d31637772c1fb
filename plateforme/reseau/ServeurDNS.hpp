#pragma once
// The DNS proxy's listeners: UDP and TCP on the loopback addresses, served by one event thread.
//
// Every query that arrives (a datagram, or one length-prefixed message of a TCP connection) is handed to the
// owner's handler together with a way back. The handler runs on the event thread and must not block: it
// starts the resolution and returns; the answer is given later, from any thread, by calling the way back
// once. A way back dropped without being called sends nothing (UDP) or closes the connection (TCP).
//
// Bounds, so that no local client can stall the server or grow its memory:
// - at most `requetesEnVol` datagrams being resolved at once; datagrams beyond that are dropped (the client
//   retries), so a flood never piles up requests that would then time out upstream;
// - at most `connexionsTCP` connections; a new one evicts the connection that has been waiting longest for
//   its next query, or is refused when every connection has a query being resolved;
// - a TCP connection answers its queries one after another and reads nothing more while one is resolved;
//   it must deliver each whole query within `delaiTCP` seconds of the previous answer (or of its accept),
//   and take each answer within `delaiTCP` seconds, or it is closed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

enum class FamilleIP { IPv4, IPv6 };

// A listener that could not be opened: `code` is the error number; `liaison` is true when the socket was
// created but could not be bound (the port is taken, for instance). what() is the system's text for the code.
class ErreurEcoute : public std::runtime_error {
public:
    ErreurEcoute(int code, bool liaison, const std::string& texte)
        : std::runtime_error(texte), code_(code), liaison_(liaison) {}
    int code() const { return code_; }
    bool liaison() const { return liaison_; }
private:
    int code_;
    bool liaison_;
};

struct LimitesServeurDNS {
    size_t requetesEnVol = 2048;
    size_t connexionsTCP = 128;
    double delaiTCP = 10;
    // Datagrams at most this long are read whole; longer ones are dropped.
    size_t tailleDatagramme = 4096;
};

// The way back of one query. Safe from any thread; only the first call sends.
using RetourDNS = std::function<void(std::string_view reponse)>;
// requete: the query's bytes (at least 12 for TCP; UDP hands every datagram of 12 bytes or more).
using GestionnaireDNS = std::function<void(std::string requete, RetourDNS retour)>;

class ServeurDNS {
public:
    ServeurDNS(GestionnaireDNS gestionnaire, LimitesServeurDNS limites = {});
    ~ServeurDNS();  // arreter()
    ServeurDNS(const ServeurDNS&) = delete;
    ServeurDNS& operator=(const ServeurDNS&) = delete;

    // Opens a listener on 127.0.0.1 or ::1 at `port` (0: any free port). Throws ErreurEcoute. Returns the
    // port bound. The event thread starts with the first listener.
    uint16_t ecouterUDP(FamilleIP famille, uint16_t port);
    uint16_t ecouterTCP(FamilleIP famille, uint16_t port);

    // Closes every socket and joins the event thread. Answers given afterwards are dropped. Idempotent.
    // Never call it from the handler or from a way back.
    void arreter();

    // Figures for tests and benchmarks.
    size_t requetesEnCours() const;
    size_t connexionsOuvertes() const;
    uint64_t datagrammesRejetes() const;

private:
    void demarrerFil();
    std::shared_ptr<struct EtatServeurDNS> etat_;
};

// The standard address parser: 4 bytes for an IPv4 text, 16 for an IPv6 text, nothing otherwise.
std::optional<std::string> analyserAdresseIP(std::string_view texte);
// The text of a 4- or 16-byte address; empty for any other length.
std::string texteAdresseIP(std::string_view octets);

}  // namespace sentrelle::plateforme
