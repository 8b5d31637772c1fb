// AVIF pictures and image sequences (libavif, with dav1d decoding and aom encoding). The decoder is told the pixel
// cap before it reads anything, so a frame above it is refused before a pixel is decoded; each decoded frame is
// converted to RGBA a strip of rows at a time (a shallow view of the decoded planes) straight into the thumbnail,
// so no RGBA image is ever held at full size. The picture is shown as the web engine shows it: the same source
// (the primary item or the sequence's track), the same checks.
#include <avif/avif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <tuple>

#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/linux/DecodageInterne.hpp"

namespace sentrelle::plateforme {

namespace {

using namespace interne;

// AV1's own limit on a frame's side.
constexpr uint32_t coteMaxAV1 = 65536;
// Frames a sequence may declare: libavif builds a table of its samples while parsing, which a tiny file could
// otherwise make huge (a constant sample size over millions of samples). Far above what any caller reads.
constexpr uint32_t tramesMaxAVIF = 100'000;
// Rows converted to RGBA at a time, and the rows above and below each strip converted with it so that chroma
// upsampling sees the same neighbours as over the whole picture.
constexpr uint32_t lignesBande = 32;
constexpr uint32_t margeBande = 4;
// A strip's RGBA bytes stay under this (a very wide picture converts fewer rows at a time).
constexpr size_t octetsMaxBande = size_t{4} << 20;


struct DestructionDecodeur {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using Decodeur = std::unique_ptr<avifDecoder, DestructionDecodeur>;

struct DestructionImage {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};
using ImageAVIF = std::unique_ptr<avifImage, DestructionImage>;

// The decoded picture's rows as premultiplied 8-bit RGBA, a strip at a time, into `reduction`. libavif converts
// every depth, range and matrix; each strip is a view of the decoded planes.
bool convertir(const avifImage* image, ReductionLignes& reduction) {
    const uint32_t w = image->width, h = image->height;
    const size_t lignes = octetsMaxBande / (size_t{w} * 4);
    const uint32_t bande =
        static_cast<uint32_t>(std::clamp<size_t>(lignes > 2 * margeBande ? lignes - 2 * margeBande : 0, 2, lignesBande)) &
        ~1u;
    ImageAVIF vue(avifImageCreateEmpty());
    if (!vue) return false;
    std::vector<uint8_t> tampon(size_t{w} * 4 * (bande + 2 * margeBande));
    for (uint32_t y = 0; y < h; y += bande) {
        const uint32_t fin = std::min(h, y + bande);
        // The view starts on an even row (the chroma planes of 4:2:0 have half as many).
        const uint32_t debut = (y >= margeBande ? y - margeBande : 0) & ~1u;
        const uint32_t finVue = std::min(h, fin + margeBande);
        const avifCropRect r{0, debut, w, finVue - debut};
        if (avifImageSetViewRect(vue.get(), image, &r) != AVIF_RESULT_OK) return false;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, vue.get());
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        rgb.alphaPremultiplied = AVIF_TRUE;
        rgb.pixels = tampon.data();
        rgb.rowBytes = w * 4;
        if (avifImageYUVToRGB(vue.get(), &rgb) != AVIF_RESULT_OK) return false;
        for (uint32_t ligne = y; ligne < fin; ++ligne)
            reduction.ajouterLigne(static_cast<int>(ligne), tampon.data() + size_t{ligne - debut} * rgb.rowBytes);
    }
    return true;
}

// The decoder over the data, parsed, with the caps set before anything is read; none when it cannot be parsed.
Decodeur decodeur(std::span<const uint8_t> o) {
    Decodeur d(avifDecoderCreate());
    if (!d) return d;
    d->maxThreads = 1;
    d->imageSizeLimit = static_cast<uint32_t>(pixelsMaxDecodage);
    d->imageDimensionLimit = coteMaxAV1;
    d->imageCountLimit = tramesMaxAVIF;
    // The engine's checks: a clean aperture must be valid and an alpha plane must declare its size, but a picture
    // without the pixel information property is read.
    d->strictFlags = AVIF_STRICT_CLAP_VALID | AVIF_STRICT_ALPHA_ISPE_REQUIRED;
    d->ignoreExif = AVIF_TRUE;
    d->ignoreXMP = AVIF_TRUE;
    // The engine's source: the image sequence when the major brand is "avis", the primary item when it is "avif",
    // else the sequence when there is one (libavif's automatic choice, which the engine makes as well).
    if (avifDecoderSetSource(d.get(), AVIF_DECODER_SOURCE_AUTO) != AVIF_RESULT_OK) return nullptr;
    if (avifDecoderSetIOMemory(d.get(), o.data(), o.size()) != AVIF_RESULT_OK || avifDecoderParse(d.get()) != AVIF_RESULT_OK)
        return nullptr;
    return d;
}

// A still picture or an image sequence, each frame a whole picture (an AV1 sequence's frames are not composed on a
// canvas: the engine replaces one with the next, transparent parts included). The picture is shown as stored: the
// engine applies none of the transforms a file may ask (rotation, mirror, clean aperture) and lays the picture out
// at its stored size, so they are ignored here too.
class LecteurAVIF final : public LecteurTrames {
public:
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> o, int coteMax) {
        auto l = std::make_unique<LecteurAVIF>();
        l->d_ = decodeur(o);
        if (!l->d_) return nullptr;
        const avifImage* image = l->d_->image;
        if (!tailleAdmise(image->width, image->height) || l->d_->imageCount < 1) return nullptr;
        l->w_ = image->width;
        l->h_ = image->height;
        std::tie(l->tw_, l->th_) = tailleVignette(l->w_, l->h_, coteMax);
        return l;
    }

