#pragma once
// The application's log: `journal` writes one line to the system log and to standard error;
// `journalSysteme` writes to the system log only (the model engine's "ADA ..." lines).
// Subsystem "com.sentrelle.mac", category "sentrelle". Safe from any thread.
#include <string_view>

namespace sentrelle::agent {

void journal(std::string_view texte);
void journalSysteme(std::string_view texte);
// The same at error level.
void journalSystemeErreur(std::string_view texte);

}  // namespace sentrelle::agent
