#pragma once
// The network lock: every enabled network service resolves through the local DNS proxy (127.0.0.1 and
// ::1), no system proxy is on, and a packet-filter anchor lets DNS reach only the loopback, blocks
// DNS-over-TLS, well-known DNS-over-HTTPS resolvers and the usual VPN ports, while letting root reach
// the family fallback resolver. Works through networksetup, pfctl, dscacheutil and killall, and reads
// the dynamic store.
//
// No lock inside: the daemon calls it from its system queue only, the one-shot commands from their
// main thread. Every operation blocks while the tools run.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/systeme/SystemeMac.hpp"

namespace sentrelle {

namespace pare_feu {
inline constexpr std::string_view ancre = "com.apple/250.Sentrelle";
// System path of the rules file (resolve with cheminSysteme).
inline constexpr std::string_view fichierRegles = "/Library/Application Support/Sentrelle/pf.rules";
inline constexpr std::string_view table = "sntr_doh";
}  // namespace pare_feu

// Public DNS resolvers whose DNS-over-HTTPS and DNS-over-TLS are blocked: 19 IPv4 addresses, 2 IPv4
// networks, 8 IPv6 addresses. The family fallback's IPv4 addresses are among them (only root may reach
// those, ahead of the block); the filtering resolver's are not.
extern const std::array<std::string_view, 29> adressesResolveursPublics;
// The family fallback resolver: two IPv4 then two IPv6 addresses.
extern const std::array<std::string_view, 4> adressesSecoursPareFeu;

class VerrouReseau {
public:
    std::string networksetup = "/usr/sbin/networksetup";
    std::string pfctl = "/sbin/pfctl";
    // Absent when the dynamic store could not be opened: conformity then always fails.
    std::shared_ptr<plateforme::StoreDynamique> store;

    // The store opened under the name "com.sentrelle.daemon".
    VerrouReseau();
    VerrouReseau(std::string networksetup, std::string pfctl, std::shared_ptr<plateforme::StoreDynamique> store);

    // The global DNS servers are all loopback (an empty list passes) and no system proxy is on.
    bool conforme() const;
    // Pins every enabled service's DNS to 127.0.0.1 then ::1 and switches its proxies off; returns
    // "dns:SERVICE" and "proxy:SERVICE" for each repair, in order. Flushes the DNS caches after a repair.
    std::vector<std::string> forcer() const;
    // Main ruleset, anchor and enabled state; returns "pf:jeu_apple", "pf:regles", "pf:active" for
    // what it had to restore.
    std::vector<std::string> appliquerPareFeu() const;
    // Each enabled service's manual DNS servers (an empty list for automatic DNS).
    std::map<std::string, std::vector<std::string>> sauvegarderDNS() const;
    // Gives every enabled service its saved servers back, "Empty" (automatic) when none were saved.
    void restaurerDNS(const std::map<std::string, std::vector<std::string>>& sauvegarde) const;
    // Flushes the anchor and deletes the rules file.
    void supprimerPareFeu() const;

    std::vector<std::string> servicesReseau() const;
    std::vector<std::string> serveursDNS(const std::string& service) const;

    static std::string reglesPareFeu(bool secoursParUtilisateur);
    static bool reglesAJour(std::string_view texteFichier, const std::vector<std::string>& candidats);
};

}  // namespace sentrelle
