// Animated pictures (GIF, APNG, animated WebP) read frame by frame, and the still that replaces them.
#include "plateforme/image/Animation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "plateforme/image/DecodageImage.hpp"
#include "support/ImagesTest.hpp"
#include "support/Memoire.hpp"

namespace sentrelle::plateforme {
namespace {

using tests::ajouterBE32;
using tests::ajouterLE;
using tests::apngDe;
using tests::chunkPNG;
using tests::Chunks;
using tests::Pixel;
using tests::pixel;
using tests::TrameAPNG;

constexpr Pixel gris{128, 128, 128, 255}, vert{0, 255, 0, 255}, bleu{0, 0, 255, 255}, rouge{255, 0, 0, 255},
    transparent{0, 0, 0, 0};

// Straight RGBA of an image made of vertical bands: each band's colour up to its right edge (exclusive). The
// colours are opaque or fully transparent, so the bytes are premultiplied as well.
std::vector<uint8_t> bandes(int w, int h, std::vector<std::pair<int, Pixel>> b) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        for (const auto& [fin, c] : b)
            for (; x < fin; ++x) std::copy(c.begin(), c.end(), v.begin() + (static_cast<long>(y) * w + x) * 4);
    }
    return v;
}

Bitmap unie(int w, int h, Pixel c) { return Bitmap(w, h, bandes(w, h, {{w, c}})); }

// Every pixel of the image is `c`.
bool toute(const Bitmap& i, Pixel c) {
    for (int y = 0; y < i.hauteur(); ++y)
        for (int x = 0; x < i.largeur(); ++x)
            if (pixel(i, x, y) != c) return false;
    return true;
}

bool egales(const Bitmap& a, const Bitmap& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() && a.octets() == b.octets();
}

// Every frame the reader gives, up to its end.
std::vector<Bitmap> toutes(LecteurTrames& l) {
    std::vector<Bitmap> v;
    while (auto t = l.suivante()) v.push_back(std::move(*t));
    return v;
}

// ---- Animations built frame by frame ----

// GIF palette (global, or the same one local to each frame): 0 black, 1 grey, 2 green, 3 blue, 4 red.
enum : uint8_t { iNoir, iGris, iVert, iBleu, iRouge };

std::vector<uint8_t> indicesBandes(int w, int h, std::vector<std::pair<int, uint8_t>> b) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        for (const auto& [fin, i] : b)
            for (; x < fin; ++x) v[static_cast<size_t>(y) * w + x] = i;
    }
    return v;
}

// LZW data of palette indices (code size 8) left uncompressed: each index a 9-bit literal code, a clear code every
// 100 codes so that the code size never grows; in sub-blocks.
std::vector<uint8_t> lzwLitteral(const std::vector<uint8_t>& indices) {
    std::vector<uint8_t> o;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](uint32_t c) {
        acc |= c << bits;
        for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) o.push_back(static_cast<uint8_t>(acc));
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 100 == 0) code(256);
        code(indices[i]);
    }
    code(257);
    if (bits) o.push_back(static_cast<uint8_t>(acc));
    std::vector<uint8_t> d = {8};
    for (size_t i = 0; i < o.size(); i += 255) {
        const size_t n = std::min<size_t>(255, o.size() - i);
        d.push_back(static_cast<uint8_t>(n));
        d.insert(d.end(), o.begin() + static_cast<long>(i), o.begin() + static_cast<long>(i + n));
    }
    d.push_back(0);
    return d;
}

struct TrameGIF {
    int x, y, w, h;
    std::vector<uint8_t> indices;  // w x h, rows from the top
    int disposition = 1;           // 1 none, 2 background, 3 previous
    int transparent = -1;
    bool entrelacee = false, paletteLocale = false;
};

std::vector<uint8_t> gifDe(int cw, int ch, const std::vector<TrameGIF>& trames) {
    std::vector<uint8_t> palette(768, 0);
    const uint8_t couleurs[] = {0, 0, 0, 128, 128, 128, 0, 255, 0, 0, 0, 255, 255, 0, 0};
    std::copy(std::begin(couleurs), std::end(couleurs), palette.begin());
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    ajouterLE(g, static_cast<uint32_t>(cw), 2);
    ajouterLE(g, static_cast<uint32_t>(ch), 2);
    g.insert(g.end(), {0xF7, 0, 0});
    g.insert(g.end(), palette.begin(), palette.end());
    const uint8_t boucle[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    g.insert(g.end(), std::begin(boucle), std::end(boucle));
    for (const auto& t : trames) {
        g.insert(g.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(t.disposition << 2 | (t.transparent >= 0 ? 1 : 0)), 10,
                           0, static_cast<uint8_t>(std::max(t.transparent, 0)), 0});
        g.push_back(0x2C);
        for (int v : {t.x, t.y, t.w, t.h}) ajouterLE(g, static_cast<uint32_t>(v), 2);
        g.push_back(static_cast<uint8_t>((t.entrelacee ? 0x40 : 0) | (t.paletteLocale ? 0x87 : 0)));
        if (t.paletteLocale) g.insert(g.end(), palette.begin(), palette.end());
        std::vector<uint8_t> rangs;
        if (t.entrelacee && static_cast<size_t>(t.w) * t.h == t.indices.size()) {
            for (auto [debut, pas] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = debut; y < t.h; y += pas)
                    rangs.insert(rangs.end(), t.indices.begin() + static_cast<long>(y) * t.w,
                                 t.indices.begin() + static_cast<long>(y + 1) * t.w);
        } else {
            rangs = t.indices;
        }
        const auto lzw = lzwLitteral(rangs);
        g.insert(g.end(), lzw.begin(), lzw.end());
    }
    g.push_back(0x3B);
    return g;
}

