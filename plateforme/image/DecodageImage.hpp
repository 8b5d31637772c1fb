#pragma once
// Bitmap decoding for the model engine: the first image of encoded data as a bounded bitmap, for every format the
// web engine draws (JPEG, CMYK and YCCK ones included, PNG, GIF, WebP, AVIF, BMP, ICO and CUR), read as the engine
// draws it. The bytes come from web pages and downloads, so they are hostile: the declared size is checked against
// a pixel cap before anything is allocated, JPEG and WebP are decoded straight at a reduced scale, PNG, GIF and BMP
// row by row into the thumbnail (never whole), and the decoders are ones made for untrusted input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plateforme/image/Image.hpp"

namespace sentrelle::plateforme {

// Images declaring more pixels than this are refused.
inline constexpr uint64_t pixelsMaxDecodage = 40'000'000;

// An icon (ICO, or CUR for a cursor) holds several pictures, and the web engine may draw any of them (the one it
// picks depends on the size it is drawn at): every entry is judged. Icons with more entries are refused.
inline constexpr size_t entreesMaxIcone = 16;

// The first image of the data (an animation's first frame placed on its canvas), its EXIF orientation
// applied (JPEG, PNG, WebP), scaled so its longer side is at most `coteMax` pixels with the aspect ratio
// kept (a smaller image keeps its size); none when the data is not an image this layer reads, is damaged
// beyond what its decoder recovers from, or declares more than pixelsMaxDecodage pixels. A JPEG with
// recoverable faults (stray bytes, a scan cut short) gives what could be read.
std::optional<Bitmap> decoderImage(std::span<const uint8_t> octets, int coteMax);
// The same, with the image's full size (oriented) in `largeur` and `hauteur` when it decodes.
std::optional<Bitmap> decoderImage(std::span<const uint8_t> octets, int coteMax, int& largeur, int& hauteur);

// The data starts as an icon or a cursor (an ICO or CUR directory).
bool estIcone(std::span<const uint8_t> octets);
// Every entry of an icon or cursor, in the order of its directory, each decoded as decoderImage decodes a picture
// (a PNG entry as a PNG, the others as device-independent bitmaps with their AND mask), at most `coteMax` on its
// longer side; none when the data is not an icon, holds no entry or more than entreesMaxIcone, its entries declare
// more than pixelsMaxDecodage pixels in all, or an entry does not decode.
std::optional<std::vector<Bitmap>> decoderEntreesIcone(std::span<const uint8_t> octets, int coteMax);

// The EXIF orientation (1-8) of JPEG data, read from its APP1 "Exif" segment; 1 when absent or unreadable.
// Bounded: it never reads outside the data and stops after a fixed number of segments and entries.
int orientationExif(std::span<const uint8_t> jpeg);

// ---- SVG ----
// An SVG document is drawn by the web engine at any size, and the raster pictures it carries (an <image>
// or feImage over a data: address, also inside a pattern, a <use> or a nested document) show sharp. A
// drawing made only of shapes and text is harmless; one carrying a raster picture is judged as a picture.

// SVG data (plain or gzip-compressed) larger than this, once decompressed, is refused.
inline constexpr size_t octetsMaxSVG = size_t{8} << 20;
// The raster pictures one SVG document carries may declare this many pixels in all (the renderer decodes
// them whole).
inline constexpr uint64_t pixelsMaxImagesSVG = 16'000'000;

enum class NatureSVG {
    vectorielle,  // no raster picture can be drawn from it
    matricielle,  // it carries raster pictures, whose sizes are within the caps
    refusee,      // unreadable as plain text, above a cap, or carrying what cannot be bounded or told harmless
};

// What SVG data can draw, read from its text alone (nothing is parsed or loaded). A raster picture can only
// come from a data: address (nothing external is ever loaded), so the text, its character references
// expanded and the tabs and line breaks a URL parser drops removed, is searched for every "data:" address
// whose payload the renderer would decode. Such a payload must be a PNG, JPEG or WebP picture whose declared
// size is read and counted; any other payload (a nested document, another image format, text) is refused.
// What could hide an address from this search is refused too: an encoding that is not ASCII-compatible,
// NUL bytes, entity declarations and references other than the five predefined ones, backslashes (CSS
// escapes), compressed data that decompresses beyond octetsMaxSVG or holds more than one stream.
NatureSVG natureSVG(std::span<const uint8_t> octets);

// The SVG document drawn at its own size (its declared width and height, else its viewBox's, else 300 x 150,
// the size a page gives a picture that has none), made smaller when its longer side is over `coteMax` (the
// aspect ratio kept); none when natureSVG refuses it or the renderer cannot read or draw it. Only data:
// addresses are ever loaded (no base location is given to the renderer, which then refuses every other
// reference), and the renderer's own limits bound the work (elements loaded and referenced, nesting depth).
std::optional<Bitmap> rendreSVG(std::span<const uint8_t> octets, int coteMax);

// JPEG of the image's colour (alpha dropped), quality 1-100, with an EXIF orientation tag when `orientation` is
// 2-8 (test fixtures and the benchmarks). Empty on failure.
std::vector<uint8_t> encoderJPEG(const Bitmap& image, int qualite, int orientation = 1);
// JPEG in the CMYK colour space (`ycck`: stored as YCCK) with an Adobe marker, of the image's colour (alpha dropped)
// as the web engine reads such a picture back; `inverse` false writes the plain (not inverted) values a few writers
// make. Test fixtures and the benchmarks. Empty on failure.
std::vector<uint8_t> encoderJPEGCMYK(const Bitmap& image, int qualite, bool ycck, bool inverse = true);
// PNG with alpha (un-premultiplied), compressed for speed rather than size: the model engine hands an SVG
// drawing to the web engine as the PNG of its judged rendering. Empty on failure.
std::vector<uint8_t> encoderPNG(const Bitmap& image);

}  // namespace sentrelle::plateforme
