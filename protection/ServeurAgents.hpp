#pragma once
// The daemon's end of the local socket: accepts the session applications, knows who each peer is, splits
// what they send into messages and writes replies back without ever blocking its queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "commun/Messages.hpp"
#include "plateforme/base/FileSerie.hpp"

namespace sentrelle {

// Failure to open the listening socket: code() is the system error number of the failing step.
class ErreurServeurAgents : public std::runtime_error {
public:
    ErreurServeurAgents(int code, const std::string& texte) : std::runtime_error(texte), code_(code) {}
    int code() const { return code_; }
private:
    int code_;
};

class ServeurAgents : public std::enable_shared_from_this<ServeurAgents> {
public:
    // One connected application. The owner may keep it after it was closed: it then stays valid but
    // ouvert() is false and nothing is written to it any more.
    class Agent {
    public:
        Agent(int32_t fd, uint32_t uid, int32_t pid, bool officiel, double maintenant)
            : fd(fd), uid(uid), pid(pid), officiel(officiel), derniereNouvelle(maintenant) {}
        Agent(const Agent&) = delete;
        Agent& operator=(const Agent&) = delete;

        const int32_t fd;
        const uint32_t uid;
        const int32_t pid;       // 0 when it could not be read
        const bool officiel;     // the peer runs the installed application
        DecoupeLignes decoupe;
        double derniereNouvelle; // accept time, then the time of the last decoded message
        // Last values reported by the application (written by the owner).
        bool permissionEcran = false;
        bool adaActive = false;
        int64_t analyses = 0;
        int64_t blocages = 0;
        std::string version;

        bool ouvert() const { return ouvert_; }
        // Bytes waiting to be written to the peer.
        size_t enAttenteEcriture() const { return sortie_.size(); }

    private:
        friend class ServeurAgents;
        std::unique_ptr<plateforme::Source> source;
        std::unique_ptr<plateforme::Source> sourceEcriture_;
        std::string sortie_;
        bool ouvert_ = true;
    };
    using AgentPtr = std::shared_ptr<Agent>;

    // Limits that keep a hostile local process from exhausting the daemon.
    struct Limites {
        size_t connexionsMax = 128;        // in total
        size_t connexionsParUid = 16;      // per peer user id (an official newcomer evicts the oldest other)
        size_t sortieMax = 4u << 20;       // unwritten bytes per connection (beyond one message) before it is closed
        size_t lignesJournal = 20;         // log lines that peers of one user id may cause per period...
        double periodeJournal = 60;        // ...of this many seconds
    };

    // Must be held by a std::shared_ptr (sources refer to the server weakly).
    explicit ServeurAgents(std::shared_ptr<plateforme::FileSerie> file);
    ServeurAgents(std::shared_ptr<plateforme::FileSerie> file, Limites limites);
    ~ServeurAgents();
    ServeurAgents(const ServeurAgents&) = delete;
    ServeurAgents& operator=(const ServeurAgents&) = delete;

    // Opens the listening socket at "/var/run/sentrelle.sock" (under the root prefix), mode 0666, and
    // starts accepting on the queue. Call it on the queue. Throws ErreurServeurAgents.
    void demarrer();
    // Queues one line for the agent; never blocks. A closed agent is skipped; a peer that does not drain
    // what it is sent is closed once sortieMax bytes wait; a failed write closes the agent.
    void envoyer(const MessageService& message, const AgentPtr& agent);
    // Closes the connection and forgets it (nothing happens for an agent already closed).
    void fermerAgent(const AgentPtr& agent);
    // Writes a log line that a peer's message caused. Peers of one user id share a budget of lignesJournal
    // lines per periodeJournal seconds (reconnecting does not renew it); the lines beyond are counted and
    // one line at the end of the period says how many were left out. Call it on the queue.
    void journaliser(const Agent& agent, const std::string& texte);

    // Connected agents by descriptor.
    std::map<int32_t, AgentPtr> agents;
    std::function<void(const AgentPtr&, const MessageAgent&)> surMessage;
    std::function<void(const AgentPtr&)> surConnexion;

    const std::shared_ptr<plateforme::FileSerie>& file() const { return file_; }
    const std::string& cheminSocket() const { return chemin_; }

private:
    void accepterAgent();
    void lireAgent(const AgentPtr& agent);
    void vider(const AgentPtr& agent);
    void armerEcoute();
    void resumerJournal(uint32_t uid, double debut);

    // The log budget of one peer user id.
    struct FenetreJournal {
        double debut = 0;       // queue time the period began
        size_t ecrites = 0;
        uint64_t omises = 0;
    };
    std::map<uint32_t, FenetreJournal> journaux_;

    std::shared_ptr<plateforme::FileSerie> file_;
    Limites limites_;
    std::string chemin_;
    int ecouteFd_ = -1;
    std::unique_ptr<plateforme::Source> ecoute;
    bool ecouteSuspendue_ = false;
};

}  // namespace sentrelle
