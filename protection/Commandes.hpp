#pragma once
// The command line of sentrelled.
#include <string>

#include "protection/Config.hpp"

namespace sentrelle {

// Entry point: chooses the command word and runs it; never returns.
[[noreturn]] void mainService(int argc, char** argv);

// The enrolment from the command line: prints the outcome and ends the process (0 enrolled, 1 otherwise).
[[noreturn]] void commandeActiver(const std::string& code, const std::string& base);
// The resident waiting mode (no readable enrolment record).
[[noreturn]] void lancerAttente();
// The resident protection service.
[[noreturn]] void lancerService(const Config& config);
// The removal once the admin code was accepted: restores the network, reports, deletes the records.
[[noreturn]] void commandeDesactiver(const Config& config);

// The report sent to the account server when the protection is removed.
Json rapportRetrait(double instant);

// The status sheet of `etat` (five lines, without the final line feed).
std::string feuilleEtat(const Config& config, const PolitiqueMac& politique, bool reseauConforme, double maintenant);

}  // namespace sentrelle
