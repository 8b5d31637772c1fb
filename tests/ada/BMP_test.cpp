// BMP, ICO and CUR decoding: every way a BMP stores its pixels, drawn as the web engine draws it (the pictures it
// draws nothing of refused), icons' entries and the one the engine shows, the caps, and large pictures reduced.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plateforme/image/DecodageImage.hpp"
#include "support/IconesTest.hpp"
#include "support/ImagesTest.hpp"

namespace sentrelle::plateforme {
namespace {

using tests::DIB;
using tests::EntreeIcone;
using tests::OptionsBMP;
using tests::Pixel;

// A 4 x 3 picture of twelve opaque colours, (x, y) from the top-left.
constexpr std::array<std::array<uint8_t, 3>, 12> couleurs = {{{255, 0, 0},   {0, 255, 0},   {0, 0, 255},    {255, 255, 255},
                                                               {128, 0, 0},   {0, 128, 0},   {0, 0, 128},    {64, 64, 64},
                                                               {255, 255, 0}, {0, 255, 255}, {200, 100, 50}, {0, 0, 0}}};
// The alpha of each column in the pictures with alpha.
constexpr std::array<uint8_t, 4> alphas = {0, 128, 255, 64};

Bitmap reference(bool alpha = false) {
    std::vector<uint8_t> p;
    for (size_t i = 0; i < 12; ++i) {
        const uint8_t a = alpha ? alphas[i % 4] : 255;
        for (uint8_t c : couleurs[i]) p.push_back(static_cast<uint8_t>((c * a + 127) / 255));
        p.push_back(a);
    }
    return Bitmap(4, 3, std::move(p));
}

std::vector<Pixel> pixels(const Bitmap& b) {
    std::vector<Pixel> v;
    for (int y = 0; y < b.hauteur(); ++y)
        for (int x = 0; x < b.largeur(); ++x) v.push_back(tests::pixel(b, x, y));
    return v;
}

// The reference's pixels with each channel turned by f(channel, value, pixel index); alpha straight, premultiplied
// afterwards.
std::vector<Pixel> attendus(const std::function<int(int, int, size_t)>& f, bool alpha = false) {
    std::vector<Pixel> v;
    for (size_t i = 0; i < 12; ++i) {
        const int a = alpha ? f(3, alphas[i % 4], i) : 255;
        Pixel p{};
        for (int k = 0; k < 3; ++k) p[static_cast<size_t>(k)] = static_cast<uint8_t>((f(k, couleurs[i][static_cast<size_t>(k)], i) * a + 127) / 255);
        p[3] = static_cast<uint8_t>(a);
        v.push_back(p);
    }
    return v;
}
const auto memes = [](int, int v, size_t) { return v; };

// The reference stored with `o`, then changed by `modifier`.
std::vector<uint8_t> bmp(const OptionsBMP& o, const std::function<void(DIB&)>& modifier = {}, bool alpha = false) {
    DIB d = tests::dibDe(reference(alpha), o);
    if (modifier) modifier(d);
    return tests::fichierBMP(d);
}

// The alphas of `alphas` written into the top byte of a 4-wide 32-bit picture's pixels.
void ecrireAlphas(DIB& d) {
    for (size_t i = 0; i < d.pixels.size() / 4; ++i) d.pixels[4 * i + 3] = alphas[i % 4];
}

TEST(BMP, VariantesDessineesCommeLeMoteur) {
    const uint32_t bitfields = 3;
    const std::array<uint32_t, 4> masques32 = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // The palette of every colour, 256 entries (an OS/2 core header always has the depth's whole palette).
    const auto palettePleine = [](DIB& d) { d.palette.resize(256); d.couleursUtilisees = 0; };
    // Channels of fewer than 8 bits are scaled by shifting: 5 bits of 255 give 248.
    const auto bits5 = [](int, int v, size_t) { return v >> 3 << 3; };
    const auto bits565 = [](int k, int v, size_t) { return k == 1 ? v >> 2 << 2 : v >> 3 << 3; };
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        std::vector<Pixel> attendu;
    } cas[] = {
        {"24 bits", bmp({}), attendus(memes)},
        {"24 bits de haut en bas", bmp({.hautEnBas = true}), attendus(memes)},
        {"24 bits, en-tête OS/2", bmp({.entete = 12}), attendus(memes)},
        {"24 bits, en-tête OS/2 2.x court", bmp({.entete = 16}), attendus(memes)},
        {"24 bits, en-tête de 52 octets", bmp({.entete = 52}), attendus(memes)},
        {"24 bits, en-tête V5", bmp({.entete = 124}), attendus(memes)},
        {"8 bits", bmp({.bits = 8}), attendus(memes)},
        {"8 bits, palette entière implicite", bmp({.bits = 8}, palettePleine), attendus(memes)},
        {"8 bits, en-tête OS/2", bmp({.bits = 8, .entete = 12}, palettePleine), attendus(memes)},
        {"4 bits", bmp({.bits = 4}), attendus(memes)},
        {"4 bits de haut en bas", bmp({.bits = 4, .hautEnBas = true}), attendus(memes)},
        {"16 bits 5-5-5", bmp({.bits = 16}), attendus(bits5)},
        {"16 bits 5-6-5", bmp({.bits = 16, .compression = bitfields, .masques = {0xF800, 0x7E0, 0x1F, 0}}), attendus(bits565)},
        {"16 bits 5-6-5 en V4", bmp({.bits = 16, .entete = 108, .compression = bitfields, .masques = {0xF800, 0x7E0, 0x1F, 0}}),
         attendus(bits565)},
        {"16 bits, masque d'alpha d'un bit (mis : 128)",
         bmp({.bits = 16, .entete = 108, .compression = bitfields, .masques = {0x7C00, 0x3E0, 0x1F, 0x8000}}, {}, true),
         attendus([](int k, int v, size_t) { return k == 3 ? (v >= 128 ? 128 : 0) : v >> 3 << 3; }, true)},
        {"16 bits sans compression : le masque d'alpha de l'en-tête est ignoré",
         bmp({.bits = 16, .entete = 124}, [](DIB& d) { d.masques = {0x7C00, 0x3E0, 0x1F, 0x8000}; }), attendus(bits5)},
        {"16 bits, masque rouge vide", bmp({.bits = 16, .compression = bitfields, .masques = {0, 0x3E0, 0x1F, 0}}),
         attendus([](int k, int v, size_t) { return k == 0 ? 0 : v >> 3 << 3; })},
        {"32 bits, alpha en partie nul : suivi", bmp({.bits = 32}, {}, true), attendus(memes, true)},
        {"32 bits, alpha nul partout : opaque", bmp({.bits = 32}, [](DIB& d) {
             for (size_t i = 3; i < d.pixels.size(); i += 4) d.pixels[i] = 0;
         }),
         attendus(memes)},
        {"32 bits en V4 sans masque d'alpha : opaque", bmp({.bits = 32, .entete = 108}, ecrireAlphas), attendus(memes)},
        {"32 bits en V5, alpha des octets hauts", bmp({.bits = 32, .entete = 124}, [&](DIB& d) {
             d.masques = masques32;
             ecrireAlphas(d);
         }),
         attendus(memes, true)},
        {"32 bits en V5 avec masque d'alpha : suivi", bmp({.bits = 32, .entete = 124}, [&](DIB& d) { d.masques = masques32; }, true),
         attendus(memes, true)},
        {"32 bits, masques après un en-tête de 40 octets : sans alpha",
         bmp({.bits = 32, .compression = bitfields, .masques = {0xFF0000, 0xFF00, 0xFF, 0}}, ecrireAlphas), attendus(memes)},
        {"32 bits, masques V5 avec alpha", bmp({.bits = 32, .entete = 124, .compression = bitfields, .masques = masques32}, {}, true),
         attendus(memes, true)},
        {"32 bits, alpha sur 4 bits (15 : 240)",
         bmp({.bits = 32, .entete = 124, .compression = bitfields, .masques = {0xFF0000, 0xFF00, 0xFF, 0xF0000000}}, {}, true),
         attendus([](int k, int v, size_t) { return k == 3 ? v >> 4 << 4 : v; }, true)},
        {"32 bits, canaux de 10 bits",
         bmp({.bits = 32, .compression = bitfields, .masques = {0x3FF00000, 0xFFC00, 0x3FF, 0}}), attendus(memes)},
    };
    for (const auto& c : cas) {
        auto image = decoderImage(c.octets, 640);
        ASSERT_TRUE(image) << c.nom;
        EXPECT_EQ(pixels(*image), c.attendu) << c.nom;
    }

