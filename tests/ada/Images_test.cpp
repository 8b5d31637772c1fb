// Bitmaps, the resampler and the decoding of hostile image bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Image.hpp"
#include "support/ImagesTest.hpp"

namespace sentrelle::plateforme {
namespace {

using tests::ajouterBE32;
using tests::ajouterLE;
using tests::chunkPNG;
using tests::chunkRIFF;
using tests::chunkVP8L;
using tests::crc32;
using tests::fichierWebP;
using tests::Pixel;
using tests::pixel;
using tests::vp8x;
using tests::zlibStocke;

// Opaque image with the top-left quadrant red and the rest blue.
Bitmap quadrant(int w, int h) {
    Bitmap i(w, h);
    uint8_t* p = i.pixelsModifiables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
            const bool rouge = x < w / 2 && y < h / 2;
            q[0] = rouge ? 255 : 0;
            q[2] = rouge ? 0 : 255;
            q[3] = 255;
        }
    return i;
}

// ---- Hand-made encoded data (the shapes the decoders must read, built byte by byte) ----

struct ChunkPNG {
    const char* type;
    std::vector<uint8_t> donnees;
    bool apresImage = false;
};

// A PNG from its scanlines (filter byte included, passes one after the other when interlaced).
std::vector<uint8_t> pngBrut(uint32_t w, uint32_t h, uint8_t profondeur, uint8_t type, bool adam7,
                             const std::vector<uint8_t>& lignes, const std::vector<ChunkPNG>& autres = {}) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    ajouterBE32(ihdr, w);
    ajouterBE32(ihdr, h);
    ihdr.insert(ihdr.end(), {profondeur, type, 0, 0, static_cast<uint8_t>(adam7 ? 1 : 0)});
    chunkPNG(png, "IHDR", ihdr);
    for (const auto& c : autres)
        if (!c.apresImage) chunkPNG(png, c.type, c.donnees);
    chunkPNG(png, "IDAT", zlibStocke(lignes));
    for (const auto& c : autres)
        if (c.apresImage) chunkPNG(png, c.type, c.donnees);
    chunkPNG(png, "IEND", {});
    return png;
}

// The scanlines of straight 8-bit pixels (`octets` per pixel), in Adam7 pass order when asked.
std::vector<uint8_t> lignesPNG(const std::vector<uint8_t>& pixels, int w, int h, int octets, bool adam7) {
    std::vector<uint8_t> l;
    auto ligne = [&](int y, int x0, int pas) {
        l.push_back(0);
        for (int x = x0; x < w; x += pas) {
            const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * w + x) * octets;
            l.insert(l.end(), p, p + octets);
        }
    };
    if (!adam7) {
        for (int y = 0; y < h; ++y) ligne(y, 0, 1);
        return l;
    }
    static constexpr int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
        if (x0[p] >= w) continue;  // an empty pass has no scanlines
        for (int y = y0[p]; y < h; y += dy[p]) ligne(y, x0[p], dx[p]);
    }
    return l;
}

// A TIFF block holding only an orientation tag (big-endian).
std::vector<uint8_t> tiffOrientation(int orientation) {
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation),
            0, 0, 0, 0, 0, 0};
}

// A smooth pattern with varied alpha, as straight RGBA.
std::vector<uint8_t> motif(int w, int h) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = v.data() + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
            p[3] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 255 : 40 + (x + y) % 200);
        }
    return v;
}

Bitmap premultipliee(std::vector<uint8_t> rgba, int w, int h) {
    premultiplier(rgba.data(), static_cast<size_t>(w) * h);
    return Bitmap(w, h, std::move(rgba));
}

// The largest difference of one channel between two images of the same size.
int ecartMax(const Bitmap& a, const Bitmap& b) {
    int m = 0;
    for (int y = 0; y < a.hauteur(); ++y)
        for (int x = 0; x < a.largeur() * 4; ++x) m = std::max(m, std::abs(a.ligne(y)[x] - b.ligne(y)[x]));
    return m;
}

// Resident memory (kB) from /proc/self/status: "VmRSS" or "VmHWM" (the peak).
long memoire(const std::string& cle) {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind(cle + ":", 0) == 0) return std::stol(ligne.substr(cle.size() + 1));
    return -1;
}

std::vector<uint8_t> uni(int w, int h, std::array<uint8_t, 4> c) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < v.size(); i += 4) std::memcpy(v.data() + i, c.data(), 4);
    return v;
}

