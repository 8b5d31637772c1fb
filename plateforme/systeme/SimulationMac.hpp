#pragma once
// A simulated macOS: a small model of what the daemon's tools act on (network services, the packet
// filter, launchd jobs) and of what it reads from the system (dynamic store, console user, idle time,
// machine facts). It answers the exact command lines of /usr/sbin/networksetup, /sbin/pfctl,
// /usr/bin/dscacheutil, /usr/bin/killall and /bin/launchctl with output shaped as the real tools
// print it; nothing here ever runs a real tool or touches this machine's network settings.
//
// Tests use it in memory (definirExecuteur(std::make_shared<SimulationMac>())); the demo's separate
// processes share one persistent simulation through a JSON file (SimulationMac::persistante).
//
// How the derived system state is computed (kept simple):
// - the global DNS state ("State:/Network/Global/DNS") is the servers in use by the first enabled
//   service that has some: its manual servers, else the servers its DHCP lease gave (dnsDHCP); when
//   no enabled service has any, the key holds no value;
// - the system proxy settings are those of the first enabled service (the primary one);
// - "pfctl -s Anchors" lists "com.apple" while the main ruleset is loaded;
// - "pfctl -a ANCHOR -f FILE" reads FILE and keeps, as "pfctl -a ANCHOR -s rules" prints it, one line
//   per expanded rule (lists in braces expanded protocol first, then addresses, then ports;
//   "port 53" shown as "port = 53", "user root" as "user = 0"), and the tables the file defines.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plateforme/systeme/Processus.hpp"
#include "plateforme/systeme/SystemeMac.hpp"

namespace sentrelle::plateforme {

struct ProxyMac {
    bool actif = false;
    std::string serveur;
    int port = 0;
    bool authentifie = false;
};

struct ServiceReseauMac {
    std::string nom;
    bool actif = true;                 // a disabled service is listed with a leading "*"
    std::vector<std::string> dns;      // servers set by hand ("-setdnsservers"); empty = automatic
    std::vector<std::string> dnsDHCP;  // servers from the DHCP lease, used while dns is empty
    ProxyMac web, webSecurise, socks;
    bool proxyAutoActif = false;       // automatic proxy configuration (PAC)
    std::string proxyAutoURL;
    bool decouverteProxy = false;      // proxy auto-discovery
};

struct JobLaunchd {
    std::string chemin;  // the plist path given to bootstrap
    bool enCours = true;
    int lancements = 1;  // bootstrap and each kickstart
};

struct PareFeuMac {
    bool active = false;
    bool jeuPrincipalCharge = true;     // /etc/pf.conf with its com.apple anchors
    bool accepteReglesUtilisateur = true;  // false: a rule with "user" makes the load fail
    std::map<std::string, std::vector<std::string>> ancres;  // anchor -> rules as "-s rules" lists them
    std::map<std::string, std::map<std::string, std::vector<std::string>>> tables;  // anchor -> table -> entries
    uint64_t jeton = 0;  // last token handed out by "-E"
};

struct ModeleMac {
    std::vector<ServiceReseauMac> services;
    bool storeIndisponible = false;  // opening a dynamic-store connection fails
    PareFeuMac pf;
    std::map<std::string, std::map<std::string, JobLaunchd>> launchd;  // domain ("system", "gui/501") -> label -> job
    std::optional<ConsoleMac> console;
    std::optional<double> inactiviteSecondes = 0.0;  // nothing: no IOHIDSystem service
    std::optional<int64_t> assertionsAffichage = 0;  // PreventUserIdleDisplaySleep count; nothing: unreadable
    std::optional<std::string> nomOrdinateur;
    std::optional<std::string> nomLocaliseHote;
    VersionSysteme version{14, 5, 0};
    std::map<std::string, std::string> sysctl;
    std::optional<CapaciteVolume> volume;            // nothing: this machine's "/"
    std::optional<StatistiquesMemoire> memoire;      // nothing: this machine's memory
    std::optional<uint64_t> memoirePhysique;         // nothing: this machine's memory
    uint64_t cachesVides = 0;       // "dscacheutil -flushcache" runs
    uint64_t signauxMDNSResponder = 0;  // "killall -HUP mDNSResponder" runs