    // 1 bit: two colours.
    std::vector<uint8_t> damier;
    for (int i = 0; i < 12; ++i) damier.insert(damier.end(), {static_cast<uint8_t>(i % 2 ? 255 : 0), 0, static_cast<uint8_t>(i % 2 ? 0 : 255), 255});
    auto un = decoderImage(tests::bmpDe(Bitmap(4, 3, damier), {.bits = 1}), 640);
    ASSERT_TRUE(un);
    EXPECT_EQ(un->octets(), damier);
}

TEST(BMP, ImagesQueLeMoteurNeDessinePasRefusees) {
    const auto avecIndice = [](uint8_t indice) {
        return [indice](DIB& d) { d.pixels[0] = indice; };  // the first stored pixel
    };
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
    } cas[] = {
        {"indice au-delà d'une palette courte", bmp({.bits = 8}, avecIndice(12))},
        {"indice 4 bits au-delà de la palette", bmp({.bits = 4}, [](DIB& d) { d.pixels[0] = 0xF0; })},
        {"palette plus grande que la profondeur", bmp({.bits = 4}, [](DIB& d) { d.couleursUtilisees = 17; })},
        {"palette OS/2 incomplète", bmp({.bits = 8, .entete = 12})},
        {"JPEG dans un BMP", bmp({}, [](DIB& d) { d.compression = 4; })},
        {"PNG dans un BMP", bmp({}, [](DIB& d) { d.compression = 5; })},
        {"masques avec alpha (6)", bmp({.bits = 32, .compression = 6, .masques = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}})},
        {"masques sur 24 bits", bmp({.compression = 3, .masques = {0xFF0000, 0xFF00, 0xFF, 0}})},
        {"masques dans un en-tête de 56 octets", bmp({.bits = 32, .entete = 56, .compression = 3, .masques = {0xFF0000, 0xFF00, 0xFF, 0}})},
        {"32 bits dans un en-tête OS/2", bmp({.bits = 32, .entete = 52})},
        {"16 bits dans un en-tête OS/2", bmp({.bits = 16, .entete = 12})},
        {"masques qui se chevauchent", bmp({.bits = 32, .compression = 3, .masques = {0xFF0000, 0xFFFF00, 0xFF, 0}})},
        {"masque d'alpha sur le vert", bmp({.bits = 32, .entete = 124}, [](DIB& d) { d.masques = {0, 0, 0, 0xFF00}; })},
        {"masque discontinu", bmp({.bits = 32, .compression = 3, .masques = {0xF0F000, 0xFF00 >> 8, 0, 0}})},
        {"2 bits", bmp({.bits = 8}, [](DIB& d) { d.bits = 2; })},
        {"64 bits", bmp({.bits = 32}, [](DIB& d) { d.bits = 64; })},
        {"largeur négative", bmp({}, [](DIB& d) { d.largeur = -4; })},
        {"hauteur nulle", bmp({}, [](DIB& d) { d.hauteur = 0; })},
        {"en-tête de 100 octets", bmp({}, [](DIB& d) { d.entete = 100; })},
        {"dernier octet manquant", bmp({}, [](DIB& d) { d.pixels.pop_back(); })},
        {"bourrage de la dernière ligne manquant", [] {
             DIB d = tests::dibDe(Bitmap(3, 2), {});
             d.pixels.resize(d.pixels.size() - 3);
             return tests::fichierBMP(d);
         }()},
        {"moitié des lignes", bmp({}, [](DIB& d) { d.pixels.resize(d.pixels.size() / 2); })},
        {"pixels annoncés dans l'en-tête", tests::fichierBMP(tests::dibDe(reference()), 20)},
        {"pixels annoncés dans la palette", tests::fichierBMP(tests::dibDe(reference(), {.bits = 8}), 14 + 40 + 16)},
        {"pixels annoncés après la fin", [] {
             auto o = bmp({});
             o[11] = 0x40;
             return o;
         }()},
        {"trop court pour un en-tête", {'B', 'M', 0, 0}},
    };
    for (const auto& c : cas) EXPECT_FALSE(decoderImage(c.octets, 640)) << c.nom;
    // Pixels placed further than the palette's end are read there.
    DIB d = tests::dibDe(reference(), {.bits = 8});
    EXPECT_EQ(pixels(*decoderImage(tests::fichierBMP(d, 14 + 40 + 48 + 100), 640)), attendus(memes));
}

