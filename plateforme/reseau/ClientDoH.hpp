#pragma once
// DNS-over-HTTPS client (RFC 8484, POST "application/dns-message"): libcurl's multi interface on a small
// number of event threads, HTTP/2 with connection reuse and multiplexing. TLS verification is always on; proxies from the
// environment are never used; only https is spoken.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

struct RequeteDoH {
    std::string url;
    std::string corps;
    // Where to connect for the URL's host (address texts, IPv4 or IPv6), so that the resolver's own name is
    // never resolved through the system (which would loop back into the local proxy). Empty: the URL's host
    // is an address, or the system resolves it.
    std::vector<std::string> adresses;
};

struct ResultatDoH {
    bool reponseHTTP = false;  // false: transport failure (connection, TLS, time-out, oversized body)
    long statut = 0;
    std::string corps;
    std::string erreur;        // what failed, for logs and tests; never holds the URL
};

// Transport behind the DNS proxy; the real one is ClientDoH, tests put a scripted one in its place.
class TransportDoH {
public:
    virtual ~TransportDoH() = default;
    // Sends one request. `fin` runs exactly once, later, on a thread of the transport (never inside
    // envoyer), unless the transport is stopped first: then it is dropped without running.
    virtual void envoyer(RequeteDoH requete, std::function<void(ResultatDoH)> fin) = 0;
    virtual void arreter() = 0;
};

struct OptionsClientDoH {
    // Connections to one host, for the whole client.
    long connexionsParHote = 4;
    // Event threads, each with its own multi handle and its share of the connections. libcurl spends tens of
    // microseconds of CPU on each multiplexed request, so one thread caps the proxy well below what the
    // resolver serves. 0: half the cores, at least one and at most the connection cap.
    size_t fils = 0;
    // An answer whose first byte has not come this long after the request was handed over fails.
    double delaiSansReponse = 5;
    // Limit on the whole request.
    double delaiTotal = 60;
    double delaiConnexion = 5;
    // A longer body fails the request (a DNS message is at most 65535 bytes).
    size_t tailleMaxReponse = 65535;
    // CA bundle; empty: the settings' fichierCA, else the system's store.
    std::string fichierCA;
};

class ClientDoH : public TransportDoH {
public:
    explicit ClientDoH(OptionsClientDoH options = {});
    ~ClientDoH() override;  // arreter()
    ClientDoH(const ClientDoH&) = delete;
    ClientDoH& operator=(const ClientDoH&) = delete;

    // Thread-safe.
    void envoyer(RequeteDoH requete, std::function<void(ResultatDoH)> fin) override;
    // Aborts what is in flight (those `fin` are dropped) and joins the thread. Idempotent; never call it from
    // a `fin`.
    void arreter() override;

    // Figures for tests and benchmarks: requests handed over and not finished; connections open now, and
    // the most that were ever open at once.
    size_t enCours() const;
    long connexionsOuvertes() const;
    long connexionsMax() const;

private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

}  // namespace sentrelle::plateforme
