#pragma once
// Screen capture: the displays that can be captured and one screenshot of a whole display at a chosen size,
// cursor hidden. The stand-in for the system's shareable content and single screenshots.
//
// Simulated: the displays are the application's screens (same numbers, sizes in points: the caller lists
// them), and each display
// shows a scripted scene: a background colour, an image file stretched over the whole display, coloured
// rectangles, or a capture error. The shareable content can fail as a whole ("no content"). Windows that
// exclude themselves from captures (the veils) are never drawn: a scene holds only what other programs show.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/image/Image.hpp"

namespace sentrelle::plateforme {

// A display as the shareable content lists it: its number and its size in points.
struct EcranCapturable {
    uint32_t numero = 0;
    double largeur = 0, hauteur = 0;
    bool operator==(const EcranCapturable&) const = default;
};

// A coloured rectangle of a scene, in the display's points, origin at its top-left corner.
struct RectangleScene {
    Rectangle zone;
    uint8_t r = 0, g = 0, b = 0;
};

// What a display shows: the background, then the image stretched over the whole display, then the
// rectangles in order. With `erreur`, capturing the display fails with that text.
struct Scene {
    uint8_t r = 32, g = 36, b = 44;
    std::optional<Bitmap> image;
    std::vector<RectangleScene> rectangles;
    std::optional<std::string> erreur;
};

class CaptureEcran {
public:
    // `ecrans` lists the system's screens (the application's, in order); `autorisation` tells whether the
    // screen-recording permission is granted (without it the shareable content fails, as on the system).
    explicit CaptureEcran(std::function<std::vector<EcranCapturable>()> ecrans, std::function<bool()> autorisation = {});

    struct Contenu {
        std::vector<EcranCapturable> ecrans;  // in the system's order
        std::optional<std::string> erreur;    // set when the content could not be had
    };
    // The displays that can be captured now.
    Contenu contenuPartageable() const;

    struct Capture {
        std::optional<Bitmap> image;  // largeur x hauteur pixels
        std::string erreur;          // when there is no image
    };
    // One screenshot of the whole display, drawn at largeur x hauteur pixels, cursor hidden.
    Capture capturer(uint32_t numero, int largeur, int hauteur) const;

    // Simulation.
    void definirScene(uint32_t numero, Scene scene);
    const Scene& scene(uint32_t numero) const;
    // Every later shareable-content query fails with this text (none: it works again).
    void definirErreurContenu(std::optional<std::string> erreur) { erreurContenu_ = std::move(erreur); }
    // Screenshots taken so far.
    size_t captures() const { return captures_; }

private:
    struct Rendu {
        uint64_t version = 0;
        int largeur = 0, hauteur = 0;
        Bitmap image;
    };
    std::function<std::vector<EcranCapturable>()> ecrans_;
    std::function<bool()> autorisation_;
    std::map<uint32_t, Scene> scenes_;
    std::map<uint32_t, uint64_t> versions_;
    mutable std::map<uint32_t, Rendu> rendus_;  // the last frame of each display, kept while its scene stays
    std::optional<std::string> erreurContenu_;
    mutable size_t captures_ = 0;
    uint64_t prochaineVersion_ = 1;
};

}  // namespace sentrelle::plateforme