// An RLE picture of 4 x 3 over the reference's palette (index i is couleurs[i]); the expected indices from the
// top-left, -1 where nothing is drawn (transparent).
std::vector<uint8_t> rle(int bits, std::vector<uint8_t> flux, bool hautEnBas = false) {
    DIB d;
    d.largeur = 4;
    d.hauteur = hautEnBas ? -3 : 3;
    d.bits = static_cast<uint16_t>(bits);
    d.compression = bits == 8 ? 1 : 2;
    for (const auto& c : couleurs) d.palette.push_back(c);
    d.couleursUtilisees = 12;
    d.pixels = std::move(flux);
    return tests::fichierBMP(d);
}

std::vector<Pixel> indices(std::vector<int> i) {
    std::vector<Pixel> v;
    for (int k : i) v.push_back(k < 0 ? Pixel{0, 0, 0, 0} : Pixel{couleurs[static_cast<size_t>(k)][0], couleurs[static_cast<size_t>(k)][1], couleurs[static_cast<size_t>(k)][2], 255});
    return v;
}

TEST(BMP, RLE) {
    // Rows are stored from the bottom: the first row written is y = 2.
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        std::vector<Pixel> attendu;
    } cas[] = {
        {"suites, littéral impair, fins de ligne",
         rle(8, {0, 3, 9, 10, 11, 0, 1, 8, 0, 0, 4, 4, 0, 0, 4, 0, 0, 1}), indices({0, 0, 0, 0, 4, 4, 4, 4, 9, 10, 11, 8})},
        {"fin de ligne avant la fin d'image", rle(8, {4, 8, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0, 1}),
         indices({0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8})},
        {"déplacement : pixels sautés transparents", rle(8, {2, 8, 0, 2, 1, 1, 2, 1, 0, 1}),
         indices({-1, -1, -1, -1, -1, -1, -1, 1, 8, 8, -1, -1})},
        {"fin d'image tôt", rle(8, {4, 8, 0, 1}), indices({-1, -1, -1, -1, -1, -1, -1, -1, 8, 8, 8, 8})},
        {"suite plus longue que la ligne coupée", rle(8, {6, 8, 0, 0, 4, 4, 0, 0, 4, 0, 0, 1}),
         indices({0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8})},
        {"déplacement jusqu'au bout de la ligne", rle(8, {4, 8, 0, 2, 0, 2, 0, 1}),
         indices({-1, -1, -1, -1, -1, -1, -1, -1, 8, 8, 8, 8})},
        {"RLE4 : suites alternées et littéral", rle(4, {4, 0x89, 0, 0, 0, 3, 0x45, 0x60, 0, 0, 2, 0x00, 0, 1}),
         indices({0, 0, -1, -1, 4, 5, 6, -1, 8, 9, 8, 9})},
        {"RLE4 : littéral de quatre", rle(4, {0, 4, 0x12, 0x34, 0, 0, 4, 0x55, 0, 0, 4, 0xAB, 0, 1}),
         indices({10, 11, 10, 11, 5, 5, 5, 5, 1, 2, 3, 4})},
    };
    for (const auto& c : cas) {
        auto image = decoderImage(c.octets, 640);
        ASSERT_TRUE(image) << c.nom;
        EXPECT_EQ(pixels(*image), c.attendu) << c.nom;
    }
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
    } refus[] = {
        {"sans fin d'image", rle(8, {4, 8, 0, 0, 4, 4})},
        {"se termine sur une fin de ligne", rle(8, {4, 8, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0})},
        {"indice au-delà de la palette", rle(8, {4, 200, 0, 1})},
        {"indice RLE4 au-delà de la palette", rle(4, {2, 0x0F, 0, 1})},
        {"littéral plus long que la ligne", rle(8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1})},
        {"déplacement hors de l'image vers le haut", rle(8, {4, 8, 0, 2, 0, 3, 0, 1})},
        {"déplacement hors de l'image à droite", rle(8, {2, 8, 0, 2, 5, 0, 0, 1})},
        {"lignes au-delà de l'image", rle(8, {4, 8, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 4, 1, 0, 1})},
        {"littéral coupé", rle(8, {0, 4, 1, 2})},
        {"déplacement coupé", rle(8, {0, 2, 1})},
        {"de haut en bas", rle(8, {4, 8, 0, 1}, true)},
        {"RLE8 sur 4 bits", [] {
             auto o = rle(4, {4, 0x11, 0, 1});
             o[14 + 16] = 1;
             return o;
         }()},
    };
    for (const auto& c : refus) EXPECT_FALSE(decoderImage(c.octets, 640)) << c.nom;
}