// The data of the `rang`-th chunk of that type (from 0) changed by `modifier`, its CRC made right.
std::vector<uint8_t> modifierChunk(std::vector<uint8_t> png, const char* type, int rang,
                                   const std::function<void(uint8_t*)>& modifier) {
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const size_t n = size_t{png[pos]} << 24 | size_t{png[pos + 1]} << 16 | size_t{png[pos + 2]} << 8 | png[pos + 3];
        if (std::equal(type, type + 4, png.begin() + static_cast<long>(pos + 4)) && rang-- == 0) {
            modifier(png.data() + pos + 8);
            const uint32_t crc = tests::crc32(png.data() + pos + 4, n + 4);
            for (int k = 0; k < 4; ++k) png[pos + 8 + n + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
            return png;
        }
        pos += 12 + n;
    }
    ADD_FAILURE() << "pas de chunk " << type;
    return png;
}

void ecrireBE32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

struct TrameWebP {
    int x, y;
    Bitmap image;
    bool melanger = true, effacer = false;
};

// An animated WebP of cw x ch, with an EXIF chunk when `exif` is not empty.
std::vector<uint8_t> webpDe(int cw, int ch, const std::vector<TrameWebP>& trames,
                            const std::vector<uint8_t>& exif = {}) {
    std::vector<uint8_t> c;
    tests::chunkRIFF(c, "VP8X", tests::vp8x(static_cast<uint8_t>(0x02 | 0x10 | (exif.empty() ? 0 : 0x08)), cw, ch));
    tests::chunkRIFF(c, "ANIM", {0, 0, 0, 0, 0, 0});
    for (const auto& t : trames)
        tests::chunkANMF(c, t.x, t.y, t.image.largeur(), t.image.hauteur(), t.image.octets(), t.melanger, t.effacer);
    if (!exif.empty()) tests::chunkRIFF(c, "EXIF", exif);
    return tests::fichierWebP(c);
}

// A TIFF block holding only an orientation tag (big-endian).
std::vector<uint8_t> tiffOrientation(int orientation) {
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation),
            0,   0,   0, 0,  0, 0};
}

using Encodeur = std::function<std::vector<uint8_t>(const std::vector<Bitmap>&, int)>;
const std::vector<std::pair<const char*, Encodeur>> encodeurs = {
    {"gif", encoderGIFAnime}, {"apng", encoderAPNG}, {"webp", encoderWebPAnime}};

TEST(LecteurTrames, EncodeursTramesDansLOrdre) {
    // Three frames, the middle one only partly different from the first (the WebP encoder then writes a smaller
    // frame blended over the canvas): each comes out as given, at full size and at the thumbnail's scale.
    const Bitmap milieu(40, 30, bandes(40, 30, {{20, rouge}, {30, vert}, {40, transparent}}));
    const std::vector<Bitmap> trames = {unie(40, 30, rouge), milieu, unie(40, 30, bleu)};
    for (const auto& [nom, encoder] : encodeurs) {
        const auto octets = encoder(trames, 100);
        ASSERT_FALSE(octets.empty()) << nom;
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l) << nom;
        EXPECT_TRUE(l->animee()) << nom;
        EXPECT_EQ(std::pair(l->largeur(), l->hauteur()), std::pair(40, 30)) << nom;
        EXPECT_EQ(std::pair(l->largeurVignette(), l->hauteurVignette()), std::pair(40, 30)) << nom;
        const auto lues = toutes(*l);
        ASSERT_EQ(lues.size(), 3u) << nom;
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(egales(lues[i], trames[i])) << nom << " " << i;
        EXPECT_FALSE(l->erreur()) << nom;
        EXPECT_EQ(l->tramesLues(), 3u) << nom;
        EXPECT_FALSE(l->suivante()) << nom;

        auto v = LecteurTrames::ouvrir(octets, 20);
        ASSERT_TRUE(v) << nom;
        EXPECT_EQ(std::pair(v->largeur(), v->hauteur()), std::pair(40, 30)) << nom;
        EXPECT_EQ(std::pair(v->largeurVignette(), v->hauteurVignette()), std::pair(20, 15)) << nom;
        const auto vignettes = toutes(*v);
        ASSERT_EQ(vignettes.size(), 3u) << nom;
        EXPECT_TRUE(toute(vignettes[0], rouge)) << nom;
        EXPECT_EQ(pixel(vignettes[1], 5, 7), rouge) << nom;
        EXPECT_EQ(pixel(vignettes[1], 12, 7), vert) << nom;
        EXPECT_EQ(pixel(vignettes[1], 17, 7), transparent) << nom;
        EXPECT_TRUE(toute(vignettes[2], bleu)) << nom;
    }
}

