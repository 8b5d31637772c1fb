// AVIF pictures and image sequences (libavif). Placeholder: being written.
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/linux/DecodageInterne.hpp"

namespace sentrelle::plateforme {

namespace interne {

bool donneesAVIF(std::span<const uint8_t>) { return false; }
std::unique_ptr<LecteurTrames> ouvrirAVIF(std::span<const uint8_t>, int) { return nullptr; }
std::vector<uint8_t> premiereTrameAVIF(std::span<const uint8_t>) { return {}; }

}  // namespace interne

std::vector<uint8_t> encoderAVIF(const std::vector<Bitmap>&, int, const OptionsAVIF&) { return {}; }

}  // namespace sentrelle::plateforme