    bool animee() const override { return d_->imageCount > 1; }
    int largeur() const override { return static_cast<int>(w_); }
    int hauteur() const override { return static_cast<int>(h_); }
    int largeurVignette() const override { return tw_; }
    int hauteurVignette() const override { return th_; }
    bool erreur() const override { return erreur_; }
    size_t tramesLues() const override { return lues_; }
    uint64_t pixelsDecodes() const override { return pixels_; }

    std::optional<Bitmap> suivante() override {
        if (fini_ || erreur_) return std::nullopt;
        const avifResult r = avifDecoderNextImage(d_.get());
        if (r == AVIF_RESULT_NO_IMAGES_REMAINING) {
            fini_ = true;
            return std::nullopt;
        }
        // A frame of another size than the container declared is damage (its thumbnail would not be this one).
        const avifImage* image = d_->image;
        if (r != AVIF_RESULT_OK || image->width != w_ || image->height != h_) return echouer();
        pixels_ += uint64_t{w_} * h_;
        ReductionLignes reduction(static_cast<int>(w_), static_cast<int>(h_), tw_, th_, true);
        if (!convertir(image, reduction)) return echouer();
        ++lues_;
        return reduction.terminer();
    }

private:
    std::nullopt_t echouer() {
        erreur_ = true;
        return std::nullopt;
    }

    Decodeur d_;
    uint32_t w_ = 0, h_ = 0;
    int tw_ = 0, th_ = 0;
    bool fini_ = false, erreur_ = false;
    size_t lues_ = 0;
    uint64_t pixels_ = 0;
};

}  // namespace

namespace interne {

bool donneesAVIF(std::span<const uint8_t> o) {
    // The first box: its size, "ftyp", the major brand, a minor version, then compatible brands to its end.
    if (o.size() < 16 || !commencePar(o, "ftyp", 4)) return false;
    const size_t taille = lireBE32(o.data());
    if (taille < 16 || taille > o.size() || taille % 4 != 0) return false;
    auto marqueAVIF = [&](size_t a) { return commencePar(o, "avif", a) || commencePar(o, "avis", a); };
    if (marqueAVIF(8)) return true;
    for (size_t a = 16; a < taille; a += 4)
        if (marqueAVIF(a)) return true;
    return false;
}

std::unique_ptr<LecteurTrames> ouvrirAVIF(std::span<const uint8_t> o, int coteMax) {
    if (coteMax < 1) return nullptr;
    return LecteurAVIF::ouvrir(o, coteMax);
}

std::vector<uint8_t> premiereTrameAVIF(std::span<const uint8_t> o) {
    auto l = LecteurAVIF::ouvrir(o, INT_MAX);
    if (!l || !l->animee()) return {};
    auto trame = l->suivante();
    return trame ? encoderPNG(*trame) : std::vector<uint8_t>{};
}

}  // namespace interne

namespace {

// The frame as an AVIF picture to encode: 4:4:4 with the identity matrix when lossless (the colour planes are the
// RGB values themselves), else 4:2:0 BT.601, full range; an alpha plane when `alpha`.
ImageAVIF imageAEncoder(const Bitmap& trame, bool sansPerte, bool alpha) {
    ImageAVIF image(avifImageCreate(static_cast<uint32_t>(trame.largeur()), static_cast<uint32_t>(trame.hauteur()), 8,
                                    sansPerte ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420));
    if (!image) return image;
    image->yuvRange = AVIF_RANGE_FULL;
    image->matrixCoefficients = sansPerte ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    std::vector<uint8_t> pixels = octetsDroits(trame);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
    rgb.pixels = pixels.data();
    rgb.rowBytes = static_cast<uint32_t>(trame.largeur()) * 4;
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK) return nullptr;
    return image;
}

