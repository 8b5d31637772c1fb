#pragma once
// The workspace: what the application asks of the system's other programs (open an address in its
// default program, show a settings pane, become the default web browser, reveal a file). On this
// platform nothing is launched: every call is recorded, in order, for the demo and the tests.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

struct AppelEspaceTravail {
    std::string operation;  // "ouvrirURL", "ouvrirReglages", "navigateurParDefaut", "montrerFichier"
    std::vector<std::string> arguments;
    bool operator==(const AppelEspaceTravail&) const = default;
};

class EspaceTravail {
public:
    // Each call is recorded and answers `reussite` (a test sets it to false to make calls fail).
    bool ouvrirURL(const std::string& url);
    // A system settings pane ("com.apple.preference.security") at an anchor ("Privacy_ScreenCapture").
    bool ouvrirReglages(const std::string& panneau, const std::string& ancre);
    // Makes this application the default one for the URL scheme ("http").
    bool definirNavigateurParDefaut(const std::string& schema);
    // Shows the file selected in the file viewer.
    bool montrerFichier(const std::string& chemin);

    bool reussite = true;
    // The calls, oldest first (the last 1000).
    std::vector<AppelEspaceTravail> appels() const { return {appels_.begin(), appels_.end()}; }
    void oublierAppels() { appels_.clear(); }

private:
    bool noter(std::string operation, std::vector<std::string> arguments);
    std::deque<AppelEspaceTravail> appels_;
};

}  // namespace sentrelle::plateforme
