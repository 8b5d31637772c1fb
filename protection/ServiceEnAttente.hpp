#pragma once
// The daemon before enrolment: serves the local socket so the applications can offer the enrolment
// window, enrols the computer from the official application's "activer", then ends so that launchd
// starts the protected service. Also the enrolment itself, shared with the `activer` command.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plateforme/base/FileSerie.hpp"
#include "plateforme/reseau/Resolution.hpp"
#include "protection/ServeurAgents.hpp"

namespace sentrelle {

struct ResultatActivation {
    bool succes = false;
    std::string message;  // for the user
};

// Enrols the computer with a customer code against the account server at `base` and writes config.json.
// Blocks the calling thread for the length of the server request.
ResultatActivation activerMac(const std::string& code, const std::string& base);

// The host's numeric addresses for one family, without duplicates, sorted; empty when it does not resolve.
std::vector<std::string> resoudreAdresses(const std::string& hote, plateforme::FamilleAdresse famille);

// Host of the filtering resolver (the host of the settings' DNS-over-HTTPS base).
std::string hoteResolveurFiltrant();

class ServiceEnAttente : public std::enable_shared_from_this<ServiceEnAttente> {
public:
    // Without a queue: its own, "com.sentrelle.attente". Must be held by a std::shared_ptr.
    explicit ServiceEnAttente(std::shared_ptr<plateforme::FileSerie> file = nullptr);
    ~ServiceEnAttente();

    // Starts the socket server, the log line and the 30-second record check.
    void demarrer();

    const std::shared_ptr<plateforme::FileSerie> file;
    std::shared_ptr<ServeurAgents> serveur;
    bool enCours = false;
    std::unique_ptr<plateforme::Source> minuteur;

    // How the process ends (tests replace it), and the enrolment run for an "activer" (activerMac with
    // the settings' built-in base unless a test replaces it). The enrolment runs off the queue.
    std::function<void(int)> terminer;
    std::function<ResultatActivation(const std::string& code)> activer;

    void envoyerEtatInactif(const ServeurAgents::AgentPtr& agent);
    void traiterMessage(const ServeurAgents::AgentPtr& agent, const MessageAgent& message);
    void repondreActivation(const ResultatActivation& resultat, const ServeurAgents::AgentPtr& agent);
    void verifierConfig();

private:
    // Runs the enrolments, one at a time, away from `file`.
    std::shared_ptr<plateforme::FileSerie> fileActivation_;
};

}  // namespace sentrelle
