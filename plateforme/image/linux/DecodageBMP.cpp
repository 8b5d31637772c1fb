// BMP, ICO and CUR pictures. Placeholder: being written.
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/linux/DecodageInterne.hpp"

namespace sentrelle::plateforme {

namespace interne {

bool donneesBMP(std::span<const uint8_t>) { return false; }
std::optional<Bitmap> decoderBMP(std::span<const uint8_t>, int) { return std::nullopt; }
std::optional<Bitmap> decoderIcone(std::span<const uint8_t>, int) { return std::nullopt; }

}  // namespace interne

bool estIcone(std::span<const uint8_t>) { return false; }
std::optional<std::vector<Bitmap>> decoderEntreesIcone(std::span<const uint8_t>, int) { return std::nullopt; }

}  // namespace sentrelle::plateforme
