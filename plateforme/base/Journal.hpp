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

// The level a system-log line is written at (the calls above write at info).
enum class NiveauJournal { info, erreur };
void ecrireJournalSysteme(std::string_view sousSysteme, std::string_view categorie, std::string_view texte,
                          NiveauJournal niveau);

// Control characters (and DEL) as \n, \r, \t or \xHH; a backslash doubled; invalid UTF-8 replaced.
std::string echapperControles(std::string_view texte);

// Tests: receive every line (already escaped) instead of syslog; nullptr restores syslog.
void definirCaptureJournal(std::function<void(const std::string&)> capture);
// Tests: also receive every line with its level (whether or not the capture above is set); nullptr: none.
void definirCaptureNiveaux(std::function<void(NiveauJournal, const std::string&)> capture);

}  // namespace sentrelle::plateforme
