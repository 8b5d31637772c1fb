#pragma once
// Bitmap decoding for the model engine: the first image of encoded data (JPEG, PNG, GIF, WebP) as a
// bounded bitmap. The bytes come from web pages and downloads, so they are hostile: the declared size is
// checked against a pixel cap before anything is allocated, JPEG and WebP are decoded straight at a reduced
// scale, PNG and GIF row by row into the thumbnail (never whole), and the decoders are ones made for
// untrusted input.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plateforme/image/Image.hpp"

namespace sentrelle::plateforme {

// Images declaring more pixels than this are refused.
inline constexpr uint64_t pixelsMaxDecodage = 40'000'000;

// The first image of the data (an animation's first frame placed on its canvas), its EXIF orientation
// applied (JPEG, PNG, WebP), scaled so its longer side is at most `coteMax` pixels with the aspect ratio
// kept (a smaller image keeps its size); none when the data is not an image this layer reads, is damaged
// beyond what its decoder recovers from, or declares more than pixelsMaxDecodage pixels. A JPEG with
// recoverable faults (stray bytes, a scan cut short) gives what could be read.
std::optional<Bitmap> decoderImage(std::span<const uint8_t> octets, int coteMax);
// The same, with the image's full size (oriented) in `largeur` and `hauteur` when it decodes.
std::optional<Bitmap> decoderImage(std::span<const uint8_t> octets, int coteMax, int& largeur, int& hauteur);

// The EXIF orientation (1-8) of JPEG data, read from its APP1 "Exif" segment; 1 when absent or unreadable.
// Bounded: it never reads outside the data and stops after a fixed number of segments and entries.
int orientationExif(std::span<const uint8_t> jpeg);

// Encoders for test fixtures and the benchmarks (not used by the product).
// JPEG of the image's colour (alpha dropped), quality 1-100, with an EXIF orientation tag when
// `orientation` is 2-8; PNG with alpha (un-premultiplied). Empty on failure.
std::vector<uint8_t> encoderJPEG(const Bitmap& image, int qualite, int orientation = 1);
std::vector<uint8_t> encoderPNG(const Bitmap& image);

}  // namespace sentrelle::plateforme