TEST(Bitmap, RectangleIntegralEtTuiles) {
    struct Cas {
        Rectangle r;
        RectangleEntier attendu;
    } cas[] = {
        {{0, 0, 0.575 * 1440, 0.575 * 900}, {0, 0, 828, 518}},
        {{1440 - 0.575 * 1440, 900 - 0.575 * 900, 0.575 * 1440, 0.575 * 900}, {612, 382, 828, 518}},
        {{1000 - 0.575 * 1000, 800 - 0.575 * 800, 0.575 * 1000, 0.575 * 800}, {425, 340, 575, 460}},
        {{1920 - 0.575 * 1920, 1080 - 0.575 * 1080, 0.575 * 1920, 0.575 * 1080}, {816, 459, 1104, 621}},
        {{-0.5, 2.25, 1.0, 0.5}, {-1, 2, 2, 1}},
        {{0, 0, 0, 5}, {}},
    };
    for (const auto& c : cas) EXPECT_EQ(rectangleIntegral(c.r), c.attendu) << c.r.x << "," << c.r.y;
}

TEST(Bitmap, RognerPartageEtBorne) {
    Bitmap i = quadrant(10, 10);
    auto c = i.rogner(RectangleEntier{-3, -3, 8, 8});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->largeur(), 5);
    EXPECT_EQ(c->hauteur(), 5);
    EXPECT_EQ(pixel(*c, 4, 4), (Pixel{255, 0, 0, 255}));
    auto d = i.rogner(RectangleEntier{5, 5, 10, 10});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->largeur(), 5);
    EXPECT_EQ(pixel(*d, 0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_FALSE(i.rogner(RectangleEntier{10, 0, 5, 5}));
    EXPECT_FALSE(i.rogner(RectangleEntier{0, 0, 0, 5}));
    // Writing to a crop never changes its parent.
    remplir(*d, 1, 2, 3, 255);
    EXPECT_EQ(pixel(i, 9, 9), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*d, 0, 0), (Pixel{1, 2, 3, 255}));
}

TEST(Bitmap, RedimensionnementMoyenneEtBilineaire) {
    // Shrinking averages the covered area: 4 -> 2 and 3 -> 2 (the middle pixel split between both).
    Bitmap a(4, 1, {0, 0, 0, 255, 0, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255});
    Bitmap sortie;
    redimensionner(a, 2, 1, sortie);
    EXPECT_EQ(pixel(sortie, 0, 0)[0], 0);
    EXPECT_EQ(pixel(sortie, 1, 0)[0], 200);
    Bitmap b(3, 1, {0, 0, 0, 255, 90, 0, 0, 255, 180, 0, 0, 255});
    redimensionner(b, 2, 1, sortie);
    EXPECT_EQ(pixel(sortie, 0, 0)[0], 30);
    EXPECT_EQ(pixel(sortie, 1, 0)[0], 150);
    // A uniform image stays exactly uniform, at any size.
    Bitmap u(1440, 900);
    remplir(u, 200, 100, 50, 255);
    redimensionner(u, 224, 224, sortie);
    for (int y : {0, 100, 223})
        for (int x : {0, 111, 223}) EXPECT_EQ(pixel(sortie, x, y), (Pixel{200, 100, 50, 255}));
    // Enlarging interpolates; the edges keep the edge pixels.
    Bitmap c(2, 1, {0, 0, 0, 255, 100, 0, 0, 255});
    redimensionner(c, 8, 1, sortie);
    EXPECT_EQ(pixel(sortie, 0, 0)[0], 0);
    EXPECT_EQ(pixel(sortie, 7, 0)[0], 100);
    EXPECT_GT(pixel(sortie, 4, 0)[0], 0);
    EXPECT_LT(pixel(sortie, 4, 0)[0], 100);
}

TEST(Bitmap, DessinSourceOverSurFond) {
    // A transparent source leaves the grey background; a half-transparent red blends over it.
    Bitmap fond(2, 1);
    remplir(fond, 114, 114, 114, 255);
    Bitmap source(2, 1, {0, 0, 0, 0, 128, 0, 0, 128});
    dessiner(source, fond, {0, 0, 2, 1});
    EXPECT_EQ(pixel(fond, 0, 0), (Pixel{114, 114, 114, 255}));
    const Pixel p = pixel(fond, 1, 0);
    EXPECT_NEAR(p[0], 128 + 114 * 127 / 255, 1);
    EXPECT_NEAR(p[1], 114 * 127 / 255, 1);
    EXPECT_EQ(p[3], 255);
}