// The composition fixture on a 20 x 10 canvas: a grey frame over it all; a frame on the left 14 columns, green on
// 10 and transparent on 4, with the disposal and blending under test; a blue frame on the right 6 columns.
struct CasComposition {
    const char* nom;
    std::vector<uint8_t> octets;
    Pixel deuxieme[2], troisieme[2];  // at x = 5 and x = 12 in frames 2 and 3
};

std::vector<CasComposition> casComposition() {
    const Bitmap demi(14, 10, bandes(14, 10, {{10, vert}, {14, transparent}}));
    auto gif = [&](int disposition) {
        return gifDe(20, 10,
                     {{0, 0, 20, 10, indicesBandes(20, 10, {{20, iGris}})},
                      {0, 0, 14, 10, indicesBandes(14, 10, {{10, iVert}, {14, iNoir}}), disposition, iNoir},
                      {14, 0, 6, 10, indicesBandes(6, 10, {{6, iBleu}}), 1, -1, true}});
    };
    auto apng = [&](uint8_t disposition, uint8_t melange) {
        return apngDe(20, 10,
                      {{0, 0, unie(20, 10, gris)}, {0, 0, demi, disposition, melange}, {14, 0, unie(6, 10, bleu)}});
    };
    auto webp = [&](bool melanger, bool effacer) {
        return webpDe(20, 10,
                      {{0, 0, unie(20, 10, gris)}, {0, 0, demi, melanger, effacer}, {14, 0, unie(6, 10, bleu)}});
    };
    return {
        {"gif sans disposition", gif(1), {vert, gris}, {vert, gris}},
        {"gif fond", gif(2), {vert, gris}, {transparent, transparent}},
        {"gif précédente", gif(3), {vert, gris}, {gris, gris}},
        {"apng mélangée", apng(0, 1), {vert, gris}, {vert, gris}},
        {"apng copiée", apng(0, 0), {vert, transparent}, {vert, transparent}},
        {"apng fond", apng(1, 1), {vert, gris}, {transparent, transparent}},
        {"apng précédente", apng(2, 0), {vert, transparent}, {gris, gris}},
        {"webp mélangée", webp(true, false), {vert, gris}, {vert, gris}},
        {"webp copiée", webp(false, false), {vert, transparent}, {vert, transparent}},
        {"webp fond", webp(true, true), {vert, gris}, {transparent, transparent}},
    };
}

TEST(LecteurTrames, DispositionEtMelange) {
    // At full size and on a thumbnail of half the size, where the frames' edges still fall on whole pixels.
    for (const auto& c : casComposition()) {
        for (int cote : {640, 10}) {
            const int e = cote == 640 ? 1 : 2;
            auto l = LecteurTrames::ouvrir(c.octets, cote);
            ASSERT_TRUE(l) << c.nom;
            const auto t = toutes(*l);
            ASSERT_EQ(t.size(), 3u) << c.nom << " " << cote;
            EXPECT_FALSE(l->erreur()) << c.nom;
            EXPECT_EQ(std::pair(t[0].largeur(), t[0].hauteur()), std::pair(20 / e, 10 / e)) << c.nom;
            EXPECT_TRUE(toute(t[0], gris)) << c.nom << " " << cote;
            EXPECT_EQ(pixel(t[1], 5 / e, 4 / e), c.deuxieme[0]) << c.nom << " " << cote;
            EXPECT_EQ(pixel(t[1], 12 / e, 4 / e), c.deuxieme[1]) << c.nom << " " << cote;
            EXPECT_EQ(pixel(t[1], 17 / e, 4 / e), gris) << c.nom << " " << cote;
            EXPECT_EQ(pixel(t[2], 5 / e, 4 / e), c.troisieme[0]) << c.nom << " " << cote;
            EXPECT_EQ(pixel(t[2], 12 / e, 4 / e), c.troisieme[1]) << c.nom << " " << cote;
            EXPECT_EQ(pixel(t[2], 17 / e, 4 / e), bleu) << c.nom << " " << cote;
            EXPECT_EQ(l->pixelsDecodes(), 200u + 140 + 60) << c.nom;
        }
    }
}

