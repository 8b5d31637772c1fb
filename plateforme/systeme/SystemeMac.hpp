#pragma once
// The macOS facilities the daemon reads without running a tool: the system-configuration dynamic
// store (global DNS, proxies, console user, computer name), IOKit (input idle time, power
// assertions) and the host's facts (volume capacity, system version, sysctl values, memory).
//
// On this platform the dynamic store, IOKit, the version and the sysctl values come from the
// simulated macOS (SimulationMac.hpp): the one behind the command runner when it is a simulation,
// otherwise the process's shared simulation. Volume capacity and memory are this machine's own
// unless the simulation fixes them.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sentrelle::plateforme {

// A connection to the dynamic store.
class StoreDynamique {
public:
    virtual ~StoreDynamique() = default;
    // The value stored under a key ("State:/Network/Global/DNS" is a dictionary whose
    // "ServerAddresses" lists the resolvers in use), or nothing when the key holds no value.
    virtual std::optional<nlohmann::ordered_json> valeur(const std::string& cle) = 0;
    // The system proxy settings ("HTTPEnable", "HTTPSEnable", "SOCKSEnable", "ProxyAutoConfigEnable",
    // "ProxyAutoDiscoveryEnable" ... as numbers), or nothing when they cannot be read.
    virtual std::optional<nlohmann::ordered_json> reglagesProxy() = 0;
};

// The user logged in at the console as the store reports it (at the login window the name is
// "loginwindow" and the uid 0).
struct ConsoleMac {
    std::string nom;
    uint32_t uid = 0;
};

struct CapaciteVolume {
    uint64_t totalOctets = 0;
    uint64_t disponiblesOctets = 0;
};

struct VersionSysteme {
    int majeure = 0, mineure = 0, correctif = 0;
};

// Page counts of the virtual-memory statistics.
struct StatistiquesMemoire {
    uint64_t pagesActives = 0;
    uint64_t pagesCablees = 0;
    uint64_t pagesCompresseur = 0;
    uint64_t taillePage = 4096;
};

class SystemeMac {
public:
    virtual ~SystemeMac() = default;
    // Opens a dynamic-store connection under a client name; nullptr when it cannot be opened.
    virtual std::shared_ptr<StoreDynamique> ouvrirStore(const std::string& nomClient) = 0;
    // The console user, or nothing when no user record is there.
    virtual std::optional<ConsoleMac> utilisateurConsole() = 0;
    // The computer name set in the sharing settings, and the host's localized name.
    virtual std::optional<std::string> nomOrdinateur() = 0;
    virtual std::optional<std::string> nomLocaliseHote() = 0;
    // A property of the first "IOHIDSystem" registry service ("HIDIdleTime": nanoseconds), or nothing
    // when the service or the property is missing.
    virtual std::optional<nlohmann::ordered_json> proprieteHID(const std::string& nom) = 0;
    // The power-assertion status dictionary (counts by assertion type, for instance
    // "PreventUserIdleDisplaySleep"), or nothing when it cannot be read.
    virtual std::optional<nlohmann::ordered_json> etatAssertions() = 0;
    // Capacity of the volume holding a path, or nothing when the query fails.
    virtual std::optional<CapaciteVolume> capaciteVolume(const std::string& chemin) = 0;
    virtual VersionSysteme versionSysteme() = 0;
    // The raw bytes of a sysctl value (as the kernel hands them, NUL included), or nothing when the
    // name is unknown.
    virtual std::optional<std::string> sysctl(const std::string& nom) = 0;
    virtual std::optional<StatistiquesMemoire> statistiquesMemoire() = 0;
    // Physical memory in bytes.
    virtual uint64_t memoirePhysique() = 0;
};

// The process's system: the one a test installed, otherwise the simulated macOS described above.
std::shared_ptr<SystemeMac> systemeMac();
// Tests: installs a system; nullptr goes back to the default.
void definirSystemeMac(std::shared_ptr<SystemeMac> s);

}  // namespace sentrelle::plateforme
