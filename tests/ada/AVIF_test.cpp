// AVIF pictures and image sequences: read as the web engine shows them (its source, its checks, no transform),
// converted a strip at a time into the thumbnail, bounded, and the still of a sequence's first frame.
#include <avif/avif.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "support/ImagesTest.hpp"

namespace sentrelle::plateforme {
namespace {

using tests::Pixel;
using tests::pixel;

constexpr Pixel gris{128, 128, 128, 255}, vert{0, 255, 0, 255}, bleu{0, 0, 255, 255}, rouge{255, 0, 0, 255},
    blanc{255, 255, 255, 255}, transparent{0, 0, 0, 0};

Bitmap unie(int w, int h, Pixel c) {
    Bitmap b(w, h);
    remplir(b, c[0], c[1], c[2], c[3]);
    return b;
}

// Four quadrants: red top left, green top right, blue bottom left, white bottom right.
Bitmap quadrants(int w, int h) {
    Bitmap b(w, h);
    uint8_t* p = b.pixelsModifiables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel& c = y < h / 2 ? (x < w / 2 ? rouge : vert) : (x < w / 2 ? bleu : blanc);
            std::copy(c.begin(), c.end(), p + (static_cast<size_t>(y) * w + x) * 4);
        }
    return b;
}

// Smooth colour ramps (and an alpha ramp when `alpha`), premultiplied: every row and column differs, so a strip
// converted with the wrong chroma neighbours shows.
Bitmap degrade(int w, int h, bool alpha) {
    Bitmap b(w, h);
    uint8_t* p = b.pixelsModifiables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
            const uint32_t a = alpha ? static_cast<uint32_t>(64 + 191 * x / std::max(1, w - 1)) : 255;
            const uint32_t c[3] = {static_cast<uint32_t>(255 * x / std::max(1, w - 1)),
                                   static_cast<uint32_t>(255 * y / std::max(1, h - 1)),
                                   static_cast<uint32_t>((x * 7 + y * 13) % 256)};
            for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>((c[k] * a + 127) / 255);
            q[3] = static_cast<uint8_t>(a);
        }
    return b;
}

// Every channel of the pixel within `ecart` of `c`.
bool proche(const Pixel& p, const Pixel& c, int ecart) {
    for (int k = 0; k < 4; ++k)
        if (std::abs(p[k] - c[k]) > ecart) return false;
    return true;
}

std::string texte(const Pixel& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

std::vector<Bitmap> toutes(LecteurTrames& l) {
    std::vector<Bitmap> v;
    while (auto t = l.suivante()) v.push_back(std::move(*t));
    return v;
}

// ---- Fixtures written with libavif directly (depths, ranges and matrices the fixture encoder does not offer) ----

struct Codage {
    uint32_t profondeur = 8;
    avifPixelFormat format = AVIF_PIXEL_FORMAT_YUV420;
    avifRange plage = AVIF_RANGE_FULL;
    avifMatrixCoefficients matrice = AVIF_MATRIX_COEFFICIENTS_BT601;
    int quantificateur = 8;
};

std::vector<uint8_t> avifDe(const std::vector<Bitmap>& trames, const Codage& c) {
    avifEncoder* e = avifEncoderCreate();
    e->speed = AVIF_SPEED_FASTEST;
    e->timescale = 1000;
    e->minQuantizer = e->maxQuantizer = e->minQuantizerAlpha = e->maxQuantizerAlpha = c.quantificateur;
    // An alpha plane in every frame when one frame is not opaque (a sequence's frames are alike).
    bool alpha = false;
    for (const Bitmap& t : trames)
        for (int y = 0; y < t.hauteur(); ++y)
            for (int x = 0; x < t.largeur(); ++x) alpha = alpha || t.ligne(y)[x * 4 + 3] != 255;
    bool ok = true;
    for (const Bitmap& t : trames) {
        avifImage* image = avifImageCreate(static_cast<uint32_t>(t.largeur()), static_cast<uint32_t>(t.hauteur()),
                                           c.profondeur, c.format);
        image->yuvRange = c.plage;
        image->matrixCoefficients = c.matrice;
        // Straight RGBA from the premultiplied bitmap.
        std::vector<uint8_t> pixels = t.octets();
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint32_t a = pixels[i + 3];
            for (int k = 0; k < 3 && a != 0 && a != 255; ++k)
                pixels[i + k] = static_cast<uint8_t>(std::min<uint32_t>(255, (pixels[i + k] * 255 + a / 2) / a));
        }
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
        rgb.pixels = pixels.data();
        rgb.rowBytes = static_cast<uint32_t>(t.largeur()) * 4;
        ok = ok && avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK &&
             avifEncoderAddImage(e, image, 100,
                                 trames.size() == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE) ==
                 AVIF_RESULT_OK;
        avifImageDestroy(image);
    }
    avifRWData sortie = AVIF_DATA_EMPTY;
    ok = ok && avifEncoderFinish(e, &sortie) == AVIF_RESULT_OK;
    avifEncoderDestroy(e);
    std::vector<uint8_t> v(sortie.data, sortie.data + sortie.size);
    avifRWDataFree(&sortie);
    EXPECT_TRUE(ok);
    return v;
}

