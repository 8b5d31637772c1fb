#pragma once
// Animated pictures (GIF, APNG, animated WebP), read one frame at a time for the model engine, and the still that
// replaces an animation whose frames were not all judged. The bytes come from web pages, so they are hostile:
// the canvas size is checked against the pixel cap before anything is allocated, every frame is decoded straight
// into the thumbnail scale (never whole), and the reader counts what it decoded so that its caller can stop it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "plateforme/image/Image.hpp"

namespace sentrelle::plateforme {

// The frames of a picture as the web engine shows them one after the other: each the whole canvas once that frame
// is drawn on it (the previous frame's disposal applied, the frame blended or copied as its format says), at the
// thumbnail scale of the canvas (longer side at most `coteMax`, the aspect ratio kept). The first frame is the one
// decoderImage gives. A still picture (JPEG, a PNG without animation, a one-frame GIF or WebP) is one frame.
//
// For an APNG whose default image is not part of its animation, that default image comes first (the engine shows
// it where it does not animate) and the animation's frames after it.
class LecteurTrames {
public:
    // A reader over `octets`, which must outlive it; none when the data is not a GIF, PNG or WebP picture this
    // layer reads, or its canvas is above pixelsMaxDecodage.
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> octets, int coteMax);
    virtual ~LecteurTrames() = default;

    // The container says it holds more than one frame.
    virtual bool animee() const = 0;
    // The canvas's full size and the thumbnail size of every frame.
    virtual int largeur() const = 0;
    virtual int hauteur() const = 0;
    virtual int largeurVignette() const = 0;
    virtual int hauteurVignette() const = 0;
    // The next frame, composed as described above; none once the last frame was given, or when the data is
    // damaged (then erreur() is true: what follows cannot be told, and the caller must not count on it).
    virtual std::optional<Bitmap> suivante() = 0;
    virtual bool erreur() const = 0;
    // Frames given so far, and the pixels of the frames decoded so far at their declared size (the work a hostile
    // animation makes; each frame counts its own rectangle).
    virtual size_t tramesLues() const = 0;
    virtual uint64_t pixelsDecodes() const = 0;
};

// The same picture, in its own format, holding its first frame only (what LecteurTrames gives first), so that the
// web engine shows a still; empty when the data is not an animation this layer reads. Made from the bytes
// themselves (the other frames and the animation's control data dropped), so the still keeps its full size.
std::vector<uint8_t> premiereTrame(std::span<const uint8_t> octets);

// Encoders for test fixtures and the benchmarks (not used by the product): every frame covers the whole canvas
// (all frames the same size), shown for `delaiMs` milliseconds, looping for ever. Empty on failure.
std::vector<uint8_t> encoderGIFAnime(const std::vector<Bitmap>& trames, int delaiMs);
std::vector<uint8_t> encoderAPNG(const std::vector<Bitmap>& trames, int delaiMs);
std::vector<uint8_t> encoderWebPAnime(const std::vector<Bitmap>& trames, int delaiMs);

}  // namespace sentrelle::plateforme
