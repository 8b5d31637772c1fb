#pragma once
// The resident protection service of an enrolled computer: owns every component, runs the timers, talks
// to the session applications, keeps the network locked, follows the account's policy and reports.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/Messages.hpp"
#include "commun/PolitiqueMac.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "protection/ClientAPI.hpp"
#include "protection/CompteurTempsEcran.hpp"
#include "protection/Config.hpp"
#include "protection/MiseAJour.hpp"
#include "protection/ProxyDNS.hpp"
#include "protection/ServeurAgents.hpp"
#include "protection/VerrouReseau.hpp"

namespace sentrelle {

class Service : public std::enable_shared_from_this<Service> {
public:
    using Tache = std::function<void()>;
    using AgentPtr = ServeurAgents::AgentPtr;

    struct Options {
        // The service queue ("com.sentrelle.service") and the system queue ("com.sentrelle.systeme");
        // each gets a thread of its own when not given.
        std::shared_ptr<plateforme::FileSerie> file;
        std::shared_ptr<plateforme::FileSerie> fileSysteme;
        // Runs a network call off the queues (a detached thread when not given). The call hands its
        // result back to `file` itself.
        std::function<void(Tache)> lancerTache;
        // Ends the process (after a DNS start failure).
        std::function<void(int)> sortir;
        ProxyDNS::Options proxy;
        ServeurAgents::Limites limitesAgents;
        MiseAJour::Options miseAJour;
    };

    // Limits on what the applications' "alerte" and "blocage" messages may carry.
    static constexpr size_t longueurMaxVecteur = 64;
    static constexpr size_t longueurMaxDetail = 256;
    // Vectors from applications held in the hourly table (the service's own vectors are never refused).
    static constexpr size_t vecteursMax = 256;
    // The vectors the service raises itself.
    static bool vecteurDuService(std::string_view vecteur);

    static std::shared_ptr<Service> creer(const Config& config, Options options = {});
    ~Service();

    // Start-up: DNS listeners (exit 1 on failure), agent server, timers, fallback hook. Call once, off `file`.
    void demarrer();

    // ---- Everything below runs on `file` unless said otherwise.
    void brancherAgents();
    void ajouterMinuteur(double intervalle, double premier, std::function<void(Service&)> gestionnaire);
    MessageService messageEtat(const ServeurAgents::Agent& agent);
    void envoyerEtat(const AgentPtr& agent);
    void envoyerEtatATous();
    void envoyerA(const MessageService& message, const AgentPtr& agent);
    void traiterMessage(const AgentPtr& agent, const MessageAgent& message);
    void lancerTache(Tache tache);
    void surSecoursDNS(bool secours);

    // Session watch and screen-time minutes.
    void verifierSession();
    void compterMinute();
    void relancerAgent(uint32_t uid);   // on fileSysteme
    void fermerSession(uint32_t uid);   // on fileSysteme

    // Network repair, policy sync, alerts, status report.
    void surveillerReseau();
    bool verifierReseau();               // on fileSysteme
    void retablirReseau();               // on fileSysteme
    void reappliquerReglages();
    void finReglages();
    void appliquerReglages(bool navigationPriveeBloquee);  // on fileSysteme
    void signalerDerive(const std::vector<std::string>& elements);
    void synchroniserPolitique();
    void appliquerReponsePolitique(const std::optional<PolitiqueMac>& politique,
                                   const std::optional<OrdreMiseAJour>& ordre);
    void synchroniserPin();
    void enregistrerPinConsole(const std::string& empreinte);
    void alerter(const std::string& vecteur, const std::string& detail);
    void envoyerRapport();
    Json construireRapport();
    static std::vector<std::string> formaterDnsOrigine(const std::map<std::string, std::vector<std::string>>& dns);
    MiseAJour& miseAJour();

    // ---- State (read and written on `file` only).
    std::shared_ptr<plateforme::FileSerie> file;
    std::shared_ptr<plateforme::FileSerie> fileSysteme;
    Config config;
    ClientAPI api;
    PolitiqueMac politique;
    std::unique_ptr<ProxyDNS> proxy;
    VerrouReseau reseau;
    CompteurTempsEcran compteur;
    std::shared_ptr<ServeurAgents> serveur;
    std::vector<std::unique_ptr<plateforme::Source>> minuteurs;
    bool reseauConforme = true;
    bool premierControle = true;
    std::map<std::string, double> dernieresAlertes;
    std::optional<double> agentAbsentDepuis;
    double derniereRelance;
    bool deconnexionFaite = false;
    std::optional<std::string> verrouPrecedent;
    int64_t blocagesDuJour = 0;
    std::string jourBlocages;
    // A network check is running on fileSysteme: the next 5-second tick does not queue another.
    bool verificationEnCours = false;
    // A settings pass waits or runs on fileSysteme: the 60-second tick does not queue another; a policy
    // change meanwhile asks for one more pass once it is over.
    bool reglagesEnCours = false;
    bool reglagesARefaire = false;

private:
    Service(const Config& config, Options options);
    // The console user as the session watch counts it: a name that is not empty and not "root".
    static std::optional<std::pair<std::string, uint32_t>> consoleProtegee();
    bool agentProtege(const ServeurAgents::Agent& agent) const;
    std::string nomDuCompte(uint32_t uid) const;
    template <typename F>
    void surFile(F f);

    struct ConfigPartagee {
        std::mutex verrou;
        Config config;
    };
    Options options_;
    std::shared_ptr<ConfigPartagee> configPartagee_;
    std::shared_ptr<MiseAJour> miseAJour_;
};

}  // namespace sentrelle
