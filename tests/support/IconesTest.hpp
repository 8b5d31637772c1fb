#pragma once
// BMP files and ICO/CUR icons built byte by byte for the decoding tests and the real-engine tests.
//
//   DIB d = dibDe(image, {.bits = 8});          // an image stored as asked (palette made from its colours)
//   auto bmp = fichierBMP(d);                    // with its 14-byte file header
//   auto ico = icoDe({entreeDIB(image, {}, et), entreePNG(autre)});   // `et`: the AND mask (true: transparent)
//
// A DIB's fields can be set by hand before writing, to build damaged or unusual files (RLE streams are written
// as bytes into `pixels`).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Image.hpp"

namespace sentrelle::tests {

// A device-independent bitmap as stored: its header's fields, the masks, the palette and the pixel bytes.
struct DIB {
    uint32_t entete = 40;  // header size: 12 (OS/2 core), 16-64 (OS/2 2.x), 40, 108, 124
    int32_t largeur = 0, hauteur = 0;  // hauteur negative: rows stored from the top
    uint16_t bits = 24;
    uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, others as given
    uint32_t couleursUtilisees = 0;  // the header's palette size (0: all the depth allows)
    // Red, green, blue, alpha masks: in the header from 52 bytes on; after a 40-byte one with bit fields (three).
    std::array<uint32_t, 4> masques{};
    std::vector<std::array<uint8_t, 3>> palette;  // RGB
    std::vector<uint8_t> pixels;                  // stored rows (or the RLE stream)
};

inline void ecrireLE(std::vector<uint8_t>& v, uint32_t x, int octets) {
    for (int k = 0; k < octets; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}

// Rows of w values of `bits` bits each (valeur(x, y), y from the top), in stored order (from the bottom unless
// `hautEnBas`), each padded to 4 bytes.
inline std::vector<uint8_t> lignesDIB(int w, int h, int bits, const std::function<uint32_t(int, int)>& valeur,
                                      bool hautEnBas = false) {
    std::vector<uint8_t> v;
    const size_t pas = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    for (int r = 0; r < h; ++r) {
        const int y = hautEnBas ? r : h - 1 - r;
        std::vector<uint8_t> ligne(pas, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t val = valeur(x, y);
            if (bits >= 8) {
                for (int k = 0; k < bits / 8; ++k) ligne[static_cast<size_t>(x) * (bits / 8) + k] = static_cast<uint8_t>(val >> (8 * k));
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                ligne[bit / 8] |= static_cast<uint8_t>(val << (8 - bits - bit % 8));
            }
        }
        v.insert(v.end(), ligne.begin(), ligne.end());
    }
    return v;
}

// The info header, the masks after it (bit fields in a 40-byte header) and the palette.
inline std::vector<uint8_t> enteteDIB(const DIB& d) {
    std::vector<uint8_t> v;
    ecrireLE(v, d.entete, 4);
    if (d.entete == 12) {
        ecrireLE(v, static_cast<uint32_t>(d.largeur), 2);
        ecrireLE(v, static_cast<uint32_t>(d.hauteur), 2);
        ecrireLE(v, 1, 2);
        ecrireLE(v, d.bits, 2);
    } else {
        std::vector<uint8_t> e;
        ecrireLE(e, static_cast<uint32_t>(d.largeur), 4);
        ecrireLE(e, static_cast<uint32_t>(d.hauteur), 4);
        ecrireLE(e, 1, 2);
        ecrireLE(e, d.bits, 2);
        ecrireLE(e, d.compression, 4);
        ecrireLE(e, static_cast<uint32_t>(d.pixels.size()), 4);
        ecrireLE(e, 2835, 4);
        ecrireLE(e, 2835, 4);
        ecrireLE(e, d.couleursUtilisees, 4);
        ecrireLE(e, 0, 4);
        for (uint32_t m : d.masques) ecrireLE(e, m, 4);
        if (d.entete >= 108) ecrireLE(e, 0x73524742, 4);  // sRGB
        e.resize(d.entete - 4, 0);
        v.insert(v.end(), e.begin(), e.end());
        if (d.entete == 40 && d.compression == 3)
            for (int i = 0; i < 3; ++i) ecrireLE(v, d.masques[static_cast<size_t>(i)], 4);
    }
    for (const auto& c : d.palette) {
        v.insert(v.end(), {c[2], c[1], c[0]});
        if (d.entete != 12) v.push_back(0);
    }
    return v;
}

// A BMP file: file header, then the DIB; the pixels at `decalagePixels` when given (zeros fill a gap).
inline std::vector<uint8_t> fichierBMP(const DIB& d, std::optional<uint32_t> decalagePixels = std::nullopt) {
    std::vector<uint8_t> corps = enteteDIB(d);
    const uint32_t decalage = decalagePixels.value_or(static_cast<uint32_t>(14 + corps.size()));
    if (decalage > 14 + corps.size()) corps.resize(decalage - 14, 0);
    std::vector<uint8_t> v = {'B', 'M'};
    ecrireLE(v, static_cast<uint32_t>(14 + corps.size() + d.pixels.size()), 4);
    ecrireLE(v, 0, 4);
    ecrireLE(v, decalage, 4);
    v.insert(v.end(), corps.begin(), corps.end());
    v.insert(v.end(), d.pixels.begin(), d.pixels.end());
    return v;
}

struct OptionsBMP {
    uint16_t bits = 24;           // 1, 4, 8 (palette), 16 (5-5-5 or the masks), 24, 32 (alpha in the top byte or the masks)
    uint32_t entete = 40;
    bool hautEnBas = false;
    uint32_t compression = 0;     // 0, or 3 with `masques`
    std::array<uint32_t, 4> masques{};
};

// The straight (not premultiplied) colour of a pixel of the image.
inline std::array<uint8_t, 4> couleurDroite(const plateforme::Bitmap& i, int x, int y) {
    const uint8_t* p = i.ligne(y) + x * 4;
    const uint32_t a = p[3];
    if (a == 0 || a == 255) return {p[0], p[1], p[2], p[3]};
    std::array<uint8_t, 4> c{};
    for (int k = 0; k < 3; ++k) c[static_cast<size_t>(k)] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[k] * 255 + a / 2) / a));
    c[3] = static_cast<uint8_t>(a);
    return c;
}