TEST(LecteurTrames, ImageParDefautHorsAnimation) {
    // An APNG whose default image (red) is not one of its frames: it comes first, and the animation starts on a
    // clear canvas. Its acTL counts the animation's frames only.
    const Bitmap rougeToile = unie(20, 10, rouge);
    for (int trames : {1, 2}) {
        std::vector<TrameAPNG> t = {{0, 0, unie(10, 10, vert), 0, 1}, {10, 0, unie(10, 10, bleu), 0, 1}};
        t.resize(static_cast<size_t>(trames));
        const auto octets = apngDe(20, 10, t, &rougeToile);
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l);
        EXPECT_TRUE(l->animee());
        const auto lues = toutes(*l);
        ASSERT_EQ(lues.size(), static_cast<size_t>(trames) + 1);
        EXPECT_FALSE(l->erreur());
        EXPECT_TRUE(toute(lues[0], rouge));
        EXPECT_TRUE(egales(lues[0], *decoderImage(octets, 640)));
        EXPECT_EQ(pixel(lues[1], 5, 5), vert);
        EXPECT_EQ(pixel(lues[1], 15, 5), transparent);
        if (trames == 2) {
            EXPECT_EQ(pixel(lues[2], 15, 5), bleu);
        }
        EXPECT_EQ(l->pixelsDecodes(), 200u + 100u * trames);
        EXPECT_FALSE(premiereTrame(octets).empty());
    }
}

// Animations of every kind the reader meets: the encoders', the composition fixtures, a first frame away from the
// canvas's corner, an APNG whose default image is not a frame.
std::vector<std::pair<std::string, std::vector<uint8_t>>> animations() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> v;
    const Bitmap milieu(40, 30, bandes(40, 30, {{20, rouge}, {30, vert}, {40, transparent}}));
    for (const auto& [nom, encoder] : encodeurs) v.emplace_back(nom, encoder({milieu, unie(40, 30, bleu)}, 50));
    for (auto& c : casComposition()) v.emplace_back(c.nom, std::move(c.octets));
    v.emplace_back("gif décalée", gifDe(30, 20,
                                        {{7, 3, 9, 11, indicesBandes(9, 11, {{4, iRouge}, {9, iVert}})},
                                         {0, 0, 30, 20, indicesBandes(30, 20, {{30, iBleu}})}}));
    v.emplace_back("gif hors écran", gifDe(30, 20,
                                           {{25, 15, 9, 11, indicesBandes(9, 11, {{4, iRouge}, {9, iVert}})},
                                            {0, 0, 30, 20, indicesBandes(30, 20, {{30, iBleu}})}}));
    v.emplace_back("webp décalée", webpDe(30, 20, {{6, 4, unie(9, 11, rouge)}, {0, 0, unie(30, 20, bleu)}}));
    const Bitmap defaut(30, 20, bandes(30, 20, {{11, rouge}, {30, vert}}));
    v.emplace_back("apng défaut à part", apngDe(30, 20, {{3, 4, unie(9, 11, bleu)}}, &defaut));
    return v;
}

TEST(LecteurTrames, PremiereTrameCommeDecoderImage) {
    for (const auto& [nom, octets] : animations()) {
        for (int cote : {640, 37, 7}) {
            auto l = LecteurTrames::ouvrir(octets, cote);
            ASSERT_TRUE(l) << nom;
            int w = 0, h = 0;
            auto image = decoderImage(octets, cote, w, h);
            auto premiere = l->suivante();
            ASSERT_TRUE(image && premiere) << nom << " " << cote;
            EXPECT_TRUE(egales(*premiere, *image)) << nom << " " << cote;
            EXPECT_EQ(std::pair(w, h), std::pair(l->largeur(), l->hauteur())) << nom;
            EXPECT_EQ(std::pair(image->largeur(), image->hauteur()),
                      std::pair(l->largeurVignette(), l->hauteurVignette()))
                << nom;
        }
    }
}