TEST(Bitmap, OrientationsExif) {
    // The stored top-left (red) corner lands where each orientation says.
    struct Cas {
        int orientation;
        bool echange;
        int coinX, coinY;  // 0 = left/top, 1 = right/bottom
    } cas[] = {{1, false, 0, 0}, {2, false, 1, 0}, {3, false, 1, 1}, {4, false, 0, 1},
               {5, true, 0, 0},  {6, true, 1, 0},  {7, true, 1, 1},  {8, true, 0, 1}};
    const Bitmap i = quadrant(40, 30);
    for (const auto& c : cas) {
        Bitmap o = orienter(i, c.orientation);
        EXPECT_EQ(o.largeur(), c.echange ? 30 : 40) << c.orientation;
        const int x = c.coinX ? o.largeur() - 1 : 0, y = c.coinY ? o.hauteur() - 1 : 0;
        EXPECT_EQ(pixel(o, x, y)[0], 255) << c.orientation;
        EXPECT_EQ(pixel(o, o.largeur() - 1 - x, o.hauteur() - 1 - y)[0], 0) << c.orientation;
    }
}

TEST(DecodageImage, VignetteJPEGEtPNG) {
    // 4000 x 1000 JPEG: decoded at a reduced scale, then brought to 640 x 160.
    auto jpeg = encoderJPEG(quadrant(4000, 1000), 85);
    auto v = decoderImage(jpeg, 640);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->largeur(), 640);
    EXPECT_EQ(v->hauteur(), 160);
    EXPECT_GT(pixel(*v, 10, 10)[0], 240);
    EXPECT_GT(pixel(*v, 630, 150)[2], 240);
    // A smaller PNG keeps its size and its alpha (premultiplied).
    Bitmap petite(300, 200);
    remplir(petite, 100, 50, 25, 128);  // premultiplied half-transparent
    auto png = encoderPNG(petite);
    auto w = decoderImage(png, 640);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->largeur(), 300);
    EXPECT_EQ(w->hauteur(), 200);
    const Pixel p = pixel(*w, 150, 100);
    EXPECT_EQ(p[3], 128);
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
}

TEST(DecodageImage, OrientationAppliquee) {
    // Orientation 6 on a 400 x 300 JPEG: 300 x 400, the stored top-left corner at the top right.
    auto jpeg = encoderJPEG(quadrant(400, 300), 90, 6);
    EXPECT_EQ(orientationExif(jpeg), 6);
    auto v = decoderImage(jpeg, 640);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->largeur(), 300);
    EXPECT_EQ(v->hauteur(), 400);
    EXPECT_GT(pixel(*v, 290, 10)[0], 240);
    EXPECT_LT(pixel(*v, 10, 10)[0], 15);
    // Thumbnail of an oriented image: its own longer side is the one brought to the limit.
    auto g = decoderImage(encoderJPEG(quadrant(1280, 960), 80, 8), 640);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->largeur(), 480);
    EXPECT_EQ(g->hauteur(), 640);
    EXPECT_GT(pixel(*g, 5, 635)[0], 240);
}