    // A computer as it comes: "Wi-Fi" and "USB 10/100/1000 LAN" enabled on automatic DNS, a disabled
    // "Thunderbolt Bridge", pf disabled with its main ruleset loaded, user "eleve" (501) at the console.
    static ModeleMac parDefaut();

    nlohmann::ordered_json versJson() const;
    // Nothing when the text is not a model written by versJson.
    static std::optional<ModeleMac> depuisJson(const nlohmann::ordered_json& j);

    ServiceReseauMac* service(const std::string& nom);
    // The global state as the dynamic store shows it.
    std::optional<nlohmann::ordered_json> dnsGlobal() const;
    nlohmann::ordered_json proxyGlobal() const;
};

// One command line the simulation was asked to run.
struct CommandeSimulee {
    std::string programme;
    std::vector<std::string> arguments;
    bool operator==(const CommandeSimulee&) const = default;
};

class SimulationMac : public ExecuteurCommandes, public std::enable_shared_from_this<SimulationMac> {
public:
    using Outil = std::function<ResultatCommande(const std::vector<std::string>&)>;

    SimulationMac();                          // in memory, ModeleMac::parDefaut()
    explicit SimulationMac(ModeleMac modele);  // in memory
    // A simulation kept in dossier/macos.json (ModeleMac::versJson, indented): read before every
    // operation (so several processes share it) and written after every change, under a lock file
    // beside it. A missing file starts from ModeleMac::parDefaut() and is created at the first change;
    // an unreadable one leaves the state in memory as it was.
    static std::shared_ptr<SimulationMac> persistante(const std::string& dossier);

    ResultatCommande executer(const std::string& programme, const std::vector<std::string>& arguments) override;

    // Registers (or replaces) the answer of a program path; it is called without any lock held.
    void ajouterOutil(std::string cheminProgramme, Outil reponse);
    // Called after each successful "launchctl bootstrap" (domain, label, plist path), without any
    // lock held: a test or another simulated tool can act as the job.
    void surBootstrap(std::function<void(const std::string&, const std::string&, const std::string&)> f);

    // A copy of the state, and changes to it (saved when persistent).
    ModeleMac modele() const;
    void modifier(const std::function<void(ModeleMac&)>& changement);
    void definirModele(ModeleMac modele);

    // Every command line asked, in order (including those that failed or hung).
    std::vector<CommandeSimulee> journal() const;
    void viderJournal();

    // Failure injection by program path.
    // The program cannot be started: (-1, the launch error) without running anything.
    void echecLancement(const std::string& programme, bool actif = true);
    // Every call to the program waits until liberer() (then answers normally) or until the hang
    // delay has passed (then gives the runner's time-out result).
    void bloquer(const std::string& programme);
    void liberer(const std::string& programme);
    void definirDelaiBlocage(double secondes);
    // Calls waiting in a hung program right now.
    int appelsBloques() const;

    // The system facilities (store, console user, IOKit, facts) read from this model. The simulation
    // must be owned by a shared_ptr.
    std::shared_ptr<SystemeMac> systeme();

private:
    struct Persistance;
    void synchroniserDepuisDisque();  // with verrou_ held
    void enregistrer();               // with verrou_ held
    ResultatCommande repondre(const std::string& programme, const std::vector<std::string>& arguments,
                              bool& modifie, std::vector<std::function<void()>>& apres);

    mutable std::mutex verrou_;
    std::condition_variable reveil_;
    ModeleMac modele_;
    std::vector<CommandeSimulee> journal_;
    std::map<std::string, Outil> outils_;
    std::function<void(const std::string&, const std::string&, const std::string&)> surBootstrap_;
    std::set<std::string> echecs_;
    std::map<std::string, uint64_t> blocages_;  // program -> release generation
    std::set<std::string> bloques_;
    double delaiBlocage_ = 30.0;
    int appelsBloques_ = 0;
    std::shared_ptr<Persistance> persistance_;
};

// The simulation the process shares when its settings choose the simulated runner: persistent in
// reglages().dossierSimulation, or under the root prefix in "/private/var/db/sentrelle-simulation"
// when that is empty. Created on first use.
std::shared_ptr<SimulationMac> simulationPartagee();
// The runner for the settings' "simule" choice (the shared simulation).
std::shared_ptr<ExecuteurCommandes> creerExecuteurSimule();

}  // namespace sentrelle::plateforme