// Every frame decoded by libavif and converted whole to premultiplied 8-bit RGBA, as a reader of the whole picture
// would (the engine's conversion).
std::vector<Bitmap> conversionsEntieres(const std::vector<uint8_t>& avif) {
    std::vector<Bitmap> v;
    avifDecoder* d = avifDecoderCreate();
    if (avifDecoderSetIOMemory(d, avif.data(), avif.size()) == AVIF_RESULT_OK && avifDecoderParse(d) == AVIF_RESULT_OK)
        while (avifDecoderNextImage(d) == AVIF_RESULT_OK) {
            avifRGBImage rgb;
            avifRGBImageSetDefaults(&rgb, d->image);
            rgb.format = AVIF_RGB_FORMAT_RGBA;
            rgb.depth = 8;
            rgb.alphaPremultiplied = AVIF_TRUE;
            std::vector<uint8_t> pixels(size_t{d->image->width} * d->image->height * 4);
            rgb.pixels = pixels.data();
            rgb.rowBytes = d->image->width * 4;
            if (avifImageYUVToRGB(d->image, &rgb) != AVIF_RESULT_OK) break;
            v.emplace_back(static_cast<int>(d->image->width), static_cast<int>(d->image->height), std::move(pixels));
        }
    avifDecoderDestroy(d);
    return v;
}

// ---- Boxes of a file, found and changed in place ----

uint32_t lireBE32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