TEST(DecodageImage, DonneesRefusees) {
    auto jpeg = encoderJPEG(quadrant(64, 64), 80);
    auto png = encoderPNG(quadrant(64, 64));
    std::vector<uint8_t> pngTronque(png.begin(), png.begin() + static_cast<long>(png.size() - 20));
    // A PNG whose header declares 30000 x 30000 (900 megapixels) and holds nothing else.
    std::vector<uint8_t> pngGeant(png.begin(), png.begin() + 33);
    const uint8_t dims[] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
    std::memcpy(pngGeant.data() + 16, dims, 8);
    const uint32_t crc = crc32(pngGeant.data() + 12, 17);
    for (int k = 0; k < 4; ++k) pngGeant[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    // The same JPEG with its frame header patched to 60000 x 60000.
    std::vector<uint8_t> jpegGeant = jpeg;
    for (size_t i = 2; i + 8 < jpegGeant.size(); ++i)
        if (jpegGeant[i] == 0xFF && (jpegGeant[i + 1] == 0xC0 || jpegGeant[i + 1] == 0xC2)) {
            jpegGeant[i + 5] = 0xEA;
            jpegGeant[i + 6] = 0x60;
            jpegGeant[i + 7] = 0xEA;
            jpegGeant[i + 8] = 0x60;
            break;
        }
    const std::string texte = "<html>pas une image</html>";
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cas = {
        {"vide", {}},
        {"texte", std::vector<uint8_t>(texte.begin(), texte.end())},
        {"png tronqué", pngTronque},
        {"png géant", pngGeant},
        {"jpeg géant", jpegGeant},
        {"signature seule", {0xFF, 0xD8, 0xFF}},
    };
    for (const auto& [nom, octets] : cas) EXPECT_FALSE(decoderImage(octets, 640)) << nom;
    ASSERT_TRUE(decoderImage(jpeg, 640));
}

TEST(DecodageImage, LecteurExifBorne) {
    auto jpeg = encoderJPEG(quadrant(16, 16), 80, 3);
    ASSERT_EQ(orientationExif(jpeg), 3);
    // Every prefix of the data is read without going past its end.
    for (size_t n = 0; n < 80; ++n) {
        const int o = orientationExif(std::span<const uint8_t>(jpeg.data(), n));
        EXPECT_TRUE(o == 1 || o == 3);
    }
    // An IFD offset pointing far outside the segment: no orientation.
    auto faux = jpeg;
    faux[2 + 4 + 6 + 7] = 0x7F;
    EXPECT_EQ(orientationExif(faux), 1);
    EXPECT_EQ(orientationExif(encoderJPEG(quadrant(16, 16), 80)), 1);
}

TEST(ReductionLignes, CommeLeRedimensionnementEntier) {
    // Fed row by row from top to bottom, the result is the whole-image resampler's; bottom to top with each
    // row in two parts (as an interlaced image gives them), within one step per channel.
    struct Cas {
        int W, H, w, h;
    } cas[] = {{1000, 700, 640, 448}, {37, 9000, 3, 640}, {1500, 2, 640, 1}, {700, 300, 700, 120},
               {300, 700, 120, 700}, {640, 300, 640, 300}};
    for (const auto& c : cas) {
        const Bitmap source = premultipliee(motif(c.W, c.H), c.W, c.H);
        Bitmap attendu;
        redimensionner(source, c.w, c.h, attendu);
        ReductionLignes a(c.W, c.H, c.w, c.h, true);
        for (int y = 0; y < c.H; ++y) a.ajouterLigne(y, source.ligne(y));
        EXPECT_EQ(ecartMax(a.terminer(), attendu), 0) << c.W << "x" << c.H;
        ReductionLignes b(c.W, c.H, c.w, c.h, false);
        std::vector<uint8_t> partie(static_cast<size_t>(c.W) * 4);
        for (int y = c.H - 1; y >= 0; --y)
            for (int parite : {1, 0}) {
                std::fill(partie.begin(), partie.end(), 0);
                for (int x = parite; x < c.W; x += 2) std::memcpy(partie.data() + x * 4, source.ligne(y) + x * 4, 4);
                b.ajouterLigne(y, partie.data());
            }
        EXPECT_LE(ecartMax(b.terminer(), attendu), 1) << c.W << "x" << c.H << " en parties";
    }
    // Rows never given stay clear; rows out of order or outside the source are ignored.
    ReductionLignes r(100, 100, 10, 10, true);
    const std::vector<uint8_t> blanc(400, 255);
    r.ajouterLigne(55, blanc.data());
    r.ajouterLigne(20, blanc.data());
    r.ajouterLigne(100, blanc.data());
    const Bitmap i = r.terminer();
    EXPECT_EQ(pixel(i, 3, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_NEAR(pixel(i, 3, 5)[3], 25, 1);  // one row of ten
    EXPECT_EQ(pixel(i, 3, 9)[3], 0);
}

TEST(DecodageImage, PNGDeToutesSortes) {
    // Every colour type, depth and interlacing decodes row by row to the whole image's thumbnail.
    const int W = 900, H = 500;  // thumbnail 640 x 356
    const std::vector<uint8_t> rgba = motif(W, H);
    std::vector<uint8_t> gris16, grisRef, indices, indicesRef;
    const uint8_t palette[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {250, 250, 250, 255}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t v = rgba[(static_cast<size_t>(y) * W + x) * 4 + 1];
            gris16.insert(gris16.end(), {v, v});  // v * 257 in 16 bits
            grisRef.insert(grisRef.end(), {v, v, v, 255});
            const uint8_t i = static_cast<uint8_t>((x / 50 + y / 30) % 4);
            indices.push_back(i);
            indicesRef.insert(indicesRef.end(), palette[i], palette[i] + 4);
        }
    std::vector<uint8_t> plte, trns;
    for (const auto& c : palette) {
        plte.insert(plte.end(), c, c + 3);
        trns.push_back(c[3]);
    }
    const std::vector<uint8_t> petit = motif(13, 7);
    struct Cas {
        const char* nom;
        std::vector<uint8_t> png;
        const std::vector<uint8_t>& reference;
        int w, h;
    } cas[] = {
        {"rgba", pngBrut(W, H, 8, 6, false, lignesPNG(rgba, W, H, 4, false)), rgba, W, H},
        {"rgba adam7", pngBrut(W, H, 8, 6, true, lignesPNG(rgba, W, H, 4, true)), rgba, W, H},
        {"gris 16 bits", pngBrut(W, H, 16, 0, false, lignesPNG(gris16, W, H, 2, false)), grisRef, W, H},
        {"palette et transparence adam7",
         pngBrut(W, H, 8, 3, true, lignesPNG(indices, W, H, 1, true), {{"PLTE", plte}, {"tRNS", trns}}), indicesRef, W, H},
        {"petit adam7", pngBrut(13, 7, 8, 6, true, lignesPNG(petit, 13, 7, 4, true)), petit, 13, 7},
    };
    for (const auto& c : cas) {
        auto v = decoderImage(c.png, 640);
        ASSERT_TRUE(v) << c.nom;
        const int tw = c.w > 640 ? 640 : c.w, th = c.w > 640 ? 356 : c.h;
        ASSERT_EQ(std::pair(v->largeur(), v->hauteur()), std::pair(tw, th)) << c.nom;
        Bitmap attendu;
        redimensionner(premultipliee(c.reference, c.w, c.h), tw, th, attendu);
        // In order the same pixels as the whole image resized; interlaced within one step.
        EXPECT_LE(ecartMax(*v, attendu), std::string(c.nom).find("adam7") == std::string::npos ? 0 : 1) << c.nom;
    }
}

TEST(DecodageImage, GrandesDimensionsSansImagePleine) {
    // Peak memory while decoding, against images whose full size would take 96 MB and 68 MB: only the
    // thumbnail and a few rows are held. A 2000 x 12000 1-bit PNG, white left and black right; the
    // logical screen of 518 x 32,772 of a 54-byte GIF.
    std::vector<uint8_t> ligne(1 + 250, 0);
    std::fill(ligne.begin() + 1, ligne.begin() + 126, 0xFF);
    std::vector<uint8_t> lignes;
    for (int y = 0; y < 12000; ++y) lignes.insert(lignes.end(), ligne.begin(), ligne.end());
    const std::vector<uint8_t> png = pngBrut(2000, 12000, 1, 0, false, lignes);
    std::ifstream f(std::string(SENTRELLE_SOURCE_DIR) + "/fuzz/corpus/decodage_image/gif_ecran_haut.gif", std::ios::binary);
    const std::vector<uint8_t> gif{std::istreambuf_iterator<char>(f), {}};
    ASSERT_EQ(gif.size(), 54u);
    struct Cas {
        const char* nom;
        const std::vector<uint8_t>& octets;
        int w, h;
    } cas[] = {{"png", png, 107, 640}, {"gif", gif, 10, 640}};
    for (const auto& c : cas) {
        // Writing 5 to clear_refs resets the peak to the current resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long avant = memoire("VmRSS");
        auto v = decoderImage(c.octets, 640);
        const long crete = memoire("VmHWM");
        ASSERT_TRUE(v) << c.nom;
        EXPECT_EQ(std::pair(v->largeur(), v->hauteur()), std::pair(c.w, c.h)) << c.nom;
        ASSERT_GT(avant, 0);
        EXPECT_LT(crete - avant, 24 * 1024) << c.nom << " : " << (crete - avant) << " ko";
    }
    auto v = decoderImage(png, 640);
    EXPECT_EQ(pixel(*v, 10, 320), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*v, 100, 320), (Pixel{0, 0, 0, 255}));
}

TEST(DecodageImage, OrientationPNGEtWebP) {
    // Orientation 6 from a PNG eXIf chunk (before or after the image data) or a WebP EXIF chunk (with or
    // without the "Exif" prefix some writers add): 40 x 30 turned to 30 x 40, the stored top-left (red)
    // corner at the top right.
    const Bitmap q = quadrant(40, 30);
    const std::vector<uint8_t> brut = q.octets();
    const auto lignes = lignesPNG(brut, 40, 30, 4, false);
    std::vector<uint8_t> prefixe = {'E', 'x', 'i', 'f', 0, 0};
    const auto tiff = tiffOrientation(6);
    prefixe.insert(prefixe.end(), tiff.begin(), tiff.end());
    auto webp = [&](const std::vector<uint8_t>& exif) {
        std::vector<uint8_t> c;
        chunkRIFF(c, "VP8X", vp8x(0x08, 40, 30));
        const auto vp8l = chunkVP8L(brut, 40, 30);
        c.insert(c.end(), vp8l.begin(), vp8l.end());
        chunkRIFF(c, "EXIF", exif);
        return fichierWebP(c);
    };
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cas = {
        {"png eXIf avant", pngBrut(40, 30, 8, 6, false, lignes, {{"eXIf", tiff}})},
        {"png eXIf après", pngBrut(40, 30, 8, 6, false, lignes, {{"eXIf", tiff, true}})},
        {"webp EXIF", webp(tiff)},
        {"webp EXIF préfixé", webp(prefixe)},
    };
    for (const auto& [nom, octets] : cas) {
        int w = 0, h = 0;
        auto v = decoderImage(octets, 640, w, h);
        ASSERT_TRUE(v) << nom;
        EXPECT_EQ(std::pair(v->largeur(), v->hauteur()), std::pair(30, 40)) << nom;
        EXPECT_EQ(std::pair(w, h), std::pair(30, 40)) << nom;  // the full size, turned
        EXPECT_EQ(pixel(*v, 29, 0), (Pixel{255, 0, 0, 255})) << nom;
        EXPECT_EQ(pixel(*v, 0, 0), (Pixel{0, 0, 255, 255})) << nom;
    }
}

TEST(DecodageImage, WebPAnimeePremiereTrameSurSaToile) {
    // The first frame at its offset on a clear canvas, at full size and at the thumbnail's scale.
    auto anime = [](int cw, int ch, int x, int y, int fw, int fh) {
        std::vector<uint8_t> c;
        chunkRIFF(c, "VP8X", vp8x(0x02 | 0x10, cw, ch));
        chunkRIFF(c, "ANIM", {0, 0, 0, 0, 0, 0});
        tests::chunkANMF(c, x, y, fw, fh, uni(fw, fh, {255, 0, 0, 255}));
        tests::chunkANMF(c, 0, 0, cw, ch, uni(cw, ch, {0, 0, 255, 255}));  // never shown
        return fichierWebP(c);
    };
    struct Cas {
        std::vector<uint8_t> octets;
        int w, h;
        RectangleEntier trame;  // where the frame lands in the result
    } cas[] = {
        {anime(100, 80, 50, 40, 40, 30), 100, 80, {50, 40, 40, 30}},
        {anime(1280, 960, 640, 480, 200, 100), 640, 480, {320, 240, 100, 50}},
    };
    for (const auto& c : cas) {
        auto v = decoderImage(c.octets, 640);
        ASSERT_TRUE(v) << c.w;
        ASSERT_EQ(std::pair(v->largeur(), v->hauteur()), std::pair(c.w, c.h));
        const auto& t = c.trame;
        const int x0 = static_cast<int>(t.x), y0 = static_cast<int>(t.y);
        const int x1 = static_cast<int>(t.x + t.largeur) - 1, y1 = static_cast<int>(t.y + t.hauteur) - 1;
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y1}, {x0 + 3, y1 - 2}})
            EXPECT_EQ(pixel(*v, x, y), (Pixel{255, 0, 0, 255})) << c.w << " " << x << "," << y;
        for (auto [x, y] : {std::pair{x0 - 1, y0}, {x0, y0 - 1}, {x1 + 1, y1}, {x1, y1 + 1}, {2, 2}})
            EXPECT_EQ(pixel(*v, x, y)[3], 0) << c.w << " " << x << "," << y;
    }
}