// The transforms asked, written as properties of the picture.
bool ecrireTransformations(avifImage* image, const OptionsAVIF& options) {
    if (options.rotation != 0) {
        if (options.rotation < 0 || options.rotation > 3) return false;
        image->transformFlags |= AVIF_TRANSFORM_IROT;
        image->irot.angle = static_cast<uint8_t>(options.rotation);
    }
    if (options.miroir >= 0) {
        if (options.miroir > 1) return false;
        image->transformFlags |= AVIF_TRANSFORM_IMIR;
        image->imir.mode = static_cast<uint8_t>(options.miroir);
    }
    if (options.ouverture) {
        const RectangleEntier& o = *options.ouverture;
        if (o.x < 0 || o.y < 0 || o.largeur < 1 || o.hauteur < 1 || o.x + o.largeur > image->width ||
            o.y + o.hauteur > image->height)
            return false;
        const avifCropRect r{static_cast<uint32_t>(o.x), static_cast<uint32_t>(o.y), static_cast<uint32_t>(o.largeur),
                             static_cast<uint32_t>(o.hauteur)};
        avifDiagnostics diagnostics;
        if (!avifCleanApertureBoxConvertCropRect(&image->clap, &r, image->width, image->height, image->yuvFormat,
                                                 &diagnostics))
            return false;
        image->transformFlags |= AVIF_TRANSFORM_CLAP;
    }
    return true;
}

struct DestructionEncodeur {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};

bool opaque(const Bitmap& image) {
    for (int y = 0; y < image.hauteur(); ++y)
        for (int x = 0; x < image.largeur(); ++x)
            if (image.ligne(y)[x * 4 + 3] != 255) return false;
    return true;
}

bool alphaEcrit(const std::vector<Bitmap>& trames, bool alphaDemande) {
    return alphaDemande || !std::all_of(trames.begin(), trames.end(), opaque);
}

// The frames encoded by libavif: one a still picture, more an image sequence; an alpha plane when a frame is not
// opaque or `alpha` asks for one.
std::vector<uint8_t> encoderTrames(const std::vector<Bitmap>& trames, int delaiMs, const OptionsAVIF& options,
                                   bool alpha) {
    if (trames.empty() || trames[0].vide()) return {};
    for (const Bitmap& t : trames)
        if (t.largeur() != trames[0].largeur() || t.hauteur() != trames[0].hauteur()) return {};
    const bool sansPerte = options.qualite >= 100;
    alpha = alphaEcrit(trames, alpha);
    std::unique_ptr<avifEncoder, DestructionEncodeur> e(avifEncoderCreate());
    if (!e) return {};
    e->maxThreads = 1;
    e->speed = AVIF_SPEED_FASTEST;
    e->timescale = 1000;
    const int quantificateur =
        sansPerte ? AVIF_QUANTIZER_LOSSLESS : std::clamp((100 - options.qualite) * 63 / 100, 0, 63);
    e->minQuantizer = e->maxQuantizer = e->minQuantizerAlpha = e->maxQuantizerAlpha = quantificateur;
    const avifAddImageFlags drapeaux = trames.size() == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE;
    for (const Bitmap& t : trames) {
        ImageAVIF image = imageAEncoder(t, sansPerte, alpha);
        if (!image || !ecrireTransformations(image.get(), options)) return {};
        if (avifEncoderAddImage(e.get(), image.get(), static_cast<uint64_t>(std::max(delaiMs, 1)), drapeaux) !=
            AVIF_RESULT_OK)
            return {};
    }
    avifRWData sortie = AVIF_DATA_EMPTY;
    if (avifEncoderFinish(e.get(), &sortie) != AVIF_RESULT_OK) {
        avifRWDataFree(&sortie);
        return {};
    }
    std::vector<uint8_t> avif(sortie.data, sortie.data + sortie.size);
    avifRWDataFree(&sortie);
    return avif;
}

// The extents of the items of a file libavif wrote: where each item's offset and length are written in its iloc
// box (libavif writes version 0 or 1, 4-byte offsets and lengths, no base offset, one extent per item).
struct Etendue {
    size_t positionDecalage;
    uint32_t decalage, longueur;
};

