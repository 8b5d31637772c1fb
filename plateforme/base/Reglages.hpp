#pragma once
// Settings fixed at start-up: where the system's paths live, which ports and which servers the daemon uses.
// In production every value is the constant the product ships with. Tests and the demo move them through
// the daemon's own launch environment (root's) or by calling definirReglages before anything else runs.
#include <cstdint>
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

struct Reglages {
    // Every system path ("/Library/...", "/var/run/...") is resolved under this prefix.
    std::string racine = "/";
    // Port of the four DNS listeners on 127.0.0.1 and ::1.
    uint16_t portDNS = 53;
    // Built-in account-server base (https, host only).
    std::string baseAPI = "https://api.sentrelle.fr";
    // The filtering resolver's DNS-over-HTTPS base: an https URL ending in "/", the customer code follows.
    std::string baseDoH = "https://dns.controld.com/";
    // The family fallback resolver's DNS-over-HTTPS address.
    std::string urlSecours = "https://family.cloudflare-dns.com/dns-query";
    // CA bundle for TLS verification; empty means the system's store.
    std::string fichierCA;
    // Developer team identifier that an update package must be signed with.
    std::string equipeDeveloppeur = "S3NTR3LL3F";
    // Command runner: "reel" runs the tools, "simule" answers them from the simulated macOS.
    std::string executeur = "reel";
    // Folder of the simulated macOS's state (empty: under the root prefix, "private/var/db/sentrelle-simulation").
    std::string dossierSimulation;

    // A system path resolved under the root prefix: chemin("/Library/Logs") with racine "/tmp/r" is "/tmp/r/Library/Logs".
    std::string chemin(std::string_view cheminSysteme) const;
};

// The process's settings. Built once from the environment at first use (SENTRELLE_RACINE, SENTRELLE_PORT_DNS,
// SENTRELLE_API, SENTRELLE_DOH, SENTRELLE_SECOURS, SENTRELLE_CA, SENTRELLE_EQUIPE, SENTRELLE_EXECUTEUR,
// SENTRELLE_SIMULATION) unless a test set them before.
const Reglages& reglages();
void definirReglages(const Reglages& r);
// Settings read from an environment lookup (exposed for tests).
Reglages reglagesDepuisEnvironnement(const char* (*lire)(const char*));

// Shorthand for reglages().chemin(p).
std::string cheminSysteme(std::string_view p);

}  // namespace sentrelle::plateforme
