#pragma once
// The user's desktop session as the screen analysis sees it: the list of on-screen windows of every
// program (owner process, layer, title), the front application (process, bundle identifier, localised
// name) and hiding it, keyboard events posted to one process, and this process's accessibility trust with
// the system's prompt.
//
// Simulated: tests and the demo set the front application and the window list; hiding, posted keys and
// prompts are recorded, in order. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

// One entry of the on-screen window list. Each field is what the system gave: absent when the entry has
// none or it is not an integer (owner, layer) or not a text (title).
struct FenetreListee {
    std::optional<int64_t> proprietaire;
    std::optional<int64_t> couche;
    std::optional<std::string> titre;
    bool operator==(const FenetreListee&) const = default;
};

struct ApplicationOuverte {
    int64_t pid = 0;
    std::optional<std::string> identifiant;  // bundle identifier
    std::optional<std::string> nom;          // localised name
    bool operator==(const ApplicationOuverte&) const = default;
};

// Virtual key codes (the system's own numbers).
struct Touches {
    static constexpr uint16_t flecheDroite = 124;
    static constexpr uint16_t w = 13;
    static constexpr uint16_t espace = 49;
};

struct EvenementClavier {
    int64_t pid = 0;
    uint16_t touche = 0;
    bool commande = false;  // the Command flag
    bool appui = true;      // key down (false: key up)
    bool operator==(const EvenementClavier&) const = default;
};

class Bureau {
public:
    Bureau();

    // This process's identifier.
    int64_t pidCourant() const { return pidCourant_; }
    // The front application, if any.
    std::optional<ApplicationOuverte> applicationFrontale() const { return frontale_; }
    // Hides the application: its windows leave the screen; when it was in front, no application is.
    void masquer(int64_t pid);
    // On-screen windows, front to back, without desktop elements.
    std::vector<FenetreListee> fenetresALEcran() const { return fenetres_; }
    // Posts a keyboard event to one process; false when it could not be made.
    bool posterTouche(int64_t pid, uint16_t touche, bool commande, bool appui);
    // Whether this process is trusted for accessibility; never prompts.
    bool accessibiliteAccordee() const { return accessibilite_; }
    // Same, showing the system's prompt when it is not.
    bool demanderAccessibilite();

    // Simulation.
    void definirPidCourant(int64_t pid) { pidCourant_ = pid; }
    void definirApplicationFrontale(std::optional<ApplicationOuverte> a) { frontale_ = std::move(a); }
    void definirFenetres(std::vector<FenetreListee> f) { fenetres_ = std::move(f); }
    void definirAccessibilite(bool accordee) { accessibilite_ = accordee; }
    const std::vector<int64_t>& masquages() const { return masquages_; }
    const std::vector<EvenementClavier>& evenements() const { return evenements_; }
    size_t invitesAccessibilite() const { return invites_; }
    void oublier() {
        masquages_.clear();
        evenements_.clear();
    }

private:
    int64_t pidCourant_;
    std::optional<ApplicationOuverte> frontale_;
    std::vector<FenetreListee> fenetres_;
    bool accessibilite_ = false;
    std::vector<int64_t> masquages_;
    std::vector<EvenementClavier> evenements_;
    size_t invites_ = 0;
};

}  // namespace sentrelle::plateforme
