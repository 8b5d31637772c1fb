// Bitmaps, the resampler and the decoding of hostile image bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "plateforme/DecodageImage.hpp"
#include "plateforme/Image.hpp"

namespace sentrelle::plateforme {
namespace {

using Pixel = std::array<uint8_t, 4>;

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

Pixel pixel(const Bitmap& i, int x, int y) {
    const uint8_t* p = i.ligne(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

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
    std::vector<uint8_t> tronque(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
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
        {"jpeg tronqué", tronque},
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

}  // namespace
}  // namespace sentrelle::plateforme
