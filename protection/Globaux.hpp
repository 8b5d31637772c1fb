#pragma once
// Process-wide helpers of the daemon.
#include <string>
#include <string_view>

namespace sentrelle {

// One line to the system log and to standard error ("[ISO time] text"); safe from any thread.
void journalService(std::string_view texte);
// Short version of the daemon ("1.8").
const std::string& versionService();
// Executable path of the installed application: only a socket peer running exactly this file is official.
const std::string& cheminAgentOfficiel();

// Data and log folders, and the files the daemon keeps, as system paths (resolve with cheminSysteme).
namespace chemins {
inline constexpr std::string_view dossierDonnees = "/Library/Application Support/Sentrelle";
inline constexpr std::string_view dossierJournaux = "/Library/Logs/Sentrelle";
inline constexpr std::string_view config = "/Library/Application Support/Sentrelle/config.json";
inline constexpr std::string_view politique = "/Library/Application Support/Sentrelle/politique.json";
inline constexpr std::string_view tempsEcran = "/Library/Application Support/Sentrelle/temps-ecran.json";
inline constexpr std::string_view socketAgents = "/var/run/sentrelle.sock";
}  // namespace chemins

}  // namespace sentrelle
