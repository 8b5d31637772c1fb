#pragma once
// The save panel of the interface toolkit, run as a sheet on a window: it proposes a name in a folder, and
// the person saves (under the proposed name or one they type) or cancels. The answer comes once, on the
// main thread. A shown panel is kept alive by the toolkit until it is answered, like the system does.
//
// On this platform nothing is drawn: the person's gestures are methods (enregistrer, annuler), also
// reachable as the gesture lines "feuille", "enregistrer [nom]" and "annuler" (InterfaceGestes.hpp).
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

class Fenetre;

class PanneauEnregistrement : public std::enable_shared_from_this<PanneauEnregistrement> {
public:
    static std::shared_ptr<PanneauEnregistrement> creer();

    std::string nomPropose;
    // Where the panel opens; empty: the user's Downloads folder.
    std::string dossier;
    // The allowed file types, as extensions ("pdf"); a saved name without one of them gets the first.
    std::vector<std::string> extensions;

    // Shows the panel as a sheet on the window; `fini` receives the chosen file's full path, or nothing
    // when the person cancels or the window closes. False, and `fini` never runs, when the window is
    // missing or already shows a sheet.
    bool commencerFeuille(const std::shared_ptr<Fenetre>& fenetre,
                          std::function<void(std::optional<std::string> chemin)> fini);
    bool affiche() const { return affiche_; }
    std::shared_ptr<Fenetre> fenetre() const { return fenetre_.lock(); }
    // The folder the panel shows (the Downloads folder when none was set).
    std::string dossierAffiche() const;

    // --- gestures of a person
    // Saves: `nom` is the typed name (or a full path: the person went to that folder first); without it,
    // the proposed name. False, the panel staying open, when the name cannot name a file ("", ".", "..",
    // a "/" or a NUL inside) or the panel is not shown.
    bool enregistrer(const std::optional<std::string>& nom = std::nullopt);
    // Cancels; false when the panel is not shown.
    bool annuler();

    // The panel shown as a sheet on this window, if any.
    static std::shared_ptr<PanneauEnregistrement> feuilleDe(const Fenetre& fenetre);
    // "Enregistrer « Page.pdf » dans /home/u/Downloads (pdf)".
    std::string description() const;

private:
    PanneauEnregistrement() = default;
    void terminer(std::optional<std::string> chemin);

    bool affiche_ = false;
    std::weak_ptr<Fenetre> fenetre_;
    std::function<void(std::optional<std::string>)> fini_;
};

}  // namespace sentrelle::plateforme