TEST(LecteurTrames, TramesAPNGLuesCommeLImage) {
    // A frame's rows read as the default image's: through its palette and transparency, with its gamma brought to
    // sRGB unless an sRGB chunk says it is sRGB already.
    std::vector<uint8_t> palette = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto controle = [](uint32_t sequence, uint8_t melange) {
        std::vector<uint8_t> d;
        for (uint32_t v : {sequence, 4u, 4u, 0u, 0u}) ajouterBE32(d, v);
        d.insert(d.end(), {0, 100, 3, 0xE8, 0, melange});
        return d;
    };
    auto lignes = [](std::vector<uint8_t> rangee) {
        std::vector<uint8_t> l;
        for (int y = 0; y < 4; ++y) {
            l.push_back(0);
            l.insert(l.end(), rangee.begin(), rangee.end());
        }
        return tests::zlibStocke(l);
    };
    chunkPNG(palette, "IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 3, 0, 0, 0});
    chunkPNG(palette, "acTL", {0, 0, 0, 2, 0, 0, 0, 0});
    chunkPNG(palette, "PLTE", {128, 128, 128, 0, 255, 0, 0, 0, 255});
    chunkPNG(palette, "tRNS", {255, 255, 0});
    chunkPNG(palette, "fcTL", controle(0, 0));
    chunkPNG(palette, "IDAT", lignes({0, 0, 0, 0}));
    chunkPNG(palette, "fcTL", controle(1, 1));
    auto fdat = lignes({1, 1, 2, 2});
    fdat.insert(fdat.begin(), {0, 0, 0, 2});
    chunkPNG(palette, "fdAT", fdat);
    chunkPNG(palette, "IEND", {});
    auto l = LecteurTrames::ouvrir(palette, 640);
    ASSERT_TRUE(l);
    auto t = toutes(*l);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(toute(t[0], gris));
    EXPECT_EQ(pixel(t[1], 1, 1), vert);
    EXPECT_EQ(pixel(t[1], 3, 1), gris);

    const std::vector<TrameAPNG> deuxGris = {{0, 0, unie(4, 4, gris)}, {0, 0, unie(4, 4, gris)}};
    const std::vector<uint8_t> gamma = {0, 0, 0xC3, 0x50};  // 0.5
    for (bool srgb : {false, true}) {
        Chunks avant = {{"gAMA", gamma}};
        if (srgb) avant.emplace_back("sRGB", std::vector<uint8_t>{0});
        const auto octets = apngDe(4, 4, deuxGris, nullptr, avant);
        l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l);
        t = toutes(*l);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_TRUE(egales(t[0], t[1])) << srgb;
        EXPECT_EQ(pixel(t[1], 2, 2)[0] == 128, srgb) << static_cast<int>(pixel(t[1], 2, 2)[0]);
    }
}

TEST(LecteurTrames, OrientationDeChaqueTrame) {
    // Orientation 6 from a PNG eXIf chunk (before or after the frames) or a WebP EXIF chunk: every frame turned as
    // decoderImage turns the first, the sizes swapped.
    const auto tiff = tiffOrientation(6);
    const std::vector<TrameAPNG> apng = {{0, 0, unie(20, 10, gris)}, {4, 2, unie(6, 4, rouge), 0, 1}};
    const std::vector<TrameWebP> webp = {{0, 0, unie(20, 10, gris)}, {4, 2, unie(6, 4, rouge)}};
    struct Cas {
        const char* nom;
        std::vector<uint8_t> droit, tourne;
    } cas[] = {
        {"apng eXIf avant", apngDe(20, 10, apng), apngDe(20, 10, apng, nullptr, {{"eXIf", tiff}})},
        {"apng eXIf après", apngDe(20, 10, apng), apngDe(20, 10, apng, nullptr, {}, {{"eXIf", tiff}})},
        {"webp EXIF", webpDe(20, 10, webp), webpDe(20, 10, webp, tiff)},
    };
    for (const auto& c : cas) {
        for (int cote : {640, 9}) {
            auto droit = LecteurTrames::ouvrir(c.droit, cote);
            auto tourne = LecteurTrames::ouvrir(c.tourne, cote);
            ASSERT_TRUE(droit && tourne) << c.nom;
            EXPECT_EQ(std::pair(tourne->largeur(), tourne->hauteur()), std::pair(10, 20)) << c.nom;
            EXPECT_EQ(std::pair(tourne->largeurVignette(), tourne->hauteurVignette()),
                      std::pair(droit->hauteurVignette(), droit->largeurVignette()))
                << c.nom;
            const auto a = toutes(*droit), b = toutes(*tourne);
            ASSERT_EQ(b.size(), 2u) << c.nom;
            ASSERT_EQ(a.size(), 2u) << c.nom;
            for (size_t i = 0; i < 2; ++i)
                EXPECT_TRUE(egales(b[i], orienter(a[i], 6))) << c.nom << " " << cote << " " << i;
            EXPECT_TRUE(egales(b[0], *decoderImage(c.tourne, cote))) << c.nom;
        }
    }
}