std::optional<std::vector<Etendue>> etenduesItems(const std::vector<uint8_t>& f) {
    auto boite = [&](size_t debut, size_t fin, const char* type, size_t& contenu, size_t& finBoite) {
        for (size_t a = debut; a < fin && fin - a >= 8;) {
            const size_t n = lireBE32(f.data() + a);
            if (n < 8 || n > fin - a) return false;
            if (std::memcmp(f.data() + a + 4, type, 4) == 0) {
                contenu = a + 8;
                finBoite = a + n;
                return true;
            }
            a += n;
        }
        return false;
    };
    size_t meta = 0, finMeta = 0, iloc = 0, finIloc = 0;
    if (!boite(0, f.size(), "meta", meta, finMeta) || !boite(meta + 4, finMeta, "iloc", iloc, finIloc)) return std::nullopt;
    if (finIloc - iloc < 8) return std::nullopt;
    const uint8_t version = f[iloc];
    size_t a = iloc + 4;
    if (version > 1 || f[a] != 0x44 || (f[a + 1] & 0xF0) != 0) return std::nullopt;
    const size_t items = size_t{f[a + 2]} << 8 | f[a + 3];
    a += 4;
    std::vector<Etendue> v;
    for (size_t i = 0; i < items; ++i) {
        // Item id, construction method (version 1: 0, the file's own bytes), data reference, one extent.
        const size_t entete = version == 1 ? 6 : 4;
        if (finIloc - a < entete + 2 + 8 || (version == 1 && (f[a + 3] & 0x0F) != 0) || f[a + entete] != 0 ||
            f[a + entete + 1] != 1)
            return std::nullopt;
        a += entete + 2;
        v.push_back({a, lireBE32(f.data() + a), lireBE32(f.data() + a + 4)});
        a += 8;
    }
    return v;
}

// The sequence with `fixe` as its primary item: libavif writes the first frame as the primary item, its data
// shared with the track's first sample, so the still's own data is added in a second mdat box and the item's
// extent pointed at it. Both files must hold the same items (colour, and alpha when either has it).
std::vector<uint8_t> avecFixe(std::vector<uint8_t> sequence, const std::vector<uint8_t>& fixe) {
    auto items = etenduesItems(sequence), itemsFixe = etenduesItems(fixe);
    if (!items || !itemsFixe || items->size() != itemsFixe->size()) return {};
    std::vector<uint8_t> mdat(8);
    for (size_t i = 0; i < items->size(); ++i) {
        const Etendue& e = (*itemsFixe)[i];
        if (e.decalage > fixe.size() || fixe.size() - e.decalage < e.longueur) return {};
        const uint32_t decalage = static_cast<uint32_t>(sequence.size() + mdat.size());
        mdat.insert(mdat.end(), fixe.begin() + e.decalage, fixe.begin() + e.decalage + e.longueur);
        uint8_t* p = sequence.data() + (*items)[i].positionDecalage;
        for (int k = 0; k < 4; ++k) {
            p[k] = static_cast<uint8_t>(decalage >> (24 - 8 * k));
            p[4 + k] = static_cast<uint8_t>(e.longueur >> (24 - 8 * k));
        }
    }
    const uint32_t n = static_cast<uint32_t>(mdat.size());
    for (int k = 0; k < 4; ++k) mdat[k] = static_cast<uint8_t>(n >> (24 - 8 * k));
    std::memcpy(mdat.data() + 4, "mdat", 4);
    sequence.insert(sequence.end(), mdat.begin(), mdat.end());
    return sequence;
}

}  // namespace

std::vector<uint8_t> encoderAVIF(const std::vector<Bitmap>& trames, int delaiMs, const OptionsAVIF& options) {
    if (!options.fixe) return encoderTrames(trames, delaiMs, options, false);
    // The still and the frames encoded alike (the same size, alpha in both or neither).
    if (trames.size() < 2 || options.fixe->largeur() != trames[0].largeur() ||
        options.fixe->hauteur() != trames[0].hauteur())
        return {};
    const bool alpha = alphaEcrit(trames, !opaque(*options.fixe));
    const auto sequence = encoderTrames(trames, delaiMs, options, alpha);
    const auto fixe = encoderTrames({*options.fixe}, delaiMs, options, alpha);
    if (sequence.empty() || fixe.empty()) return {};
    return avecFixe(sequence, fixe);
}

}  // namespace sentrelle::plateforme
