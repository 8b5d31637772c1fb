// Animated pictures (GIF, APNG, animated WebP) read frame by frame, and the still that replaces them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "support/ImagesTest.hpp"

namespace sentrelle::plateforme {
namespace {

using tests::ajouterBE32;
using tests::ajouterLE;
using tests::chunkPNG;
using tests::Pixel;
using tests::pixel;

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

}  // namespace
}  // namespace sentrelle::plateforme