TEST(PremiereTrame, ImageFixeDeLaPremiereTrame) {
    // The still keeps the picture's format and full size, decodes to the reader's first frame, and is read as
    // one frame.
    for (const auto& [nom, octets] : animations()) {
        const auto fixe = premiereTrame(octets);
        ASSERT_FALSE(fixe.empty()) << nom;
        auto anime = LecteurTrames::ouvrir(octets, 640);
        auto l = LecteurTrames::ouvrir(fixe, 640);
        ASSERT_TRUE(anime && l) << nom;
        EXPECT_FALSE(l->animee()) << nom;
        EXPECT_EQ(std::pair(l->largeur(), l->hauteur()), std::pair(anime->largeur(), anime->hauteur())) << nom;
        const auto premiere = anime->suivante();
        const auto t = toutes(*l);
        ASSERT_EQ(t.size(), 1u) << nom;
        EXPECT_FALSE(l->erreur()) << nom;
        EXPECT_TRUE(egales(t[0], *premiere)) << nom;
        EXPECT_TRUE(egales(*decoderImage(fixe, 640), *premiere)) << nom;
        EXPECT_TRUE(premiereTrame(fixe).empty()) << nom;
        // A GIF's still no longer asks to loop.
        const std::string texte(fixe.begin(), fixe.end());
        EXPECT_EQ(texte.find("NETSCAPE"), std::string::npos) << nom;
    }
    // Nothing for a still picture or what is no picture.
    const Bitmap image = unie(8, 8, vert);
    for (const auto& octets :
         {encoderPNG(image), encoderJPEG(image, 90), encoderGIFAnime({image}, 10), encoderAPNG({image}, 10),
          std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}, std::vector<uint8_t>(100, 7)})
        EXPECT_TRUE(premiereTrame(octets).empty()) << octets.size();
}

// Where the data is cut in the middle of the third frame: between the starts of frames 3 and 4, each frame
// starting with `marque`.
size_t milieuTroisieme(const std::vector<uint8_t>& o, const std::string& marque) {
    std::vector<size_t> debuts;
    auto egal = [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); };
    for (auto i = o.begin(); (i = std::search(i, o.end(), marque.begin(), marque.end(), egal)) != o.end(); ++i)
        debuts.push_back(static_cast<size_t>(i - o.begin()));
    EXPECT_GE(debuts.size(), 4u) << marque;
    return debuts.size() < 4 ? 0 : (debuts[2] + debuts[3]) / 2;
}

TEST(LecteurTrames, DonneesAbimees) {
    // Five frames cut in the middle of the third: the first two, then the error. The still of the cut data is
    // still the first frame.
    const std::vector<Bitmap> cinq = {unie(16, 16, rouge), unie(16, 16, vert), unie(16, 16, bleu), unie(16, 16, gris),
                                      unie(16, 16, transparent)};
    const std::string marques[] = {std::string("\x21\xF9\x04", 3), "fcTL", "ANMF"};
    for (size_t f = 0; f < encodeurs.size(); ++f) {
        const auto& [nom, encoder] = encodeurs[f];
        auto octets = encoder(cinq, 100);
        octets.resize(milieuTroisieme(octets, marques[f]));
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l) << nom;
        EXPECT_TRUE(l->animee()) << nom;
        const auto t = toutes(*l);
        ASSERT_EQ(t.size(), 2u) << nom;
        EXPECT_TRUE(toute(t[0], rouge) && toute(t[1], vert)) << nom;
        EXPECT_TRUE(l->erreur()) << nom;
        EXPECT_EQ(l->tramesLues(), 2u) << nom;
        EXPECT_FALSE(l->suivante()) << nom;
        const auto fixe = premiereTrame(octets);
        ASSERT_FALSE(fixe.empty()) << nom;
        EXPECT_TRUE(egales(*decoderImage(fixe, 640), t[0])) << nom;
    }

    // APNG chunks out of bounds or out of order: the frames before, then the error.
    const std::vector<TrameAPNG> trois = {
        {0, 0, unie(20, 10, gris)}, {0, 0, unie(10, 10, vert)}, {10, 0, unie(10, 10, bleu)}};
    const auto apng = apngDe(20, 10, trois);
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        size_t trames;
        bool erreur;
    } cas[] = {
        {"intacte", apng, 3, false},
        {"trame hors de la toile", modifierChunk(apng, "fcTL", 2, [](uint8_t* d) { ecrireBE32(d + 12, 11); }), 2, true},
        {"trame trop haute", modifierChunk(apng, "fcTL", 2, [](uint8_t* d) { ecrireBE32(d + 8, 11); }), 2, true},
        {"trame vide", modifierChunk(apng, "fcTL", 1, [](uint8_t* d) { ecrireBE32(d + 4, 0); }), 1, true},
        {"contrôle hors séquence", modifierChunk(apng, "fcTL", 1, [](uint8_t* d) { ecrireBE32(d, 5); }), 1, true},
        {"données hors séquence", modifierChunk(apng, "fdAT", 0, [](uint8_t* d) { ecrireBE32(d, 7); }), 1, true},
        {"disposition inconnue", modifierChunk(apng, "fcTL", 2, [](uint8_t* d) { d[24] = 3; }), 2, true},
        {"première trame plus petite que l'image",
         modifierChunk(apng, "fcTL", 0, [](uint8_t* d) { ecrireBE32(d + 4, 19); }), 0, true},
        {"aucune trame annoncée", modifierChunk(apng, "acTL", 0, [](uint8_t* d) { ecrireBE32(d, 0); }), 0, true},
        // Frames past the count acTL declares are not part of the animation.
        {"deux trames annoncées", modifierChunk(apng, "acTL", 0, [](uint8_t* d) { ecrireBE32(d, 2); }), 2, false},
    };
    for (const auto& c : cas) {
        auto l = LecteurTrames::ouvrir(c.octets, 640);
        ASSERT_TRUE(l) << c.nom;
        EXPECT_EQ(toutes(*l).size(), c.trames) << c.nom;
        EXPECT_EQ(l->erreur(), c.erreur) << c.nom;
    }

    // A GIF frame declaring more pixels than the cap, after a good one.
    const auto gif = gifDe(20, 10,
                           {{0, 0, 20, 10, indicesBandes(20, 10, {{20, iGris}})},
                            {0, 0, 65535, 65535, indicesBandes(4, 4, {{4, iVert}})}});
    auto l = LecteurTrames::ouvrir(gif, 640);
    ASSERT_TRUE(l);
    EXPECT_EQ(toutes(*l).size(), 1u);
    EXPECT_TRUE(l->erreur());
    EXPECT_EQ(l->pixelsDecodes(), 200u);
}