void ecrireBE32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Where the `rang`-th box of that type (from 0) starts, searched by its type anywhere in the file (the fixtures
// hold no pixel data that could spell a type: they are tiny and flat).
size_t boite(const std::vector<uint8_t>& f, const char* type, int rang = 0) {
    for (size_t a = 4; a + 4 <= f.size(); ++a)
        if (std::memcmp(f.data() + a, type, 4) == 0 && rang-- == 0) return a - 4;
    ADD_FAILURE() << "pas de boîte " << type;
    return 0;
}

// The file with the declared size of its (first) ispe box changed.
std::vector<uint8_t> avecIspe(std::vector<uint8_t> f, uint32_t w, uint32_t h) {
    const size_t a = boite(f, "ispe");
    ecrireBE32(f.data() + a + 12, w);
    ecrireBE32(f.data() + a + 16, h);
    return f;
}

std::vector<uint8_t> avecMarqueMajeure(std::vector<uint8_t> f, const char* marque) {
    std::memcpy(f.data() + 8, marque, 4);
    return f;
}

// ---- Reading ----

TEST(AVIF, ImagesEtSequences) {
    const Bitmap q = quadrants(200, 100), qImpaire = quadrants(37, 23);
    // Transparent on the left, blue on the right.
    Bitmap demiTransparente = unie(64, 48, transparent);
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x)
            std::copy(bleu.begin(), bleu.end(), demiTransparente.pixelsModifiables() + (static_cast<size_t>(y) * 64 + x) * 4);
    auto options = [](int qualite, int rotation = 0, int miroir = -1, std::optional<RectangleEntier> ouverture = {}) {
        OptionsAVIF o;
        o.qualite = qualite;
        o.rotation = rotation;
        o.miroir = miroir;
        o.ouverture = ouverture;
        return o;
    };
    // What each frame must show: the colour at a few points of the thumbnail (as fractions of its sides).
    using Attendu = std::vector<std::pair<std::pair<double, double>, Pixel>>;
    const Attendu attenduQuadrants = {{{0.25, 0.25}, rouge}, {{0.75, 0.25}, vert}, {{0.25, 0.75}, bleu}, {{0.75, 0.75}, blanc}};
    const struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        int coteMax;
        std::pair<int, int> taille, vignette;
        std::vector<Attendu> trames;
        int ecart;
    } cas[] = {
        {"fixe sans perte", encoderAVIF({q}, 100, options(100)), 640, {200, 100}, {200, 100}, {attenduQuadrants}, 0},
        {"fixe impaire", encoderAVIF({qImpaire}, 100, options(100)), 640, {37, 23}, {37, 23}, {attenduQuadrants}, 0},
        {"fixe avec perte réduite", encoderAVIF({q}, 100, options(90)), 50, {200, 100}, {50, 25}, {attenduQuadrants}, 12},
        {"impaire réduite", encoderAVIF({qImpaire}, 100, options(100)), 10, {37, 23}, {10, 6}, {attenduQuadrants}, 0},
        {"alpha", encoderAVIF({unie(30, 20, {0, 128, 0, 128})}, 100, options(100)), 640, {30, 20}, {30, 20},
         {{{{0.5, 0.5}, {0, 128, 0, 128}}}}, 1},
        {"séquence", encoderAVIF({unie(64, 48, gris), unie(64, 48, vert), unie(64, 48, bleu)}, 100, options(90)), 32,
         {64, 48}, {32, 24}, {{{{0.5, 0.5}, gris}}, {{{0.5, 0.5}, vert}}, {{{0.5, 0.5}, bleu}}}, 6},
        // Each frame of a sequence replaces the previous one, its transparent parts included.
        {"séquence alpha", encoderAVIF({unie(64, 48, rouge), demiTransparente}, 100, options(100)), 640, {64, 48},
         {64, 48}, {{{{0.25, 0.5}, rouge}, {{0.75, 0.5}, rouge}}, {{{0.25, 0.5}, transparent}, {{0.75, 0.5}, bleu}}}, 0},
        // The engine applies none of the transforms: the picture as stored, at its stored size.
        {"rotation", encoderAVIF({q}, 100, options(100, 1)), 640, {200, 100}, {200, 100}, {attenduQuadrants}, 0},
        {"rotation 180", encoderAVIF({q}, 100, options(100, 2)), 640, {200, 100}, {200, 100}, {attenduQuadrants}, 0},
        {"miroir haut-bas", encoderAVIF({q}, 100, options(100, 0, 0)), 640, {200, 100}, {200, 100}, {attenduQuadrants}, 0},
        {"miroir gauche-droite", encoderAVIF({q}, 100, options(100, 0, 1)), 640, {200, 100}, {200, 100},
         {attenduQuadrants}, 0},
        {"ouverture", encoderAVIF({q}, 100, options(100, 0, -1, RectangleEntier{20, 10, 120, 60})), 640, {200, 100},
         {200, 100}, {attenduQuadrants}, 0},
        {"rotation et miroir réduits", encoderAVIF({q}, 100, options(100, 3, 1)), 100, {200, 100}, {100, 50},
         {attenduQuadrants}, 0},
        {"séquence tournée", encoderAVIF({q, q}, 100, options(100, 1)), 640, {200, 100}, {200, 100},
         {attenduQuadrants, attenduQuadrants}, 0},
        {"10 bits limitée BT.709", avifDe({q}, {10, AVIF_PIXEL_FORMAT_YUV420, AVIF_RANGE_LIMITED, AVIF_MATRIX_COEFFICIENTS_BT709, 4}),
         640, {200, 100}, {200, 100}, {attenduQuadrants}, 16},
        {"12 bits 4:4:4", avifDe({q}, {12, AVIF_PIXEL_FORMAT_YUV444, AVIF_RANGE_FULL, AVIF_MATRIX_COEFFICIENTS_BT601, 4}),
         640, {200, 100}, {200, 100}, {attenduQuadrants}, 8},
        {"10 bits séquence alpha",
         avifDe({unie(40, 30, {0, 128, 0, 128}), unie(40, 30, gris)}, {10, AVIF_PIXEL_FORMAT_YUV420, AVIF_RANGE_FULL,
                                                                          AVIF_MATRIX_COEFFICIENTS_BT601, 2}),
         20, {40, 30}, {20, 15}, {{{{0.5, 0.5}, {0, 128, 0, 128}}}, {{{0.5, 0.5}, gris}}}, 6},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_FALSE(c.octets.empty());
        auto l = LecteurTrames::ouvrir(c.octets, c.coteMax);
        ASSERT_TRUE(l);
        EXPECT_EQ(std::pair(l->largeur(), l->hauteur()), c.taille);
        EXPECT_EQ(std::pair(l->largeurVignette(), l->hauteurVignette()), c.vignette);
        EXPECT_EQ(l->animee(), c.trames.size() > 1);
        const auto trames = toutes(*l);
        EXPECT_FALSE(l->erreur());
        ASSERT_EQ(trames.size(), c.trames.size());
        EXPECT_EQ(l->tramesLues(), c.trames.size());
        EXPECT_EQ(l->pixelsDecodes(), c.trames.size() * static_cast<uint64_t>(c.taille.first * c.taille.second));
        for (size_t i = 0; i < trames.size(); ++i) {
            ASSERT_EQ(std::pair(trames[i].largeur(), trames[i].hauteur()), c.vignette);
            for (const auto& [ou, couleur] : c.trames[i]) {
                const Pixel p = pixel(trames[i], static_cast<int>(ou.first * c.vignette.first),
                                      static_cast<int>(ou.second * c.vignette.second));
                EXPECT_TRUE(proche(p, couleur, c.ecart)) << "trame " << i << " : " << texte(p) << " au lieu de " << texte(couleur);
            }
        }
        // decoderImage gives the first frame, with the full size the reader reports.
        int w = 0, h = 0;
        auto image = decoderImage(c.octets, c.coteMax, w, h);
        ASSERT_TRUE(image);
        EXPECT_EQ(std::pair(w, h), c.taille);
        EXPECT_EQ(image->octets(), trames[0].octets());
    }
}

