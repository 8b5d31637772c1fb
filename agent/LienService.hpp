#pragma once
// The application's link to the service's local socket: a thread of its own connects, reads the service's
// messages line by line and hands each to the main queue; it reconnects for as long as it runs.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "commun/Messages.hpp"
#include "plateforme/base/FileSerie.hpp"

namespace sentrelle::agent {

class LienService {
public:
    struct Reglage {
        std::string chemin = "/var/run/sentrelle.sock";
        // Only a service running as this user is spoken to (the admin code and the customer code travel here).
        uint32_t uidService = 0;
        double attenteEchec = 5;       // after a failed attempt
        double attenteFin = 2;         // after an established connection ended
        double delaiEnvoi = 2;         // a write that takes longer in all is abandoned (the main thread never hangs)
    };

    LienService(std::shared_ptr<plateforme::FileSerie> filePrincipale, Reglage reglage);
    ~LienService();
    LienService(const LienService&) = delete;
    LienService& operator=(const LienService&) = delete;

    // Called on the main queue, in the order the events happened.
    std::function<void(const MessageService&)> surMessage;
    std::function<void()> surConnexion;
    std::function<void()> surDeconnexion;

    // Starts the link's thread (once).
    void demarrer();
    // Stops the thread and closes the connection (tests; the application never stops its link).
    void arreter();

    // Writes the bytes whole when connected; false when dropped (no connection) or when the write failed.
    // A write that fails or runs out of time ends the connection (the link then reconnects), so a stalled
    // service costs the caller one delay at most, and never half a line joined to the next.
    bool envoyer(std::string_view octets);
    bool estConnecte() const;

private:
    void boucle();
    // Waits the given time, or less when the link stops; false when it stops.
    bool attendre(double secondes);

    std::shared_ptr<plateforme::FileSerie> file_;
    const Reglage reglage_;
    mutable std::mutex verrou_;  // guards fd_ and every write to it
    int fd_ = -1;
    std::mutex verrouArret_;
    std::condition_variable reveil_;
    bool arret_ = false;
    bool refusAnnonce_ = false;
    std::thread fil_;
    // Deliveries posted to the main queue reach the link only while it lives.
    std::shared_ptr<LienService*> vivant_;
};

}  // namespace sentrelle::agent