// The image stored as `o` asks: at 8 bits or fewer, the palette holds its colours in the order met (alpha
// dropped); at 16 and 32 bits each channel goes under its mask (the default ones when `compression` is 0).
inline DIB dibDe(const plateforme::Bitmap& image, const OptionsBMP& o = {}) {
    DIB d;
    d.entete = o.entete;
    d.largeur = image.largeur();
    d.hauteur = o.hautEnBas ? -image.hauteur() : image.hauteur();
    d.bits = o.bits;
    d.compression = o.compression;
    d.masques = o.masques;
    std::function<uint32_t(int, int)> valeur;
    if (o.bits <= 8) {
        std::map<std::array<uint8_t, 3>, uint32_t> indices;
        for (int y = 0; y < image.hauteur(); ++y)
            for (int x = 0; x < image.largeur(); ++x) {
                const auto c = couleurDroite(image, x, y);
                const std::array<uint8_t, 3> rgb{c[0], c[1], c[2]};
                if (indices.emplace(rgb, static_cast<uint32_t>(d.palette.size())).second) d.palette.push_back(rgb);
            }
        if (d.palette.size() > (1u << o.bits)) throw std::invalid_argument("trop de couleurs pour la palette");
        d.couleursUtilisees = static_cast<uint32_t>(d.palette.size());
        valeur = [&image, indices](int x, int y) {
            const auto c = couleurDroite(image, x, y);
            return indices.at({c[0], c[1], c[2]});
        };
    } else if (o.bits == 24) {
        valeur = [&image](int x, int y) {
            const auto c = couleurDroite(image, x, y);
            return uint32_t{c[2]} | uint32_t{c[1]} << 8 | uint32_t{c[0]} << 16;
        };
    } else {
        std::array<uint32_t, 4> m = o.masques;
        if (o.compression != 3) m = o.bits == 16 ? std::array<uint32_t, 4>{0x7C00, 0x3E0, 0x1F, 0}
                                                  : std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        valeur = [&image, m](int x, int y) {
            const auto c = couleurDroite(image, x, y);
            uint32_t v = 0;
            for (size_t k = 0; k < 4; ++k) {
                if (!m[k]) continue;
                int decalage = 0, longueur = 0;
                while (!((m[k] >> decalage) & 1)) ++decalage;
                while (decalage + longueur < 32 && ((m[k] >> (decalage + longueur)) & 1)) ++longueur;
                const uint32_t val = longueur >= 8 ? uint32_t{c[k]} << (longueur - 8) : uint32_t{c[k]} >> (8 - longueur);
                v |= (val << decalage) & m[k];
            }
            return v;
        };
    }
    d.pixels = lignesDIB(image.largeur(), image.hauteur(), o.bits, valeur, o.hautEnBas);
    return d;
}