TEST(LecteurTrames, ToileGIFAgrandieParSaPremiereImage) {
    // The canvas is the logical screen enlarged to hold the first image whole, as the web engine draws it; later
    // images are clipped to that canvas. Grey where the screen is, green past it.
    const auto coin = [](int w, int h, int c) {
        std::vector<uint8_t> v = indicesBandes(w, h, {{w, iVert}});
        for (int y = 0; y < std::min(c, h); ++y) std::fill_n(v.begin() + static_cast<long>(y) * w, std::min(c, w), iGris);
        return v;
    };
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        int w, h;                            // the canvas
        std::vector<std::pair<int, int>> verts;  // points green on the last frame
    } cas[] = {
        {"image plus grande que l'écran", gifDe(24, 24, {{0, 0, 200, 200, coin(200, 200, 24)}}), 200, 200,
         {{100, 100}, {199, 5}, {5, 199}}},
        {"image décalée au-delà de l'écran", gifDe(20, 10, {{10, 4, 30, 10, coin(30, 10, 0)}}), 40, 14, {{39, 13}, {10, 4}}},
        {"écran sans taille", gifDe(0, 0, {{0, 0, 12, 8, coin(12, 8, 0)}}), 12, 8, {{11, 7}}},
        // A second image past the enlarged canvas is clipped to it.
        {"seconde image rognée",
         gifDe(8, 8, {{0, 0, 16, 16, coin(16, 16, 16)}, {8, 8, 40, 40, coin(40, 40, 0)}}), 16, 16, {{15, 15}, {8, 8}}},
    };
    for (const auto& c : cas) {
        auto l = LecteurTrames::ouvrir(c.octets, 640);
        ASSERT_TRUE(l) << c.nom;
        EXPECT_EQ(std::pair(l->largeur(), l->hauteur()), std::pair(c.w, c.h)) << c.nom;
        const auto t = toutes(*l);
        ASSERT_FALSE(t.empty()) << c.nom;
        EXPECT_FALSE(l->erreur()) << c.nom;
        for (auto [x, y] : c.verts) EXPECT_EQ(pixel(t.back(), x, y), vert) << c.nom << " " << x << "," << y;
        int w = 0, h = 0;
        const auto premiere = decoderImage(c.octets, 640, w, h);
        ASSERT_TRUE(premiere) << c.nom;
        EXPECT_EQ(std::pair(w, h), std::pair(c.w, c.h)) << c.nom;
        EXPECT_TRUE(egales(*premiere, t[0])) << c.nom;
    }
    // The still of such an animation keeps the enlarged canvas: its first image whole.
    const auto anime = gifDe(24, 24, {{0, 0, 200, 200, coin(200, 200, 24)}, {0, 0, 24, 24, coin(24, 24, 24)}});
    const auto fixe = decoderImage(premiereTrame(anime), 640);
    ASSERT_TRUE(fixe);
    EXPECT_EQ(std::pair(fixe->largeur(), fixe->hauteur()), std::pair(200, 200));
    EXPECT_EQ(pixel(*fixe, 100, 100), vert);
}