// A w x h picture: its top `haut` rows one colour, the rest another (opaque).
Bitmap deuxBandes(int w, int h, int haut, Pixel dessus, Pixel dessous) {
    std::vector<uint8_t> p;
    p.reserve(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel& c = y < haut ? dessus : dessous;
            p.insert(p.end(), c.begin(), c.end());
        }
    return Bitmap(w, h, std::move(p));
}

TEST(BMP, GrandesImagesReduitesEtTailleBornee) {
    const Pixel vert{0, 255, 0, 255}, gris{128, 128, 128, 255};
    const Bitmap grande = deuxBandes(1200, 600, 300, vert, gris);
    for (const auto& [nom, octets] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
             {"24 bits", tests::bmpDe(grande)},
             {"24 bits de haut en bas", tests::bmpDe(grande, {.hautEnBas = true})},
             {"8 bits", tests::bmpDe(grande, {.bits = 8})},
             {"32 bits", tests::bmpDe(grande, {.bits = 32})}}) {
        int w = 0, h = 0;
        auto image = decoderImage(octets, 100, w, h);
        ASSERT_TRUE(image) << nom;
        EXPECT_EQ(std::pair(w, h), std::pair(1200, 600)) << nom;
        ASSERT_EQ(std::pair(image->largeur(), image->hauteur()), std::pair(100, 50)) << nom;
        EXPECT_EQ(tests::pixel(*image, 50, 10), vert) << nom;
        EXPECT_EQ(tests::pixel(*image, 50, 40), gris) << nom;
    }
    // RLE8, rows from the bottom: 600 rows of 1200 (runs of 240), green at the top.
    DIB d;
    d.largeur = 1200;
    d.hauteur = 600;
    d.bits = 8;
    d.compression = 1;
    d.palette = {{0, 255, 0}, {128, 128, 128}};
    d.couleursUtilisees = 2;
    for (int r = 0; r < 600; ++r) {
        for (int k = 0; k < 5; ++k) d.pixels.insert(d.pixels.end(), {240, static_cast<uint8_t>(r < 300 ? 1 : 0)});
        d.pixels.insert(d.pixels.end(), {0, 0});
    }
    d.pixels.insert(d.pixels.end(), {0, 1});
    auto image = decoderImage(tests::fichierBMP(d), 100);
    ASSERT_TRUE(image);
    ASSERT_EQ(std::pair(image->largeur(), image->hauteur()), std::pair(100, 50));
    EXPECT_EQ(tests::pixel(*image, 50, 10), vert);
    EXPECT_EQ(tests::pixel(*image, 50, 40), gris);

    // Sizes above the pixel cap, or data missing for the declared size, are refused from the header of a tiny file.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{40001, 1000}, {1000, -40001}, {6000, 6000}, {65535, 600}}) {
        DIB petit = tests::dibDe(reference());
        petit.largeur = w;
        petit.hauteur = h;
        EXPECT_FALSE(decoderImage(tests::fichierBMP(petit), 640)) << w << "x" << h;
    }
    DIB rleVide;
    rleVide.largeur = 40001;
    rleVide.hauteur = 1000;
    rleVide.bits = 8;
    rleVide.compression = 1;
    rleVide.palette = {{0, 0, 0}};
    rleVide.couleursUtilisees = 1;
    rleVide.pixels = {0, 1};
    EXPECT_FALSE(decoderImage(tests::fichierBMP(rleVide), 640));
}

