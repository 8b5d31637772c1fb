#pragma once
// Encoded pictures built byte by byte for the decoding and screening tests: PNG chunks, APNG animations, WebP
// RIFF chunks, and pixel reads.
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Image.hpp"

namespace sentrelle::tests {

using Pixel = std::array<uint8_t, 4>;

inline Pixel pixel(const plateforme::Bitmap& i, int x, int y) {
    const uint8_t* p = i.ligne(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void ajouterBE32(std::vector<uint8_t>& v, uint32_t x) {
    for (int k = 3; k >= 0; --k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}

inline void ajouterLE(std::vector<uint8_t>& v, uint32_t x, int octets) {
    for (int k = 0; k < octets; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}

// A zlib stream of stored (uncompressed) blocks.
inline std::vector<uint8_t> zlibStocke(const std::vector<uint8_t>& brut) {
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t i = 0;
    do {
        const size_t n = std::min<size_t>(65535, brut.size() - i);
        z.push_back(i + n == brut.size() ? 1 : 0);
        ajouterLE(z, static_cast<uint32_t>(n), 2);
        ajouterLE(z, static_cast<uint32_t>(~n & 0xFFFF), 2);
        z.insert(z.end(), brut.begin() + static_cast<long>(i), brut.begin() + static_cast<long>(i + n));
        i += n;
    } while (i < brut.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : brut) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    ajouterBE32(z, b << 16 | a);
    return z;
}

// A PNG chunk: length, type, data, CRC.
inline void chunkPNG(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& donnees) {
    ajouterBE32(png, static_cast<uint32_t>(donnees.size()));
    std::vector<uint8_t> corps(type, type + 4);
    corps.insert(corps.end(), donnees.begin(), donnees.end());
    png.insert(png.end(), corps.begin(), corps.end());
    ajouterBE32(png, crc32(corps.data(), corps.size()));
}

// Lossless WebP bitstream ("VP8L" chunk) of a straight RGBA image.
inline std::vector<uint8_t> chunkVP8L(const std::vector<uint8_t>& rgba, int w, int h) {
    uint8_t* sortie = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &sortie);
    // The encoder gives a whole RIFF file: its bitstream chunk starts at byte 12.
    std::vector<uint8_t> c(sortie + 12, sortie + n);
    WebPFree(sortie);
    return c;
}

inline void chunkRIFF(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& donnees) {
    v.insert(v.end(), type, type + 4);
    ajouterLE(v, static_cast<uint32_t>(donnees.size()), 4);
    v.insert(v.end(), donnees.begin(), donnees.end());
    if (donnees.size() % 2) v.push_back(0);
}

inline std::vector<uint8_t> fichierWebP(const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    ajouterLE(v, static_cast<uint32_t>(chunks.size() + 4), 4);
    v.insert(v.end(), {'W', 'E', 'B', 'P'});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

inline std::vector<uint8_t> vp8x(uint8_t drapeaux, int w, int h) {
    std::vector<uint8_t> d = {drapeaux, 0, 0, 0};
    ajouterLE(d, static_cast<uint32_t>(w - 1), 3);
    ajouterLE(d, static_cast<uint32_t>(h - 1), 3);
    return d;
}

// An ANMF chunk: a frame at (x, y) (even), shown 100 ms, blended over the canvas or not, its rectangle cleared
// after it or not; `rgba` is straight.
inline void chunkANMF(std::vector<uint8_t>& v, int x, int y, int w, int h, const std::vector<uint8_t>& rgba,
                      bool melanger = true, bool effacer = false) {
    std::vector<uint8_t> d;
    ajouterLE(d, static_cast<uint32_t>(x / 2), 3);
    ajouterLE(d, static_cast<uint32_t>(y / 2), 3);
    ajouterLE(d, static_cast<uint32_t>(w - 1), 3);
    ajouterLE(d, static_cast<uint32_t>(h - 1), 3);
    ajouterLE(d, 100, 3);
    d.push_back(static_cast<uint8_t>((melanger ? 0 : 2) | (effacer ? 1 : 0)));
    const auto vp8l = chunkVP8L(rgba, w, h);
    d.insert(d.end(), vp8l.begin(), vp8l.end());
    chunkRIFF(v, "ANMF", d);
}

// The chunks of a PNG: type and data.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> chunksPNG(const std::vector<uint8_t>& png) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> v;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const size_t n = size_t{png[pos]} << 24 | size_t{png[pos + 1]} << 16 | size_t{png[pos + 2]} << 8 | png[pos + 3];
        v.emplace_back(std::string(png.begin() + static_cast<long>(pos + 4), png.begin() + static_cast<long>(pos + 8)),
                       std::vector<uint8_t>(png.begin() + static_cast<long>(pos + 8),
                                            png.begin() + static_cast<long>(pos + 8 + n)));
        pos += 12 + n;
    }
    return v;
}

struct TrameAPNG {
    int x, y;
    plateforme::Bitmap image;
    uint8_t disposition = 0, melange = 0;  // 0 none, 1 background, 2 previous; 0 source, 1 over
};

using Chunks = std::vector<std::pair<const char*, std::vector<uint8_t>>>;

// An APNG of cw x ch (8-bit RGBA): the default image `defaut` shown outside the animation when given, else the
// first frame's (which must then cover the canvas); `avant` and `apres`: more chunks before and after the images.
inline std::vector<uint8_t> apngDe(int cw, int ch, const std::vector<TrameAPNG>& trames,
                                   const plateforme::Bitmap* defaut = nullptr, const Chunks& avant = {},
                                   const Chunks& apres = {}) {
    std::vector<uint8_t> a = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> d;
    ajouterBE32(d, static_cast<uint32_t>(cw));
    ajouterBE32(d, static_cast<uint32_t>(ch));
    d.insert(d.end(), {8, 6, 0, 0, 0});
    chunkPNG(a, "IHDR", d);
    d.clear();
    ajouterBE32(d, static_cast<uint32_t>(trames.size()));
    ajouterBE32(d, 0);
    chunkPNG(a, "acTL", d);
    for (const auto& [type, donnees] : avant) chunkPNG(a, type, donnees);
    uint32_t sequence = 0;
    auto idat = [](const plateforme::Bitmap& i) {
        std::vector<std::vector<uint8_t>> v;
        for (auto& [type, donnees] : chunksPNG(plateforme::encoderPNG(i)))
            if (type == "IDAT") v.push_back(donnees);
        return v;
    };
    if (defaut)
        for (const auto& c : idat(*defaut)) chunkPNG(a, "IDAT", c);
    for (size_t i = 0; i < trames.size(); ++i) {
        const auto& t = trames[i];
        d.clear();
        ajouterBE32(d, sequence++);
        for (int v : {t.image.largeur(), t.image.hauteur(), t.x, t.y}) ajouterBE32(d, static_cast<uint32_t>(v));
        d.insert(d.end(), {0, 100, 3, 0xE8, t.disposition, t.melange});
        chunkPNG(a, "fcTL", d);
        for (const auto& c : idat(t.image)) {
            if (i == 0 && !defaut) {
                chunkPNG(a, "IDAT", c);
                continue;
            }
            d.clear();
            ajouterBE32(d, sequence++);
            d.insert(d.end(), c.begin(), c.end());
            chunkPNG(a, "fdAT", d);
        }
    }
    for (const auto& [type, donnees] : apres) chunkPNG(a, type, donnees);
    chunkPNG(a, "IEND", {});
    return a;
}

}  // namespace sentrelle::tests