TEST(LecteurTrames, ToileAuDelaDuPlafond) {
    // Canvases of 65,535 x 1,000 (GIF), 8,000 x 6,000 (APNG, WebP) declared by small files: no reader, no picture.
    const auto petit = indicesBandes(4, 4, {{4, iVert}});
    const auto apng = modifierChunk(apngDe(20, 10, {{0, 0, unie(20, 10, gris)}, {0, 0, unie(4, 4, vert)}}), "IHDR", 0,
                                    [](uint8_t* d) {
                                        ecrireBE32(d, 8000);
                                        ecrireBE32(d + 4, 6000);
                                    });
    const std::pair<const char*, std::vector<uint8_t>> cas[] = {
        {"gif", gifDe(65535, 1000, {{0, 0, 4, 4, petit}, {4, 0, 4, 4, petit}})},
        {"apng", apng},
        {"webp", webpDe(8000, 6000, {{0, 0, unie(4, 4, vert)}, {4, 4, unie(4, 4, vert)}})},
    };
    for (const auto& [nom, octets] : cas) {
        EXPECT_FALSE(LecteurTrames::ouvrir(octets, 640)) << nom;
        EXPECT_FALSE(decoderImage(octets, 640)) << nom;
    }
}

TEST(LecteurTrames, MilleTrames) {
    // A long animation read frame by frame: the counts follow, every frame has its own colour.
    std::vector<Bitmap> mille;
    for (int i = 0; i < 1000; ++i) mille.push_back(unie(8, 8, i % 2 ? vert : rouge));
    for (const auto& [nom, encoder] : encodeurs) {
        const auto octets = encoder(mille, 20);
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l) << nom;
        for (size_t i = 0; i < 1000; ++i) {
            const auto t = l->suivante();
            ASSERT_TRUE(t) << nom << " " << i;
            ASSERT_TRUE(toute(*t, i % 2 ? vert : rouge)) << nom << " " << i;
            ASSERT_EQ(l->tramesLues(), i + 1) << nom;
            ASSERT_EQ(l->pixelsDecodes(), 64 * (i + 1)) << nom;
        }
        EXPECT_FALSE(l->suivante()) << nom;
        EXPECT_FALSE(l->erreur()) << nom;
    }
}

TEST(LecteurTrames, MemoireBorneeSurUneLongueAnimation) {
    // 10,000 one-pixel frames, each with its own palette (8 MB of GIF): reading them all takes no more memory
    // than reading one.
    std::vector<TrameGIF> trames(10000, TrameGIF{0, 0, 1, 1, {iVert}, 1, -1, false, true});
    const auto octets = gifDe(1, 1, trames);
    auto l = LecteurTrames::ouvrir(octets, 640);
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->suivante());
    const long avant = tests::memoireOccupee();
    size_t n = 1;
    while (l->suivante()) ++n;
    const long apres = tests::memoireOccupee();
    EXPECT_EQ(n, 10000u);
    EXPECT_FALSE(l->erreur());
    EXPECT_LT(apres - avant, 2L << 20) << (apres - avant) << " octets";
}

TEST(LecteurTrames, ImagesFixes) {
    // A still picture is one frame, decoderImage's, at the thumbnail's size; what is no picture has no reader.
    const Bitmap image(30, 20, bandes(30, 20, {{10, rouge}, {30, bleu}}));
    std::vector<uint8_t> webp;
    tests::chunkRIFF(webp, "VP8X", tests::vp8x(0x10, 30, 20));
    const auto vp8l = tests::chunkVP8L(image.octets(), 30, 20);
    webp.insert(webp.end(), vp8l.begin(), vp8l.end());
    const std::pair<const char*, std::vector<uint8_t>> cas[] = {
        {"gif", encoderGIFAnime({image}, 10)},
        {"png", encoderPNG(image)},
        {"jpeg", encoderJPEG(image, 90)},
        {"webp", tests::fichierWebP(webp)},
        {"apng d'une trame", encoderAPNG({image}, 10)},
    };
    for (const auto& [nom, octets] : cas) {
        auto l = LecteurTrames::ouvrir(octets, 15);
        ASSERT_TRUE(l) << nom;
        EXPECT_FALSE(l->animee()) << nom;
        EXPECT_EQ(std::pair(l->largeur(), l->hauteur()), std::pair(30, 20)) << nom;
        EXPECT_EQ(std::pair(l->largeurVignette(), l->hauteurVignette()), std::pair(15, 10)) << nom;
        const auto t = toutes(*l);
        ASSERT_EQ(t.size(), 1u) << nom;
        EXPECT_TRUE(egales(t[0], *decoderImage(octets, 15))) << nom;
        EXPECT_FALSE(l->erreur()) << nom;
        EXPECT_EQ(l->pixelsDecodes(), 600u) << nom;
    }
    const std::vector<uint8_t> rien(100, 7), gifVide = {'G', 'I', 'F', '8', '9', 'a'}, png = encoderPNG(image);
    EXPECT_FALSE(LecteurTrames::ouvrir(rien, 640));
    EXPECT_FALSE(LecteurTrames::ouvrir(gifVide, 640));
    EXPECT_FALSE(LecteurTrames::ouvrir(png, 0));  // no side to fit
}

}  // namespace
}  // namespace sentrelle::plateforme
