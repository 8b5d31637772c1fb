#pragma once
// The system log: one call is one line in syslog and one "[ISO time] text" line on standard error.
#include <functional>
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

// Writes the text (control characters escaped, so a call is always one line). Safe from any thread.
void ecrireJournal(std::string_view sousSysteme, std::string_view categorie, std::string_view texte);

// The same line in the system log only (nothing on standard error): the application's system logger.
void ecrireJournalSysteme(std::string_view sousSysteme, std::string_view categorie, std::string_view texte);

// Control characters (and DEL) as \n, \r, \t or \xHH; a backslash doubled; invalid UTF-8 replaced.
std::string echapperControles(std::string_view texte);

// Tests: receive every line (already escaped) instead of syslog; nullptr restores syslog.
void definirCaptureJournal(std::function<void(const std::string&)> capture);

}  // namespace sentrelle::plateforme
