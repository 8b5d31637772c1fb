#pragma once
// The screen-recording permission. Simulated: a test (or the demo) decides whether it is granted and
// whether the system's prompt grants it. Readable from any thread.
#include <atomic>
#include <cstddef>

namespace sentrelle::plateforme {

class PermissionEcran {
public:
    // Whether the permission is granted; never prompts.
    bool preflight() const { return accordee_.load(); }
    // Shows the system's prompt (once granted, nothing more); returns whether it is granted now.
    bool demander();

    // Simulation.
    void definirAccordee(bool a) { accordee_.store(a); }
    // What the person answers to the prompt.
    void definirReponseDemande(bool accorder) { reponse_.store(accorder); }
    size_t demandes() const { return demandes_.load(); }

private:
    std::atomic<bool> accordee_{false};
    std::atomic<bool> reponse_{false};
    std::atomic<size_t> demandes_{0};
};

}  // namespace sentrelle::plateforme
