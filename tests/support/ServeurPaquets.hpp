#pragma once
// A loopback HTTPS stand-in for the update server: it serves packages (with scripted replies: status,
// redirects, chunked bodies, announced lengths, stalls) and records the progress reports posted to
// /device/update-status. Its certificate and the authority that signs it are made when the server
// starts; give fichierCA() to the settings so the client trusts it. A plain-HTTP twin on another
// loopback port serves the same routes (to prove a redirect to http is never followed).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/Json.hpp"

namespace sentrelle::tests {

class ServeurPaquets {
public:
    struct Reponse {
        int statut = 200;
        std::string corps;
        // Sent in chunks without a Content-Length.
        bool fragmente = false;
        // Content-Length announced instead of the body's own (the body sent is `corps`, possibly shorter).
        std::optional<uint64_t> longueurAnnoncee;
        // A Location header (with statut 30x).
        std::string redirection;
        // Chunked bodies: pieces of this size with a pause between them; a stall after `arretApres` bytes
        // (the connection then stays silent until the server stops).
        size_t morceau = 65536;
        double pause = 0;
        std::optional<uint64_t> arretApres;
    };

    ServeurPaquets();
    ~ServeurPaquets();
    ServeurPaquets(const ServeurPaquets&) = delete;
    ServeurPaquets& operator=(const ServeurPaquets&) = delete;

    std::string base() const;      // "https://127.0.0.1:PORT"
    std::string baseHTTP() const;  // "http://127.0.0.1:PORT" (the plain twin)
    const std::string& fichierCA() const { return autorite_; }

    void publier(const std::string& chemin, Reponse reponse);
    // Makes POST /device/update-status answer this status (200 with {"success":true} by default).
    void statutRapports(int statut);

    // Bodies of the progress reports received so far, in arrival order.
    std::vector<Json> rapports() const;
    // Waits until at least n reports have arrived; false after the delay.
    bool attendreRapports(size_t n, double delaiSecondes = 10) const;
    // Requests received for a path (both servers).
    size_t requetes(const std::string& chemin) const;
    size_t requetesHTTP(const std::string& chemin) const;

private:
    struct Etat;
    std::shared_ptr<Etat> etat_;
    std::string dossier_;
    std::string autorite_;
};

}  // namespace sentrelle::tests