TEST(AVIF, ConversionParBandesCommeEntiere) {
    // Tall pictures (several strips), converted strip by strip at full size, give libavif's conversion of the whole
    // picture byte for byte: 4:2:0 chroma upsampled across strip edges, depths, ranges, alpha.
    const struct {
        const char* nom;
        Bitmap image;
        Codage codage;
    } cas[] = {
        {"4:2:0 8 bits", degrade(21, 150, false), {}},
        {"4:2:0 10 bits limitée alpha", degrade(16, 101, true),
         {10, AVIF_PIXEL_FORMAT_YUV420, AVIF_RANGE_LIMITED, AVIF_MATRIX_COEFFICIENTS_BT709, 8}},
        {"4:2:2 12 bits", degrade(9, 77, false), {12, AVIF_PIXEL_FORMAT_YUV422, AVIF_RANGE_FULL, AVIF_MATRIX_COEFFICIENTS_BT601, 8}},
        {"4:0:0", degrade(12, 70, false), {8, AVIF_PIXEL_FORMAT_YUV400, AVIF_RANGE_FULL, AVIF_MATRIX_COEFFICIENTS_BT601, 8}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto octets = avifDe({c.image, c.image}, c.codage);
        const auto attendues = conversionsEntieres(octets);
        ASSERT_EQ(attendues.size(), 2u);
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l);
        const auto trames = toutes(*l);
        ASSERT_EQ(trames.size(), 2u);
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(trames[i].octets(), attendues[i].octets()) << "trame " << i;
    }
}

