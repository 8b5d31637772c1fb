#pragma once
// The model engine's verdict on an image, in increasing severity, and the zone of an image it concerns.
#include <optional>
#include <string_view>

namespace sentrelle::ada {

enum class VerdictADA { sur, douteux, bloque };

// "ok", "douteux", "bloque".
std::string_view texteVerdict(VerdictADA v);
// Exactly one of the three texts (case-sensitive); any other text gives none.
std::optional<VerdictADA> verdictDepuisTexte(std::string_view texte);

// A rectangle normalised to an image (fractions of its width and height), origin at the top-left corner;
// the default is the whole image.
struct Zone {
    double x = 0, y = 0, largeur = 1, hauteur = 1;
    bool operator==(const Zone&) const = default;
};

}  // namespace sentrelle::ada
