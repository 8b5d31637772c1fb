#pragma once
// Voile: the veil windows. A veil is a borderless, click-through window that screen captures never see,
// frosted and dark-tinted, with the shield logo and a caption, over a zone of a display. Two owners show
// veils: the screen analysis and the title filter, which borrows them. Each has at most one veil per display
// and shows, moves and removes only its own, so a display may show two veils at once. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ada/VerdictADA.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::ada {

// The screen whose number is `numero`, or none.
std::optional<plateforme::Ecran> ecranNumero(const plateforme::Application& application, uint32_t numero);

class Voile {
public:
    explicit Voile(std::shared_ptr<plateforme::Application> application);
    ~Voile();
    Voile(const Voile&) = delete;
    Voile& operator=(const Voile&) = delete;

    // Who a veil belongs to.
    enum class Proprietaire { analyse, titres };

    // Shows the owner's veil of the display over the zone (normalised to the display, origin top-left), or
    // moves the one it has there (keeping its caption and date). Nothing when no screen has that number.
    void afficher(uint32_t ecran, const std::string& legende, const Zone& zone,
                  Proprietaire proprietaire = Proprietaire::analyse);
    // Hides and forgets the owner's veil of the display (nothing when it has none).
    void retirer(uint32_t ecran, Proprietaire proprietaire = Proprietaire::analyse);
    void retirerTout(Proprietaire proprietaire = Proprietaire::analyse);

    // The analysis's veil window of each display that has one, and when it was made (same keys).
    std::map<uint32_t, std::shared_ptr<plateforme::Fenetre>> fenetres;
    std::map<uint32_t, double> depuis;
    // The title filter's veils.
    std::map<uint32_t, std::shared_ptr<plateforme::Fenetre>> fenetresTitres;

    // The window's frame for a zone of a screen whose frame (global coordinates, origin bottom-left) is
    // `cadre`: the zone's rectangle grown by 6 % of its size on each side, clipped to the screen.
    static plateforme::Rect rectangle(const plateforme::Rect& cadre, const Zone& zone);
    // The logo's size on a veil `hauteur` points high: 18 % of it, between 28 and 56, in the logo's
    // proportions (width rounded to a whole point).
    static plateforme::Taille tailleLogo(double hauteur);

    // The screen saver's level (1000).
    static constexpr int niveau = plateforme::NiveauFenetre::economiseurEcran;

private:
    std::shared_ptr<plateforme::Fenetre> creerFenetre(const plateforme::Rect& cadre, const std::string& legende);
    std::shared_ptr<plateforme::Application> app_;
};

}  // namespace sentrelle::ada