TEST(AVIF, SourceChoisieCommeLeMoteur) {
    // A still grey primary item beside a green sequence: the major brand chooses, as the engine does ("avis": the
    // sequence; "avif": the item; another: the sequence, there being one).
    OptionsAVIF o;
    o.qualite = 100;
    o.fixe = unie(32, 24, gris);
    const auto mixte = encoderAVIF({unie(32, 24, vert), unie(32, 24, vert)}, 100, o);
    ASSERT_FALSE(mixte.empty());
    const struct {
        const char* marque;
        Pixel couleur;
        size_t trames;
    } cas[] = {{"avis", vert, 2}, {"avif", gris, 1}, {"mif1", vert, 2}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.marque);
        const auto octets = avecMarqueMajeure(mixte, c.marque);
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->animee(), c.trames > 1);
        const auto trames = toutes(*l);
        ASSERT_EQ(trames.size(), c.trames);
        for (const auto& t : trames) EXPECT_EQ(pixel(t, 16, 12), c.couleur);
        auto image = decoderImage(octets, 640);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixel(*image, 16, 12), c.couleur);
        EXPECT_EQ(premiereTrame(octets).empty(), c.trames == 1);
    }
}

TEST(AVIF, MarquesDuConteneur) {
    const auto fixe = encoderAVIF({unie(8, 6, gris)}, 100, {});
    ASSERT_FALSE(fixe.empty());
    // The brands rewritten in place (the file's offsets stay right): a major brand and four compatible ones.
    ASSERT_EQ(lireBE32(fixe.data()), 32u);
    auto avecMarques = [&](const char* majeure, const std::vector<const char*>& compatibles) {
        auto f = avecMarqueMajeure(fixe, majeure);
        for (size_t i = 0; i < 4; ++i) std::memcpy(f.data() + 16 + 4 * i, compatibles[i], 4);
        return f;
    };
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        bool lue;
    } cas[] = {
        {"marque majeure", fixe, true},
        {"marque compatible seulement", avecMarques("mif1", {"miaf", "MA1A", "mif1", "avif"}), true},
        {"séquence compatible", [&] {
             // A sequence's brands (its ftyp holds seven compatible ones): "avis" among them only.
             auto f = encoderAVIF({unie(8, 6, gris), unie(8, 6, vert)}, 100, {});
             EXPECT_EQ(lireBE32(f.data()), 44u);
             std::memcpy(f.data() + 8, "msf1", 4);
             std::memcpy(f.data() + 16, "iso8", 4);  // was "avif"
             EXPECT_TRUE(std::memcmp(f.data() + 20, "avis", 4) == 0);
             return f;
         }(), true},
        {"autre marque", avecMarques("mif1", {"miaf", "heic", "mif1", "MA1A"}), false},
        {"boîte ftyp plus longue que les données", [&] {
             auto f = fixe;
             ecrireBE32(f.data(), static_cast<uint32_t>(f.size() + 4));
             return f;
         }(), false},
        {"boîte ftyp trop courte", [&] {
             auto f = fixe;
             ecrireBE32(f.data(), 12);
             return f;
         }(), false},
        {"coupée dans ftyp", std::vector<uint8_t>(fixe.begin(), fixe.begin() + 12), false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(decoderImage(c.octets, 640).has_value(), c.lue);
        EXPECT_EQ(LecteurTrames::ouvrir(c.octets, 640) != nullptr, c.lue);
    }
}

TEST(AVIF, ControlesDuMoteur) {
    // The engine reads a picture without its pixel information property, but refuses an invalid clean aperture and
    // an alpha plane that declares no size.
    const auto fixe = encoderAVIF({unie(16, 12, gris)}, 100, {});
    OptionsAVIF o;
    o.ouverture = RectangleEntier{2, 2, 8, 6};
    const auto ouverture = encoderAVIF({unie(16, 12, gris)}, 100, o);
    const auto alpha = encoderAVIF({unie(16, 12, {0, 128, 0, 128})}, 100, {});
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        bool lue;
    } cas[] = {
        {"sans pixi", [&] {
             auto f = fixe;
             std::memcpy(f.data() + boite(f, "pixi") + 4, "xixi", 4);
             return f;
         }(), true},
        {"ouverture valide", ouverture, true},
        {"ouverture hors de l'image", [&] {
             auto f = ouverture;
             ecrireBE32(f.data() + boite(f, "clap") + 8, 40);
             return f;
         }(), false},
        {"ouverture fractionnaire", [&] {
             auto f = ouverture;
             ecrireBE32(f.data() + boite(f, "clap") + 8, 17);
             ecrireBE32(f.data() + boite(f, "clap") + 12, 2);
             return f;
         }(), false},
        {"alpha sans ispe", [&] {
             // The alpha item's first association (its ispe) made empty.
             auto f = alpha;
             const size_t ipma = boite(f, "ipma");
             const size_t entrees = ipma + 16;  // size, type, version and flags, entry count
             const size_t deuxieme = entrees + 3 + f[entrees + 2];
             EXPECT_EQ(f[deuxieme + 1], 2);  // item 2, the alpha plane
             f[deuxieme + 3] = 0;
             return f;
         }(), false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(decoderImage(c.octets, 640).has_value(), c.lue);
    }
}

