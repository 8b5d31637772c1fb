#pragma once
// The simulated desktop driven from a script file, for the demo and the whole-process tests: the screens,
// what each display shows, the screen-recording permission, the front application, the on-screen window
// list and accessibility trust, read again each time the file changes. Also reports, through `journal`,
// each window of the application that appears on or leaves the simulated screens (with its caption), so a
// demo can see the veils.
//
// The application reads such a file only when it is installed inside a test root (a place only root can
// write); see the README. Script (every key optional):
//   {"ecrans": [{"numero": 1, "cadre": [0, 0, 1440, 900]}], "principal": 1,
//    "autorisationEcran": true, "accessibilite": false, "erreurContenu": "texte",
//    "scenes": {"1": {"fond": [32, 36, 44], "image": "chemin.png", "erreur": "texte",
//                     "rectangles": [{"zone": [x, y, largeur, hauteur], "couleur": [r, g, b]}]}},
//    "applicationFrontale": {"pid": 4242, "identifiant": "com.apple.Safari", "nom": "Safari"},
//    "fenetres": [{"proprietaire": 4242, "couche": 0, "titre": "..."}]}
// A file that cannot be read or parsed changes nothing (one log line per bad version).
#include <functional>
#include <memory>
#include <string>

#include "plateforme/bureau/Bureau.hpp"
#include "plateforme/bureau/CaptureEcran.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::plateforme {

class SimulationBureau {
public:
    SimulationBureau(std::string fichier, std::shared_ptr<Application> application, std::shared_ptr<CaptureEcran> capture,
                     std::shared_ptr<Bureau> bureau, std::function<void(const std::string&)> journal);
    ~SimulationBureau();
    // Reads the file now when it changed since the last reading; true when a new version was applied.
    bool relire();
    // Applies a script text; false (nothing changed) when it is not a valid script.
    bool appliquer(const std::string& texte);
    // Compares the application's visible windows with the last time and reports the changes.
    void suivreFenetres();
    // Every 0.1 s on `file` (the main queue): relire, then suivreFenetres.
    void demarrer(const std::shared_ptr<FileSerie>& file);

private:
    std::string fichier_;
    std::shared_ptr<Application> app_;
    std::shared_ptr<CaptureEcran> capture_;
    std::shared_ptr<Bureau> bureau_;
    std::function<void(const std::string&)> journal_;
    std::string derniereVersion_;
    std::vector<std::string> fenetresVues_;
    std::unique_ptr<Source> minuteur_;
};

}  // namespace sentrelle::plateforme