TEST(DecodageImage, JPEGAvertissementsEtErreurs) {
    // Recoverable faults (bytes before a marker, a scan cut short) still give the image, with what could
    // be read; a fatal fault gives none, also after a warning.
    const auto jpeg = encoderJPEG(quadrant(256, 192), 90);
    auto position = [&](uint8_t marqueur) {
        for (size_t i = 2; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == marqueur) return i;
        return size_t{0};
    };
    const size_t sof = position(0xC0), sos = position(0xDA);
    ASSERT_TRUE(sof && sos);
    auto parasite = jpeg;
    parasite.insert(parasite.begin() + static_cast<long>(sof), {0x00, 0x11, 0x22});
    std::vector<uint8_t> coupe(jpeg.begin(), jpeg.begin() + static_cast<long>(sos + (jpeg.size() - sos) / 2));
    auto fatal = parasite;
    fatal[sos + 3 + 5] = 0x77;  // the scan names a component the frame does not have
    auto tableAbsente = parasite;
    tableAbsente[sos + 3 + 6] = 0x22;  // the scan's first component uses Huffman tables never defined
    std::vector<uint8_t> entete(jpeg.begin(), jpeg.begin() + static_cast<long>(sos));
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        bool image;
    } cas[] = {{"octets avant un marqueur", parasite, true},
               {"balayage coupé", coupe, true},
               {"composante inconnue après un avertissement", fatal, false},
               {"table absente après un avertissement", tableAbsente, false},
               {"coupé avant le balayage", entete, false}};
    for (const auto& c : cas) {
        auto v = decoderImage(c.octets, 640);
        ASSERT_EQ(v.has_value(), c.image) << c.nom;
        if (!v) continue;
        EXPECT_EQ(std::pair(v->largeur(), v->hauteur()), std::pair(256, 192)) << c.nom;
        EXPECT_GT(pixel(*v, 10, 10)[0], 240) << c.nom;
        EXPECT_LT(pixel(*v, 10, 10)[2], 15) << c.nom;
    }
    EXPECT_GT(pixel(*decoderImage(parasite, 640), 250, 180)[2], 240);
}

