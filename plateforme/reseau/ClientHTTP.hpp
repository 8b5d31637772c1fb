#pragma once
// HTTPS requests (libcurl). TLS verification is always on; proxies from the environment are never used;
// only https is spoken (plain http to a loopback address only once a test harness allowed it); redirects
// only to https.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sentrelle::plateforme {

// A transport failure (resolution, connection, TLS, time-out, refused scheme, oversized reply).
// what() is a French description that never holds the request's URL.
class ErreurTransport : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RequeteHTTP {
    std::string methode = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> entetes;  // "Nom", "valeur"
    std::optional<std::string> corps;
    double delaiSecondes = 60;             // whole request
    size_t tailleMaxReponse = 4u << 20;    // a longer body fails the request
};

struct ReponseHTTP {
    long statut = 0;
    std::string corps;
};

// One request; blocks the calling thread. Throws ErreurTransport.
ReponseHTTP envoyerRequete(const RequeteHTTP& requete);

struct Telechargement {
    std::string url;
    int descripteur = -1;              // the bytes are written there as they arrive
    uint64_t tailleMax = 0;            // more bytes than this fail the download at once (0: no cap)
    double delaiInactiviteSecondes = 60;  // no byte for this long fails the download
    // Called with each piece before it is written (for a running hash).
    std::function<void(const char*, size_t)> surOctets;
};

// Downloads to the descriptor; returns the HTTP status and the number of bytes written. Throws
// ErreurTransport.
std::pair<long, uint64_t> telecharger(const Telechargement& t);

// True for an https URL; also for an http URL whose host is a loopback address (127.0.0.0/8, ::1,
// localhost) while permettreHttpLocalPourTests(true) is in force.
bool urlAcceptable(const std::string& url);

// Test harnesses only: accept plain http to a loopback address as well (tests' local servers). Off in
// every program, and nothing else turns it on: no setting, no environment variable, no address. Anyone on
// the machine can listen on a loopback port, so plain http there is as good as a stranger's server.
void permettreHttpLocalPourTests(bool permis);

// Percent-encoding of a query component (everything but unreserved characters).
std::string encoderComposant(const std::string& texte);

}  // namespace sentrelle::plateforme
