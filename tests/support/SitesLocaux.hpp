#pragma once
// Local stand-in web sites for the browser's tests, benchmark and demo: one HTTPS and one HTTP server on
// 127.0.0.1 that answer for any host name, reached through a loopback proxy (CONNECT for https, absolute
// requests for http) that sends every connection to them whatever host it names. A web context pointed at the
// proxy, trusting certificatPEM() for the served hosts, sees real host names with no network.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/web/VueWebEssai.hpp"

namespace sentrelle::tests {

struct PageLocale {
    int statut = 200;
    std::string typeContenu = "text/html; charset=utf-8";
    std::string corps;
    std::map<std::string, std::string> entetes;
    double delaiSecondes = 0;  // wait this long before answering (or until the sites stop)
};

// An HTML page with a status of 200.
inline PageLocale pageHTML(std::string corps) {
    PageLocale p;
    p.corps = std::move(corps);
    return p;
}

struct RequeteSite {
    bool https = true;
    std::string hote;     // lower-case, without port
    std::string chemin;   // without the query
    std::string requete;  // the query text as it arrived
    std::string referent;
    std::string methode = "GET";  // "GET" or "POST"
    std::string corps;            // what a POST sent
    std::string cookies;          // the Cookie header as it arrived
};

class SitesLocaux {
public:
    SitesLocaux();
    ~SitesLocaux();
    SitesLocaux(const SitesLocaux&) = delete;
    SitesLocaux& operator=(const SitesLocaux&) = delete;

    // The page for one host and path (exact, without the query), over http and https.
    void servir(const std::string& hote, const std::string& chemin, PageLocale page);
    // Computed pages; consulted before the fixed ones.
    void servir(std::function<std::optional<PageLocale>(const RequeteSite&)> f);

    std::vector<RequeteSite> recues() const;
    bool aRecu(const std::string& hote, const std::string& chemin) const;
    void effacerRecues();

    // "http://127.0.0.1:PORT"
    std::string proxy() const;
    // The servers' certificate (PEM text), valid for no particular host name: the test context trusts it for
    // the hosts it serves.
    const std::string& certificatPEM() const { return certificatPEM_; }
    // A test web context that reaches these sites and trusts their certificate for `hotes`; its compiled
    // content-rule lists go to `dossierRegles` ("<dossier()>/regles" when empty).
    plateforme::OptionsContexteWebEssai optionsContexte(std::vector<std::string> hotes,
                                                        std::string dossierRegles = "") const {
        plateforme::OptionsContexteWebEssai o;
        o.dossierRegles = dossierRegles.empty() ? dossier() + "/regles" : std::move(dossierRegles);
        o.proxy = proxy();
        o.certificatPEM = certificatPEM();
        o.hotes = std::move(hotes);
        return o;
    }
    // Every host served so far (fixed pages).
    std::vector<std::string> hotes() const;
    const std::string& dossier() const { return dossier_; }

    // A small PNG image (a coloured square).
    static std::string imagePNG();

private:
    PageLocale repondre(const RequeteSite& r);
    void boucleProxy();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string dossier_;
    std::string certificatPEM_;
    mutable std::mutex verrou_;
    std::map<std::pair<std::string, std::string>, PageLocale> pages_;
    std::function<std::optional<PageLocale>(const RequeteSite&)> calcul_;
    std::vector<RequeteSite> recues_;
};

}  // namespace sentrelle::tests
