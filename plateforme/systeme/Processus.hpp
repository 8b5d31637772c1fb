#pragma once
// Processes: ending this one, running tools, who runs us.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

// Flushes standard output and error and ends the process at once, without running static destructors
// under threads that may still be running.
[[noreturn]] void terminerProcessus(int code);

// Effective user id of this process.
uint32_t uidEffectif();

// Real path of this process's own executable ("" when it cannot be read).
std::string cheminExecutableCourant();

// Standard output switched to line buffering.
void sortieParLignes();

// A write to a closed pipe or socket returns an error instead of ending the process.
void ignorerSignauxTubes();

struct ResultatCommande {
    int32_t statut = -1;
    std::string sortie;  // standard output and error as they came, UTF-8 (invalid sequences replaced)
};

// Runs tools. The logic runs every system tool through executer(); tests and the demo put a simulated
// macOS behind it.
class ExecuteurCommandes {
public:
    virtual ~ExecuteurCommandes() = default;
    virtual ResultatCommande executer(const std::string& programme, const std::vector<std::string>& arguments) = 0;
};

// Starts the program itself (no shell), with standard output and error on one pipe, nothing inherited but
// the three standard descriptors, the environment and working directory of this process. A program that
// cannot be started gives (-1, the reason). One that runs longer than delaiMaxSecondes is killed and
// gives (-1, a text saying so).
ResultatCommande executerProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                                   double delaiMaxSecondes = 300);

// The runner the logic uses: executerProgramme, or the simulated macOS when the settings choose it, unless a
// test installed another.
ResultatCommande executer(const std::string& programme, const std::vector<std::string>& arguments);
void definirExecuteur(std::shared_ptr<ExecuteurCommandes> e);  // nullptr: back to the settings' choice
std::shared_ptr<ExecuteurCommandes> executeurCourant();

// Overwrites a command-line operand in this process's argument memory, so other users cannot read it
// from the process list.
void effacerArgument(char* argument);

}  // namespace sentrelle::plateforme
