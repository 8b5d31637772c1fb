// The fuzz target's seed corpus (fuzz/corpus/decodage_image) decoded as an ordinary test: the known seeds
// give the expected size (or none) and the expected frames, and every file runs through the same checks as the
// fuzz target (the decoders, the frame reader, the SVG renderer).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"

namespace sentrelle::plateforme {
namespace {

const std::filesystem::path corpus = std::filesystem::path(SENTRELLE_SOURCE_DIR) / "fuzz/corpus/decodage_image";

std::vector<uint8_t> lire(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(DecodageImageCorpus, GrainesConnues) {
    const std::map<std::string, std::optional<std::pair<int, int>>> attendus = {
        {"jpeg_petit.jpg", std::pair{16, 12}},      {"jpeg_exif6.jpg", std::pair{10, 20}},
        {"jpeg_grand.jpg", std::pair{640, 44}},     {"jpeg_tronque.jpg", std::nullopt},
        {"png_alpha.png", std::pair{8, 8}},         {"png_geant.png", std::nullopt},
        {"gif_transparent.gif", std::pair{6, 4}},   {"gif_entrelace.gif", std::pair{6, 4}},
        {"webp_avec_perte.webp", std::pair{12, 9}}, {"webp_sans_perte.webp", std::pair{12, 9}},
        {"svg.svg", std::nullopt},                  {"gif_ecran_haut.gif", std::pair{10, 640}},
        {"png_reduit.png", std::pair{640, 3}},      {"png_reduit_adam7.png", std::pair{640, 3}},
        {"png_adam7_exif8.png", std::pair{12, 20}}, {"png_gris16.png", std::pair{9, 5}},
        {"png_palette_trns.png", std::pair{10, 6}}, {"jpeg_octets_parasites.jpg", std::pair{16, 12}},
        {"webp_exif6.webp", std::pair{9, 12}},      {"webp_anime.webp", std::pair{30, 20}},
        {"gif_entrelace_haut.gif", std::pair{10, 640}},    {"gif_anime_dispositions.gif", std::pair{20, 10}},
        {"webp_anime_fond.webp", std::pair{20, 10}},       {"apng_anime_exif6.png", std::pair{6, 8}},
        {"apng_tronque.png", std::nullopt},
        {"bmp_16_565.bmp", std::pair{4, 3}},        {"bmp_24_haut_en_bas.bmp", std::pair{4, 3}},
        {"bmp_32_alpha.bmp", std::pair{4, 3}},      {"bmp_v5_masques_alpha.bmp", std::pair{4, 3}},
        {"bmp_rle8.bmp", std::pair{4, 3}},          {"bmp_rle4_sauts.bmp", std::pair{4, 3}},
        {"bmp_os2_8.bmp", std::pair{4, 3}},         {"bmp_indice_hors_palette.bmp", std::nullopt},
        {"bmp_tronque.bmp", std::nullopt},          {"ico_png.ico", std::pair{4, 3}},
        {"ico_masque_et.ico", std::pair{4, 3}},     {"ico_32_alpha.ico", std::pair{4, 3}},
        {"ico_rle8.ico", std::pair{4, 3}},          {"cur_masque_et.cur", std::pair{4, 3}},
        {"ico_16_64.ico", std::pair{64, 64}},       {"avif_fixe_alpha_irot.avif", std::pair{13, 9}},
        {"avif_sequence.avif", std::pair{12, 8}},   {"avif_sequence_et_fixe.avif", std::pair{10, 6}},
    };
    for (const auto& [nom, taille] : attendus) {
        auto image = decoderImage(lire(corpus / nom), 640);
        ASSERT_EQ(image.has_value(), taille.has_value()) << nom;
        if (!image) continue;
        EXPECT_EQ(std::pair(image->largeur(), image->hauteur()), *taille) << nom;
    }
    // GIF: the first frame at its place on the screen, transparent index and outside pixels clear.
    for (const char* nom : {"gif_transparent.gif", "gif_entrelace.gif"}) {
        auto g = decoderImage(lire(corpus / nom), 640);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->ligne(0)[3], 0) << nom;                                 // left of the frame
        EXPECT_EQ(std::vector<uint8_t>(g->ligne(0) + 4, g->ligne(0) + 8), (std::vector<uint8_t>{255, 0, 0, 255})) << nom;
        EXPECT_EQ(g->ligne(0)[4 * 4 + 3], 0) << nom;                         // index 3 is transparent
        // The second stored line (starting with index 1, green) is row 1, or row 2 when interlaced.
        const int rangee = std::string(nom) == "gif_entrelace.gif" ? 2 : 1;
        EXPECT_EQ(g->ligne(rangee)[4 + 1], 255) << nom;
    }
    // SVG: a drawing, and a picture in a pattern (plain and compressed) drawn at its declared 4 x 2.
    EXPECT_EQ(natureSVG(lire(corpus / "svg.svg")), NatureSVG::vectorielle);
    for (const char* nom : {"svg_image_png.svg", "svg_image_png.svgz"}) {
        const auto octets = lire(corpus / nom);
        EXPECT_EQ(natureSVG(octets), NatureSVG::matricielle) << nom;
        auto image = rendreSVG(octets, 640);
        ASSERT_TRUE(image) << nom;
        EXPECT_EQ(std::pair(image->largeur(), image->hauteur()), std::pair(4, 2)) << nom;
        EXPECT_EQ(image->ligne(1)[2 * 4 + 1], 200) << nom;
    }
}

TEST(DecodageImageCorpus, GrainesAnimees) {
    // The frames each animated seed gives, and whether its data ends in error (the APNG is cut in its third frame,
    // whose first two frames decoderImage does not give: libpng reads a PNG to its end).
    const struct {
        const char* nom;
        size_t trames;
        bool erreur;
    } attendus[] = {
        {"gif_anime_dispositions.gif", 3, false}, {"webp_anime_fond.webp", 3, false}, {"webp_anime.webp", 2, false},
        {"apng_anime_exif6.png", 3, false},       {"apng_tronque.png", 2, true},      {"gif_transparent.gif", 1, false},
        {"avif_sequence.avif", 3, false},         {"avif_sequence_et_fixe.avif", 2, false},
        {"avif_fixe_alpha_irot.avif", 1, false},
    };
    for (const auto& a : attendus) {
        const auto octets = lire(corpus / a.nom);
        auto l = LecteurTrames::ouvrir(octets, 640);
        ASSERT_TRUE(l) << a.nom;
        EXPECT_EQ(l->animee(), a.trames > 1) << a.nom;
        size_t n = 0;
        while (l->suivante()) ++n;
        EXPECT_EQ(n, a.trames) << a.nom;
        EXPECT_EQ(l->erreur(), a.erreur) << a.nom;
        EXPECT_EQ(premiereTrame(octets).empty(), a.trames == 1) << a.nom;
    }
}

TEST(DecodageImageCorpus, ToutLeCorpus) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        const auto octets = lire(e.path());
        const int o = orientationExif(octets);
        EXPECT_TRUE(o >= 1 && o <= 8) << e.path();
        for (int cote : {640, 37}) {
            for (auto image : {decoderImage(octets, cote), rendreSVG(octets, cote)}) {
                if (!image) continue;
                EXPECT_FALSE(image->vide()) << e.path();
                EXPECT_LE(std::max(image->largeur(), image->hauteur()), cote) << e.path();
            }
            // Every frame at the reader's thumbnail size.
            for (const auto& donnees : {octets, premiereTrame(octets)}) {
                auto l = LecteurTrames::ouvrir(donnees, cote);
                if (!l) continue;
                EXPECT_LE(std::max(l->largeurVignette(), l->hauteurVignette()), cote) << e.path();
                while (auto trame = l->suivante())
                    EXPECT_EQ(std::pair(trame->largeur(), trame->hauteur()),
                              std::pair(l->largeurVignette(), l->hauteurVignette()))
                        << e.path();
            }
        }
        ++n;
    }
    EXPECT_GE(n, 10u);
}

}  // namespace
}  // namespace sentrelle::plateforme
