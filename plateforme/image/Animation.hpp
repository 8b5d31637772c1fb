#pragma once
// Animated pictures (GIF, APNG, animated WebP, AVIF image sequences), read one frame at a time for the model engine, and the still that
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
// is drawn on it (the previous frame's disposal applied: none, its rectangle cleared, or the canvas put back as it
// was before it; the frame blended over the canvas or copied onto it as its format says), at the thumbnail scale of
// the canvas (longer side at most `coteMax`, the aspect ratio kept, the rounding of decoderImage), the EXIF
// orientation decoderImage applies (PNG eXIf, WebP EXIF) applied to every frame. The first frame is the one
// decoderImage gives. A still picture (JPEG, a PNG without animation, a one-frame GIF or WebP) is one frame.
// A GIF's canvas is its logical screen enlarged to hold its first image whole, as the engine draws it; a later
// frame is drawn only where it lies on that canvas. An AVIF is shown as stored (the engine applies neither its
// rotation, its mirror nor its clean aperture), its primary item or its sequence as the engine picks them, and each
// frame of a sequence replaces the one before it whole.
//
// For an APNG whose default image is not part of its animation, that default image comes first (the engine shows
// it where it does not animate) and the animation's frames after it, from a clear canvas. An APNG gives no more
// frames than its acTL chunk declares, and its chunks are checked as they come (sizes, sequence numbers, each
// frame's rectangle inside the canvas): a fault is an error from there on.
class LecteurTrames {
public:
    // A reader over `octets`, which must outlive it; none when the data is not a picture this layer reads (a GIF,
    // PNG, WebP, AVIF, or a JPEG, BMP, ICO or CUR, which are one frame: an icon's is the entry decoderImage gives),
    // or its canvas is above pixelsMaxDecodage. What is read to open it:
    // a GIF up to its first image's descriptor, a PNG's header chunks, a WebP's header; a still picture is decoded
    // at once (none when it does not decode).
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> octets, int coteMax);
    virtual ~LecteurTrames() = default;

    // The container says it holds more than one frame (a GIF: a second image starts after the first; an APNG: its
    // acTL chunk, counting the default image when it is not a frame; a WebP: more than one frame, or an animation
    // cut short). premiereTrame gives a still only then.
    virtual bool animee() const = 0;
    // The canvas's full size and the thumbnail size of every frame (both turned when the orientation turns them).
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
// web engine shows a still; empty when the data is not an animation this layer reads (LecteurTrames::animee) or
// ends before its first frame does. Made from the bytes themselves, so the still keeps its full size: a GIF cut
// after its first image (the extensions before it kept but the looping one, the trailer added); a PNG without its
// acTL, fcTL and fdAT chunks (its default image); a WebP with its first ANMF frame only; for an AVIF image
// sequence, a PNG of its first frame at full size (the AVIF container has no simple cut). What follows the first
// frame may be damaged or cut: the still does not hold it.
std::vector<uint8_t> premiereTrame(std::span<const uint8_t> octets);

// Encoders for test fixtures and the benchmarks (not used by the product): every frame covers the whole canvas
// (all frames the same size), shown for `delaiMs` milliseconds, looping for ever, and decodes to what was given
// (GIF: each colour brought to the nearest of a fixed palette, the 6 x 6 x 6 cube and 39 greys, pixels under half
// opacity transparent; APNG and WebP lossless). Empty on failure.
std::vector<uint8_t> encoderGIFAnime(const std::vector<Bitmap>& trames, int delaiMs);
std::vector<uint8_t> encoderAPNG(const std::vector<Bitmap>& trames, int delaiMs);
std::vector<uint8_t> encoderWebPAnime(const std::vector<Bitmap>& trames, int delaiMs);

// AVIF of the frames (test fixtures and the benchmarks): one frame gives a still picture (its primary item), more
// an image sequence; `qualite` 1-100 (100: lossless). The transforms a file may ask of its reader (rotation `irot`
// in quarter turns anticlockwise, mirror `imir` about an axis, clean aperture `clap`) are written as asked, the
// pixels left as given; `fixe`, when set, is written as the primary item beside the sequence.
struct OptionsAVIF {
    int qualite = 90;
    int rotation = 0;   // irot: 0 (none) to 3
    int miroir = -1;    // imir: -1 (none), 0 or 1, the axis as the format numbers it
    std::optional<RectangleEntier> ouverture;  // clap: the part of the picture shown
    std::optional<Bitmap> fixe;
};
std::vector<uint8_t> encoderAVIF(const std::vector<Bitmap>& trames, int delaiMs, const OptionsAVIF& options = {});

}  // namespace sentrelle::plateforme