TEST(AVIF, PlafondAvantDecodage) {
    // A small file declaring more than the cap (or sides beyond AV1's) is refused before anything is decoded; one
    // whose frames do not have the declared size is damaged.
    const auto fixe = encoderAVIF({unie(16, 12, gris)}, 100, {});
    const auto sequence = encoderAVIF({unie(16, 12, gris), unie(16, 12, vert)}, 100, {});
    for (const auto& f : {fixe, sequence})
        for (auto [w, h] : {std::pair<uint32_t, uint32_t>{8000, 6000}, {40'000'001, 1}, {100'000, 100}, {0, 12}}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            const auto octets = avecIspe(f, w, h);
            EXPECT_FALSE(decoderImage(octets, 640));
            EXPECT_FALSE(LecteurTrames::ouvrir(octets, 640));
            EXPECT_TRUE(premiereTrame(octets).empty());
        }
    // The track's declared size, for a sequence.
    auto trackGeant = sequence;
    const size_t tkhd = boite(trackGeant, "tkhd");
    ASSERT_EQ(trackGeant[tkhd + 8], 1);  // version 1: the width and height (16.16) at 84 and 88 after the flags
    ecrireBE32(trackGeant.data() + tkhd + 12 + 84, 8000u << 16);
    ecrireBE32(trackGeant.data() + tkhd + 12 + 88, 6000u << 16);
    EXPECT_FALSE(LecteurTrames::ouvrir(trackGeant, 640));
    // Declared smaller than its AV1 frame: libavif scales the frame to the declared size, and so the engine shows it
    // (the quadrants at half size), which is the size counted.
    auto l = LecteurTrames::ouvrir(avecIspe(encoderAVIF({quadrants(200, 100)}, 100, {}), 100, 50), 640);
    ASSERT_TRUE(l);
    EXPECT_EQ(std::pair(l->largeur(), l->hauteur()), std::pair(100, 50));
    auto trame = l->suivante();
    ASSERT_TRUE(trame);
    EXPECT_EQ(std::pair(trame->largeur(), trame->hauteur()), std::pair(100, 50));
    for (auto [x, y, c] : {std::tuple{25, 12, rouge}, {75, 12, vert}, {25, 37, bleu}, {75, 37, blanc}})
        EXPECT_TRUE(proche(pixel(*trame, x, y), c, 12)) << x << "," << y << " : " << texte(pixel(*trame, x, y));
    EXPECT_EQ(l->pixelsDecodes(), 100u * 50u);
}

TEST(AVIF, DonneesAbimees) {
    // A sequence cut short gives the frames before the cut, then an error; cut before its frames, nothing.
    const std::vector<Bitmap> trames = {unie(32, 24, gris), unie(32, 24, vert), unie(32, 24, bleu), unie(32, 24, rouge)};
    const auto octets = encoderAVIF(trames, 100, {});
    ASSERT_FALSE(octets.empty());
    const size_t mdat = boite(octets, "mdat");
    const size_t stsz = boite(octets, "stsz");
    // The samples follow one another in mdat, in order: the last starts where the others end.
    ASSERT_EQ(lireBE32(octets.data() + stsz + 16), 4u);
    size_t debutDerniere = mdat + 8;
    for (int i = 0; i < 3; ++i) debutDerniere += lireBE32(octets.data() + stsz + 20 + 4 * i);
    // A frame's data overwritten with garbage: the frames before it. Data cut short, even with the mdat box's size
    // made to fit, is refused whole (libavif checks every sample lies in the data), and the engine shows nothing of
    // it either.
    auto coupee = [&](size_t taille) {
        std::vector<uint8_t> f(octets.begin(), octets.begin() + static_cast<long>(taille));
        ecrireBE32(f.data() + mdat, static_cast<uint32_t>(taille - mdat));
        return f;
    };
    auto abimee = [&](size_t debut, size_t n) {
        auto f = octets;
        std::fill(f.begin() + static_cast<long>(debut), f.begin() + static_cast<long>(debut + n), 0xFF);
        return f;
    };
    const size_t debutTroisieme = debutDerniere - lireBE32(octets.data() + stsz + 20 + 8);
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        bool ouvert;
        size_t lues;
    } cas[] = {
        {"coupée dans la dernière trame", coupee(debutDerniere + 3), false, 0},
        {"dernière trame illisible", abimee(debutDerniere, 8), true, 3},
        {"troisième trame illisible", abimee(debutTroisieme, 8), true, 2},
        {"coupée dans la boîte moov", std::vector<uint8_t>(octets.begin(), octets.begin() + static_cast<long>(boite(octets, "moov") + 40)), false, 0},
        {"coupée dans la boîte meta", std::vector<uint8_t>(octets.begin(), octets.begin() + static_cast<long>(boite(octets, "meta") + 40)), false, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto l = LecteurTrames::ouvrir(c.octets, 640);
        ASSERT_EQ(l != nullptr, c.ouvert);
        if (!l) continue;
        const auto lues = toutes(*l);
        EXPECT_TRUE(l->erreur());
        ASSERT_EQ(lues.size(), c.lues);
        EXPECT_EQ(l->tramesLues(), c.lues);
        EXPECT_EQ(l->pixelsDecodes(), c.lues * 32u * 24u);
        for (size_t i = 0; i < lues.size(); ++i) EXPECT_TRUE(proche(pixel(lues[i], 16, 12), pixel(trames[i], 16, 12), 6));
        EXPECT_FALSE(l->suivante());
    }
}

TEST(AVIF, PremiereTrameEnPNG) {
    // A sequence's still is a PNG of its first frame at full size; a still picture has none.
    const auto sequence = encoderAVIF({unie(300, 200, vert), unie(300, 200, gris)}, 100, {});
    const auto premiere = premiereTrame(sequence);
    ASSERT_FALSE(premiere.empty());
    int w = 0, h = 0;
    auto image = decoderImage(premiere, 1000, w, h);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::pair(w, h), std::pair(300, 200));
    EXPECT_TRUE(proche(pixel(*image, 150, 100), vert, 6));
    auto l = LecteurTrames::ouvrir(premiere, 640);
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->animee());
    EXPECT_TRUE(premiereTrame(encoderAVIF({unie(30, 20, vert)}, 100, {})).empty());
    // Cut before its first frame's data: no still.
    EXPECT_TRUE(premiereTrame(std::vector<uint8_t>(sequence.begin(), sequence.begin() + static_cast<long>(boite(sequence, "mdat") + 12))).empty());
}

TEST(AVIF, EncodeurRefuse) {
    OptionsAVIF rotation, miroir, ouverture, fixe;
    rotation.rotation = 4;
    miroir.miroir = 2;
    ouverture.ouverture = RectangleEntier{10, 10, 30, 30};
    fixe.fixe = unie(8, 8, gris);
    const struct {
        const char* nom;
        std::vector<Bitmap> trames;
        OptionsAVIF options;
    } cas[] = {
        {"aucune trame", {}, {}},
        {"tailles différentes", {unie(8, 8, gris), unie(8, 6, gris)}, {}},
        {"rotation", {unie(8, 8, gris)}, rotation},
        {"miroir", {unie(8, 8, gris)}, miroir},
        {"ouverture hors de l'image", {unie(32, 32, gris)}, ouverture},
        {"image fixe sans séquence", {unie(8, 8, gris)}, fixe},
        {"image fixe d'une autre taille", {unie(8, 6, gris), unie(8, 6, gris)}, fixe},
    };
    for (const auto& c : cas) EXPECT_TRUE(encoderAVIF(c.trames, 100, c.options).empty()) << c.nom;
}

}  // namespace
}  // namespace sentrelle::plateforme