Bitmap uni(int w, int h, Pixel c) { return deuxBandes(w, h, h, c, c); }

TEST(Icones, EntreesEtCelleQueLeMoteurDessine) {
    const Pixel rouge{255, 0, 0, 255}, vert{0, 255, 0, 255}, bleu{0, 0, 255, 255};
    // Every entry in directory order, a PNG one and DIB ones; the largest is drawn, whatever its place.
    const auto ico = tests::icoDe({tests::entreeDIB(uni(16, 16, rouge)), tests::entreePNG(uni(64, 64, vert)),
                                   tests::entreeDIB(uni(32, 32, bleu), {.bits = 8})});
    EXPECT_TRUE(estIcone(ico));
    auto entrees = decoderEntreesIcone(ico, 640);
    ASSERT_TRUE(entrees);
    ASSERT_EQ(entrees->size(), 3u);
    const std::pair<int, Pixel> attendues[] = {{16, rouge}, {64, vert}, {32, bleu}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*entrees)[i].largeur(), attendues[i].first) << i;
        EXPECT_EQ(tests::pixel((*entrees)[i], 3, 3), attendues[i].second) << i;
    }
    int w = 0, h = 0;
    auto dessinee = decoderImage(ico, 640, w, h);
    ASSERT_TRUE(dessinee);
    EXPECT_EQ(std::pair(w, h), std::pair(64, 64));
    EXPECT_EQ(tests::pixel(*dessinee, 0, 0), vert);
    // Reduced to the thumbnail.
    auto petite = decoderImage(ico, 20);
    ASSERT_TRUE(petite);
    EXPECT_EQ(std::pair(petite->largeur(), petite->hauteur()), std::pair(20, 20));
    EXPECT_EQ(tests::pixel(*petite, 10, 10), vert);
    auto reduites = decoderEntreesIcone(ico, 20);
    ASSERT_TRUE(reduites);
    for (const auto& e : *reduites) EXPECT_LE(std::max(e.largeur(), e.hauteur()), 20);

    // Among entries of one size: in an icon the most bits (as the directory says), else the first; in a cursor
    // the first (its directory holds the hot spot there).
    auto r8 = tests::entreeDIB(uni(16, 16, rouge), {.bits = 8});
    auto b32 = tests::entreeDIB(uni(16, 16, bleu), {.bits = 32});
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        Pixel attendu;
    } choix[] = {
        {"icône, 8 puis 32 bits", tests::icoDe({r8, b32}), bleu},
        {"icône, 32 puis 8 bits", tests::icoDe({b32, r8}), bleu},
        {"icône, bits du répertoire", [&] {
             auto a = r8, b = b32;
             a.bits = 32;
             b.bits = 8;
             return tests::icoDe({a, b});
         }(), rouge},
        {"curseur, 8 puis 32 bits", tests::icoDe({r8, b32}, 2), rouge},
        {"curseur, 32 puis 8 bits", tests::icoDe({b32, r8}, 2), bleu},
        {"plus grande surface d'abord", tests::icoDe({tests::entreeDIB(uni(16, 16, bleu)), tests::entreeDIB(uni(40, 8, rouge))}), rouge},
    };
    for (const auto& c : choix) {
        auto image = decoderImage(c.octets, 640);
        ASSERT_TRUE(image) << c.nom;
        EXPECT_EQ(tests::pixel(*image, 0, 0), c.attendu) << c.nom;
    }
}

