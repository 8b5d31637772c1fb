#pragma once
// A stand-in for the account server: HTTPS on 127.0.0.1 (a CA and a server certificate made at start),
// the six endpoints the daemon calls and the application's site requests, with replies a test can program,
// and a record of every request.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/Json.hpp"

namespace sentrelle::tests {

struct ReponseProgrammee {
    int statut = 200;
    std::string corps;
    std::string typeContenu = "application/json";
    double delaiSecondes = 0;  // wait this long before answering (or until the server stops)
};

struct RequeteRecue {
    std::string methode;
    std::string chemin;                               // without the query
    std::string requeteBrute;                         // the query text as it arrived (after "?")
    std::multimap<std::string, std::string> parametres;  // decoded query items
    std::map<std::string, std::string> entetes;       // names in lower case
    std::string corps;
};

class ServeurCompte {
public:
    // tls false: plain http on 127.0.0.1 (to check what the client accepts).
    explicit ServeurCompte(bool tls = true);
    ~ServeurCompte();
    ServeurCompte(const ServeurCompte&) = delete;
    ServeurCompte& operator=(const ServeurCompte&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:PORT" (no trailing slash).
    std::string base() const;
    // PEM file of the CA that signed the server certificate (empty without TLS).
    const std::string& fichierCA() const { return fichierCA_; }
    const std::string& dossier() const { return dossier_; }

    // The reply for one path (exact, without query), replacing the default.
    void programmer(const std::string& chemin, ReponseProgrammee reponse);
    // A reply computed per request; wins over programmed replies when it returns one.
    void programmer(std::function<std::optional<ReponseProgrammee>(const RequeteRecue&)> f);
    void retablir();  // back to the default replies

    std::vector<RequeteRecue> recues() const;
    std::vector<RequeteRecue> recues(const std::string& chemin) const;
    void effacerRecues();

    // Default replies. validate-client accepts any code with this token, PIN and name.
    static constexpr const char* jetonParDefaut = "jeton-de-test";
    static constexpr const char* pinParDefaut = "4321";

private:
    ReponseProgrammee repondre(const RequeteRecue& requete);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string dossier_;
    std::string fichierCA_;
    int port_ = 0;
    bool tls_ = true;
    std::thread fil_;
    mutable std::mutex verrou_;
    std::map<std::string, ReponseProgrammee> programmees_;
    std::function<std::optional<ReponseProgrammee>(const RequeteRecue&)> calcul_;
    std::vector<RequeteRecue> recues_;
    std::vector<Json> demandesSite_;  // the site requests received, newest first
};

}  // namespace sentrelle::tests
