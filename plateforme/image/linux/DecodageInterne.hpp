#pragma once
// What the still decoders (DecodageImage.cpp) and the frame reader of animations (Animation.cpp) share: the size
// checks, the thumbnail's size and a frame's place on it, the bounded EXIF reader, PNG rows read into a thumbnail,
// and WebP frames decoded at a given size. Internal to this room.
#include <png.h>
#include <webp/demux.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "plateforme/image/Image.hpp"

namespace sentrelle::plateforme {
class LecteurTrames;
}

namespace sentrelle::plateforme::interne {

// Both sides positive and the pixels within pixelsMaxDecodage.
bool tailleAdmise(int64_t largeur, int64_t hauteur);

// The thumbnail size of a w x h image: longer side at most coteMax, aspect kept, shorter side rounded. Also notes
// w x h as the full size when decoderImage was asked for it on this thread.
std::pair<int, int> tailleVignette(int64_t w, int64_t h, int coteMax);

// The full size noted by tailleVignette turned, when the EXIF orientation swaps the sides.
void tournerTaillePleine(int orientation);

// Where the rectangle (x, y, w, h) of a canvas of cw x ch lands on the canvas's thumbnail of tw x th: its edges
// scaled and rounded (neighbouring rectangles share their edges), at least one pixel, inside the thumbnail.
RectangleEntier rectangleVignette(int64_t x, int64_t y, int64_t w, int64_t h, int64_t cw, int64_t ch, int tw, int th);

// The orientation (1-8) held by a TIFF block (an EXIF body); 1 when absent or unreadable. Bounded.
int orientationTIFF(const uint8_t* p, size_t n);

// 32-bit integers stored big-endian (PNG chunks, ISO boxes) and little-endian (RIFF chunks, BMP headers).
inline uint32_t lireBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint32_t lireLE32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// The data holds `debut` at offset `a`.
bool commencePar(std::span<const uint8_t> o, std::string_view debut, size_t a = 0);

// The pixels as straight (not premultiplied) RGBA rows, for the encoders.
std::vector<uint8_t> octetsDroits(const Bitmap& image);

// ---- PNG ----

// Errors end the read through libpng's jump buffer; warnings are dropped.
[[noreturn]] void erreurPNG(png_structp png, png_const_charp);
void avertissementPNG(png_structp, png_const_charp);

// What a PNG read keeps between libpng's calls (none of it is touched by a jump).
struct DecodagePNG {
    // Given: the thumbnail's longer side, or its exact size when `largeur` is set; the gamma to bring to sRGB
    // (0: none) when not negative, else taken from the chunks; whether the chunks after the image data are read.
    int coteMax = 0;
    int largeur = 0, hauteur = 0;
    double gamma = -1;
    bool lireFin = true;
    // Found: the gamma applied (0: none), the eXIf orientation (when the end was read), the rows.
    int orientation = 1;
    std::vector<uint8_t> ligne, passe;
    std::unique_ptr<ReductionLignes> reduction;
};

// Reads the image's rows into `d.reduction`; false on any error or an image above the cap. libpng reports errors
// by a jump back into it, so its caller's frame must hold nothing that needs destroying across the call.
bool lireLignesPNG(png_structp png, png_infop info, DecodagePNG& d);

// Encoded bytes in memory, read by libpng through lirePNG.
struct LecturePNG {
    std::span<const uint8_t> o;
    size_t position = 0;
};
void lirePNG(png_structp png, png_bytep d, size_t n);

// lireLignesPNG over the stream libpng reads through `lire` from `source`; true when `d.reduction` holds the
// rows. `crcCritiquesIgnores`: the stream's critical chunks were written by us, their CRCs left out.
bool decoderLignesPNG(void* source, png_rw_ptr lire, DecodagePNG& d, bool crcCritiquesIgnores = false);

// ---- WebP ----

// One frame's bitstream decoded straight at largeur x hauteur (libwebp scales while decoding), premultiplied.
std::optional<Bitmap> decoderTrameWebP(const uint8_t* o, size_t n, int largeur, int hauteur);

using Demultiplexeur = std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)>;

// The orientation held by the container's EXIF chunk; 1 without one.
int orientationWebP(const WebPDemuxer* demux);

// ---- AVIF (DecodageAVIF.cpp) ----

// The data is an ISO base media file whose brands name an AVIF picture or sequence.
bool donneesAVIF(std::span<const uint8_t> o);
// LecteurTrames::ouvrir for AVIF data: a still picture is one frame, an image sequence its frames.
std::unique_ptr<LecteurTrames> ouvrirAVIF(std::span<const uint8_t> o, int coteMax);
// premiereTrame for AVIF data: empty unless it is an image sequence the reader counts as animated.
std::vector<uint8_t> premiereTrameAVIF(std::span<const uint8_t> o);

// ---- BMP, ICO, CUR (DecodageBMP.cpp) ----

// The data starts as a BMP file ("BM" and a header it could hold).
bool donneesBMP(std::span<const uint8_t> o);
// decoderImage for a BMP file.
std::optional<Bitmap> decoderBMP(std::span<const uint8_t> o, int coteMax);
// decoderImage for an icon or a cursor: the entry the web engine draws of it at its own size.
std::optional<Bitmap> decoderIcone(std::span<const uint8_t> o, int coteMax);

}  // namespace sentrelle::plateforme::interne