TEST(DecodageImage, JPEGCMYKCommeLeMoteurLeConvertit) {
    // CMYK and YCCK JPEGs, at full size and scaled while decoding: each value is taken as stored inverted (as
    // Adobe's writers store it), so plain CMYK shows otherwise, as the web engine shows it. A CMYK JPEG
    // declaring more than the cap is refused like any other.
    const Bitmap q = quadrant(96, 64);
    struct Cas {
        const char* nom;
        std::vector<uint8_t> octets;
        Pixel rouge, bleu;  // the quadrants, as shown
    } cas[] = {
        {"CMYK inversé", encoderJPEGCMYK(q, 95, false), {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"YCCK inversé", encoderJPEGCMYK(q, 95, true), {255, 0, 0, 255}, {0, 0, 255, 255}},
        // Red is C 0, M 255, Y 255, K 0 as stored: black once read so.
        {"CMYK ordinaire", encoderJPEGCMYK(q, 95, false, false), {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    auto proche = [](Pixel a, Pixel b) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(a[c] - b[c]) > 24) return false;
        return true;
    };
    for (const auto& c : cas) {
        ASSERT_FALSE(c.octets.empty()) << c.nom;
        for (int cote : {640, 24}) {
            int w = 0, h = 0;
            auto v = decoderImage(c.octets, cote, w, h);
            ASSERT_TRUE(v) << c.nom << " " << cote;
            EXPECT_EQ(std::pair(w, h), std::pair(96, 64)) << c.nom;
            EXPECT_EQ(v->largeur(), std::min(cote, 96)) << c.nom;
            EXPECT_TRUE(proche(pixel(*v, v->largeur() / 8, v->hauteur() / 8), c.rouge)) << c.nom << " " << cote;
            EXPECT_TRUE(proche(pixel(*v, v->largeur() * 7 / 8, v->hauteur() * 7 / 8), c.bleu)) << c.nom << " " << cote;
        }
    }
    auto geant = cas[0].octets;
    for (size_t i = 2; i + 8 < geant.size(); ++i)
        if (geant[i] == 0xFF && geant[i + 1] == 0xC0) {
            geant[i + 5] = geant[i + 7] = 0xEA;
            geant[i + 6] = geant[i + 8] = 0x60;
            break;
        }
    EXPECT_FALSE(decoderImage(geant, 640));
}

}  // namespace
}  // namespace sentrelle::plateforme