inline std::vector<uint8_t> bmpDe(const plateforme::Bitmap& image, const OptionsBMP& o = {}) { return fichierBMP(dibDe(image, o)); }

// One entry of an icon's directory and its data.
struct EntreeIcone {
    int largeur = 0, hauteur = 0;  // as the directory says (256 is written 0)
    uint16_t bits = 0;             // the directory's bit count (a cursor's hot spot row)
    std::vector<uint8_t> donnees;
};

// A DIB entry: the header's height doubled, the XOR pixels, then the 1-bit AND mask (`et[y][x]` true: transparent;
// none: all clear), its rows in the pixels' order.
inline EntreeIcone entreeDIB(const plateforme::Bitmap& image, const OptionsBMP& o = {},
                             const std::vector<std::vector<bool>>& et = {}) {
    DIB d = dibDe(image, o);
    d.hauteur *= 2;
    EntreeIcone e{image.largeur(), image.hauteur(), o.bits, enteteDIB(d)};
    e.donnees.insert(e.donnees.end(), d.pixels.begin(), d.pixels.end());
    const auto masque = lignesDIB(image.largeur(), image.hauteur(), 1,
                                  [&et](int x, int y) { return et.empty() ? 0u : et[static_cast<size_t>(y)][static_cast<size_t>(x)] ? 1u : 0u; },
                                  o.hautEnBas);
    e.donnees.insert(e.donnees.end(), masque.begin(), masque.end());
    return e;
}

// A PNG entry (32 bits).
inline EntreeIcone entreePNG(const plateforme::Bitmap& image) {
    return {image.largeur(), image.hauteur(), 32, plateforme::encoderPNG(image)};
}

// An icon (type 1) or a cursor (type 2): the directory, then the entries' data in order.
inline std::vector<uint8_t> icoDe(const std::vector<EntreeIcone>& entrees, uint16_t type = 1) {
    std::vector<uint8_t> v;
    ecrireLE(v, 0, 2);
    ecrireLE(v, type, 2);
    ecrireLE(v, static_cast<uint32_t>(entrees.size()), 2);
    uint32_t decalage = static_cast<uint32_t>(6 + 16 * entrees.size());
    for (const auto& e : entrees) {
        v.push_back(static_cast<uint8_t>(e.largeur & 0xFF));
        v.push_back(static_cast<uint8_t>(e.hauteur & 0xFF));
        v.push_back(0);
        v.push_back(0);
        ecrireLE(v, 1, 2);  // planes (a cursor's hot spot column)
        ecrireLE(v, e.bits, 2);
        ecrireLE(v, static_cast<uint32_t>(e.donnees.size()), 4);
        ecrireLE(v, decalage, 4);
        decalage += static_cast<uint32_t>(e.donnees.size());
    }
    for (const auto& e : entrees) v.insert(v.end(), e.donnees.begin(), e.donnees.end());
    return v;
}

}  // namespace sentrelle::tests