TEST(Icones, MasqueET) {
    // A set bit of the AND mask makes its pixel transparent, unless the entry has alpha (32 bits, some non-zero).
    const std::vector<std::vector<bool>> et = {{true, false, false, false}, {false, false, false, false}, {false, false, false, true}};
    const auto avecTrous = [](std::vector<Pixel> v) {
        v[0] = v[11] = Pixel{0, 0, 0, 0};
        return v;
    };
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
        std::vector<Pixel> attendu;
    } cas[] = {
        {"24 bits", tests::icoDe({tests::entreeDIB(reference(), {}, et)}), avecTrous(attendus(memes))},
        {"curseur 8 bits", tests::icoDe({tests::entreeDIB(reference(), {.bits = 8}, et)}, 2), avecTrous(attendus(memes))},
        {"de haut en bas", tests::icoDe({tests::entreeDIB(reference(), {.hautEnBas = true}, et)}), avecTrous(attendus(memes))},
        {"32 bits avec alpha : masque ignoré", tests::icoDe({tests::entreeDIB(reference(true), {.bits = 32}, et)}),
         attendus(memes, true)},
        {"32 bits d'alpha nul : opaque, masque suivi", [&] {
             auto e = tests::entreeDIB(reference(), {.bits = 32}, et);
             for (size_t i = 40 + 3; i < 40 + 48; i += 4) e.donnees[i] = 0;
             return tests::icoDe({e});
         }(),
         avecTrous(attendus(memes))},
    };
    for (const auto& c : cas) {
        auto image = decoderImage(c.octets, 640);
        ASSERT_TRUE(image) << c.nom;
        EXPECT_EQ(pixels(*image), c.attendu) << c.nom;
        auto entrees = decoderEntreesIcone(c.octets, 640);
        ASSERT_TRUE(entrees) << c.nom;
        EXPECT_EQ(pixels(entrees->at(0)), c.attendu) << c.nom;
    }
    // An entry stored as RLE, its mask after the end of its data.
    DIB d;
    d.largeur = 4;
    d.hauteur = 6;
    d.bits = 8;
    d.compression = 1;
    for (const auto& c : couleurs) d.palette.push_back(c);
    d.couleursUtilisees = 12;
    d.pixels = {4, 8, 0, 0, 4, 4, 0, 0, 4, 0, 0, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EntreeIcone e{4, 3, 8, tests::enteteDIB(d)};
    e.donnees.insert(e.donnees.end(), d.pixels.begin(), d.pixels.end());
    auto image = decoderImage(tests::icoDe({e}), 640);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixels(*image), indices({0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, -1}));
}

