#pragma once
// The application's end of the local socket, for tests and the demo: sends MessageAgent lines and reads
// MessageService lines with a time limit.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "commun/Messages.hpp"

namespace sentrelle::tests {

class ClientAgent {
public:
    // Connects at once; connecte() tells whether it worked.
    explicit ClientAgent(const std::string& cheminSocket);
    ~ClientAgent();
    ClientAgent(const ClientAgent&) = delete;
    ClientAgent& operator=(const ClientAgent&) = delete;

    bool connecte() const { return fd_ >= 0; }
    int descripteur() const { return fd_; }

    bool envoyer(const MessageAgent& message);
    // Raw bytes, exactly as given (no line feed added).
    bool envoyerBrut(std::string_view octets);

    // The next line from the daemon, without its line feed; nothing after the delay or when the daemon closed.
    std::optional<std::string> ligne(double delaiSecondes);
    // The next line that decodes as a message.
    std::optional<MessageService> recevoir(double delaiSecondes);
    // The first message of that type within the delay (others are skipped).
    std::optional<MessageService> attendre(const std::string& type, double delaiSecondes);
    // True when the daemon closed the connection within the delay (pending lines are discarded).
    bool fermeParLeServeur(double delaiSecondes);
    // Nothing arrives within the delay.
    bool silence(double delaiSecondes);

    void fermer();

private:
    int fd_ = -1;
    bool fin_ = false;
    DecoupeLignes decoupe_;
    std::vector<std::string> lignes_;
};

// A program running in the background (the official application, the daemon), with its standard output
// and error collected together. Killed when destroyed.
class ProgrammeEnFond {
public:
    // environnement: extra "NAME=value" entries over this process's environment.
    ProgrammeEnFond(const std::string& programme, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environnement = {});
    ~ProgrammeEnFond();
    ProgrammeEnFond(const ProgrammeEnFond&) = delete;
    ProgrammeEnFond& operator=(const ProgrammeEnFond&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (128 + signal for a killed one), or nothing while it runs past the delay.
    std::optional<int> attendreFin(double delaiSecondes);
    void signaler(int signal);
    // Everything it printed so far.
    std::string sortie() const;
    // Waits until the output holds the text.
    bool attendreSortie(const std::string& texte, double delaiSecondes) const;

private:
    pid_t pid_ = -1;
    std::optional<int> statut_;
    int tube_ = -1;
    std::thread lecteur_;
    mutable std::mutex verrou_;
    std::string sortie_;
};

// The built client_agent helper.
std::string cheminClientAgent();
// Copies client_agent to the installed application's path under the current settings' root, so that it
// runs as the official application; returns that path.
std::string installerAgentOfficiel();

}  // namespace sentrelle::tests
