#pragma once
// The computer's only DNS server: listens on port 53 of 127.0.0.1 and ::1 (UDP and TCP), answers a few names
// itself and forwards every other query over DNS-over-HTTPS to the account's filtering resolver, switching
// to the family-filter resolver when that one has failed for long enough, until a probe finds it again.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plateforme/reseau/ClientDoH.hpp"
#include "plateforme/reseau/ServeurDNS.hpp"
#include "protection/MessagesDNS.hpp"

namespace sentrelle {

// A listener of the proxy that could not be opened. domaine() is "ProxyDNS"; code() the error number.
class ErreurProxyDNS : public std::runtime_error {
public:
    ErreurProxyDNS(int code, const std::string& description) : std::runtime_error(description), code_(code) {}
    static constexpr const char* domaine() { return "ProxyDNS"; }
    int code() const { return code_; }
private:
    int code_;
};

class ProxyDNS {
public:
    // What the daemon takes from its settings; tests and the benchmark change it.
    struct Options {
        Options();
        uint16_t port;                          // settings' portDNS (53)
        std::string urlSecours;                 // settings' urlSecours (the family resolver)
        std::vector<std::string> amorceSecoursV4;  // the family resolver's addresses
        std::vector<std::string> amorceSecoursV6;
        plateforme::LimitesServeurDNS limites;
        // Null: a ClientDoH with the settings' CA bundle.
        std::shared_ptr<plateforme::TransportDoH> transport;
    };

    static constexpr int seuilEchecs = 10;
    static constexpr double dureeAvantSecours = 180;

    ProxyDNS(std::string resolveur, const std::vector<std::string>& amorceV4,
             const std::vector<std::string>& amorceV6);
    ProxyDNS(std::string resolveur, const std::vector<std::string>& amorceV4,
             const std::vector<std::string>& amorceV6, Options options);
    // Closes the listeners and stops the DoH client (in-flight queries get no answer).
    ~ProxyDNS();
    ProxyDNS(const ProxyDNS&) = delete;
    ProxyDNS& operator=(const ProxyDNS&) = delete;

    // The primary resolver's DoH URL; never changes.
    const std::string& resolveur() const { return resolveur_; }

    void definirAmorce(const std::vector<std::string>& textesV4, const std::vector<std::string>& textesV6);

    // Listeners on the settings' port; throw ErreurProxyDNS. The owner opens UDP IPv4, UDP IPv6, TCP IPv4,
    // TCP IPv6 in that order and stops at the first failure.
    void ecouterUDP(plateforme::FamilleIP famille);
    void ecouterTCP(plateforme::FamilleIP famille);
    // Closes every listener and joins their thread (tests). Never call it from a callback of the proxy.
    void arreter();

    // The whole resolution of one query. `fin` gets the answer (empty only for a query under 12 bytes); it
    // runs at once for the answers the proxy gives itself, else later on the DoH client's thread.
    void resoudre(std::string requete, std::function<void(std::string)> fin);
    // One DoH request: to the primary when `url` is absent (only those count toward the fallback).
    // `fin` gets the answer with the query's own id, or nothing.
    void requeteDoH(std::string requete, std::optional<std::string> url,
                    std::function<void(std::optional<std::string>)> fin);
    // The probe: while in fallback, asks the primary; an answer ends the fallback.
    void sonder(std::function<void()> fin = {});
    // Refreshes the bootstrap table through the primary (A, then AAAA).
    void rafraichirAmorce(std::function<void()> fin = {});
    // One bootstrap query for the primary host name; `fin` gets the answers' data (empty on failure).
    void requeteAmorce(uint16_t type, std::function<void(std::vector<std::string>)> fin);

    // Called with true when the fallback starts and false when it ends, outside the lock, from the task that
    // saw the change; the owner hops to its own queue.
    void definirSurSecours(std::function<void(bool)> surSecours);
    bool enSecours() const;
    std::optional<double> derniereReussite() const;
    std::map<uint16_t, std::vector<std::string>> amorce() const;

    // The built-in names and addresses.
    const std::string& hotePrimaire() const { return hotePrimaire_; }
    const std::string& hoteFamille() const { return hoteFamille_; }
    const std::string& urlSecoursFamille() const { return urlSecours_; }
    static const std::vector<std::string>& nomsRefuses();
    static const std::string& nomSonde();
    static const std::vector<std::string>& amorceDefautV4();
    static const std::vector<std::string>& amorceDefautV6();

    // The port the listeners are bound to (the settings' port, or the one picked for port 0).
    uint16_t port() const { return port_; }
    plateforme::ServeurDNS& serveur() { return *serveur_; }

private:
    void envoyerDoH(std::string corps, bool primaire, const std::string& cible,
                    std::function<void(std::optional<std::string>)> fin);
    void noterEchecPrimaire();
    std::vector<std::string> adressesPrimaire() const;

    const std::string resolveur_;
    mutable std::mutex verrou;
    std::map<uint16_t, std::vector<std::string>> amorce_;
    bool enSecours_ = false;
    std::optional<double> echecsDepuis_;
    int echecsSerie_ = 0;
    std::function<void(bool)> surSecours_;
    std::optional<double> derniereReussite_;
    // Bootstrap addresses as texts, for the DoH client (under verrou).
    std::shared_ptr<const std::vector<std::string>> adressesPrimaire_;

    std::string hotePrimaire_;
    std::string hoteFamille_;
    std::string urlSecours_;
    std::map<uint16_t, std::vector<std::string>> amorceSecours_;
    std::vector<std::string> adressesSecours_;
    uint16_t port_;
    std::shared_ptr<plateforme::TransportDoH> session_;
    std::unique_ptr<plateforme::ServeurDNS> serveur_;
};

// The lower-case host of an http(s) URL (brackets of an IPv6 literal removed); empty when there is none.
std::string hoteDeURL(std::string_view url);

}  // namespace sentrelle