TEST(Icones, RefusEtBornes) {
    const Pixel rouge{255, 0, 0, 255};
    const auto entree = tests::entreeDIB(uni(16, 16, rouge));
    const auto ico = tests::icoDe({entree});
    EXPECT_TRUE(estIcone(ico));
    const auto modifie = [&](size_t a, std::vector<uint8_t> octets) {
        auto o = ico;
        std::copy(octets.begin(), octets.end(), o.begin() + static_cast<long>(a));
        return o;
    };
    // estIcone reads the directory's frame only.
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
    } pasIcone[] = {
        {"réservé non nul", modifie(0, {1})},
        {"type 3", modifie(2, {3})},
        {"aucune entrée", modifie(4, {0})},
        {"répertoire plus long que les données", modifie(4, {200})},
        {"trop court", {0, 0, 1, 0, 1}},
    };
    for (const auto& c : pasIcone) {
        EXPECT_FALSE(estIcone(c.octets)) << c.nom;
        EXPECT_FALSE(decoderImage(c.octets, 640)) << c.nom;
        EXPECT_FALSE(decoderEntreesIcone(c.octets, 640)) << c.nom;
    }

    // Icons read as such but whose entries the engine draws nothing of.
    auto sansEt = entree;
    sansEt.donnees.pop_back();
    auto hauteurSimple = entree;
    hauteurSimple.donnees[8] = 16;
    auto bmpEntier = entree;
    bmpEntier.donnees = tests::bmpDe(uni(16, 16, rouge));
    auto pngFaux = tests::entreePNG(uni(4, 3, rouge));
    pngFaux.largeur = pngFaux.hauteur = 16;
    auto dib256 = entree;
    dib256.largeur = dib256.hauteur = 256;  // written 0: 256
    const struct {
        const char* nom;
        std::vector<uint8_t> octets;
    } refus[] = {
        {"masque ET incomplet", tests::icoDe({sansEt})},
        {"hauteur non doublée", tests::icoDe({hauteurSimple})},
        {"fichier BMP entier", tests::icoDe({bmpEntier})},
        {"PNG d'une autre taille que le répertoire", tests::icoDe({pngFaux})},
        {"bitmap d'une autre taille que le répertoire", tests::icoDe({dib256})},
        {"entrée hors des données", modifie(18, {0x00, 0x10, 0, 0})},
        {"17 entrées", tests::icoDe(std::vector<EntreeIcone>(entreesMaxIcone + 1, entree))},
    };
    for (const auto& c : refus) {
        EXPECT_FALSE(decoderImage(c.octets, 640)) << c.nom;
        EXPECT_FALSE(decoderEntreesIcone(c.octets, 640)) << c.nom;
    }
    EXPECT_TRUE(decoderEntreesIcone(tests::icoDe(std::vector<EntreeIcone>(entreesMaxIcone, entree)), 640));
    EXPECT_FALSE(decoderEntreesIcone(ico, 0));

    // The directory's byte count is not used: an entry reads on to the end of the data.
    EXPECT_TRUE(decoderImage(modifie(14, {40, 0, 0, 0}), 640));
    // A broken entry: the whole icon is refused, though the engine still draws a larger sound one.
    const auto avecCassee = tests::icoDe({tests::entreeDIB(uni(32, 32, rouge)), sansEt});
    EXPECT_FALSE(decoderEntreesIcone(avecCassee, 640));
    EXPECT_TRUE(decoderImage(avecCassee, 640));
}

}  // namespace
}  // namespace sentrelle::plateforme
