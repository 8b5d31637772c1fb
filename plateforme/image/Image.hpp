#pragma once
// Bitmaps and drawing: the application's stand-in for bitmap contexts, cropping and scaled drawing.
// An image is 8-bit red, green, blue, alpha in that byte order, alpha premultiplied, device RGB, row 0 at
// the top. Images share their pixels: a crop is a view of its parent, and writing through
// pixelsModifiables() first gives the image pixels of its own when they are shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sentrelle::plateforme {

// A rectangle in pixels (origin at the top-left corner).
struct Rectangle {
    double x = 0, y = 0, largeur = 0, hauteur = 0;
};

// A rectangle on whole pixels.
struct RectangleEntier {
    int64_t x = 0, y = 0, largeur = 0, hauteur = 0;
    bool operator==(const RectangleEntier&) const = default;
};

// The smallest rectangle on whole pixels that holds `r`: origin rounded down, far edges rounded up (an
// empty or non-finite rectangle gives an empty one).
RectangleEntier rectangleIntegral(const Rectangle& r);

class Bitmap {
public:
    Bitmap() = default;
    // A new image, every byte zero (transparent black). Throws std::invalid_argument past 1 << 28 pixels.
    Bitmap(int largeur, int hauteur);
    // An image over premultiplied RGBA bytes, rows packed (largeur * 4 bytes each).
    // Throws std::invalid_argument when the size does not match.
    Bitmap(int largeur, int hauteur, std::vector<uint8_t> rgba);

    int largeur() const { return largeur_; }
    int hauteur() const { return hauteur_; }
    bool vide() const { return largeur_ <= 0 || hauteur_ <= 0; }
    // Bytes from one row to the next.
    size_t pas() const { return pas_; }
    const uint8_t* ligne(int y) const { return debut_ + static_cast<size_t>(y) * pas_; }
    // The pixels for writing: copied first when another image shares them.
    uint8_t* pixelsModifiables();

    // The part of the image inside the integral rectangle of `r`, clipped to the image; none when that
    // is empty. The crop shares the pixels.
    std::optional<Bitmap> rogner(const Rectangle& r) const;
    std::optional<Bitmap> rogner(const RectangleEntier& r) const;

    // The pixels as packed premultiplied RGBA rows (a copy).
    std::vector<uint8_t> octets() const;

private:
    std::shared_ptr<std::vector<uint8_t>> tampon_;
    uint8_t* debut_ = nullptr;
    int largeur_ = 0, hauteur_ = 0;
    size_t pas_ = 0;
};

// Fills the whole image with one premultiplied colour.
void remplir(Bitmap& image, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Draws `source` stretched to the rectangle `cible` of `fond` (parts outside `fond` are dropped),
// composited source-over. Shrinking averages the covered area (each source pixel weighted by the part of
// it an output pixel covers); enlarging interpolates bilinearly; each axis on its own.
void dessiner(const Bitmap& source, Bitmap& fond, const RectangleEntier& cible);

// `source` stretched to largeur x hauteur on transparent black: the square renderings of the models.
// Reuses `cible`'s pixels when it already has that size and owns them.
void redimensionner(const Bitmap& source, int largeur, int hauteur, Bitmap& cible);

// The area average of `redimensionner` (shrinking only) fed one source row at a time, as a decoder delivers
// them, so that a large image is never held whole: it keeps its output, the sums of the output rows still
// open and the horizontal weights (a few rows' worth). Rows never given stay transparent black. Each axis
// of the output is at most the source's. Rows given in order give `redimensionner`'s result exactly
// (sources up to 65,536 pixels wide); otherwise within one step per channel.
class ReductionLignes {
public:
    // `dansLOrdre`: rows come from top to bottom (two rows of sums are then enough); otherwise (interlaced
    // images) any order, with the sums of every output row kept until `terminer`.
    ReductionLignes(int largeurSource, int hauteurSource, int largeur, int hauteur, bool dansLOrdre);
    ReductionLignes(const ReductionLignes&) = delete;
    ReductionLignes& operator=(const ReductionLignes&) = delete;
    ~ReductionLignes();

    // Adds source row y: largeurSource premultiplied RGBA pixels. A row may also come in parts (the passes
    // of an interlaced image), each with the pixels of the other parts zero. In order, a row above the last
    // one given is ignored, as is a row outside the source.
    void ajouterLigne(int y, const uint8_t* rgba);
    // The output (once; the object is spent after it).
    Bitmap terminer();

private:
    struct Etat;
    std::unique_ptr<Etat> e_;
};

// The image turned as EXIF orientation 1-8 says (1 and unknown values: unchanged).
Bitmap orienter(const Bitmap& image, int orientation);

// The image drawn stretched into a largeur x hauteur device-grey bitmap (8 bits, no alpha, one byte per
// pixel, rows from the top): `sortie` receives largeur * hauteur bytes. Each output byte is the area average
// of the pixels of its cell (cell c spans source columns [c * W / largeur, (c + 1) * W / largeur) in whole
// pixels, rows likewise), grey = (77 R + 150 G + 29 B + 128) >> 8 of the premultiplied colour (as drawn
// onto black). One pass over the pixels. An empty image gives zeros.
void dessinerGris(const Bitmap& image, int largeur, int hauteur, uint8_t* sortie);

// Straight (non-premultiplied) RGBA rows made premultiplied, in place.
void premultiplier(uint8_t* rgba, size_t pixels);

}  // namespace sentrelle::plateforme
