// BMP, ICO and CUR pictures, read by our own bounded reader: no maintained Debian library reads them from memory.
// What is drawn follows the web engine: a picture it fails on (an index past the palette, data cut short, a run
// leaving its row) draws nothing, so it is refused here too; pixels a compressed picture skips stay transparent.
// Rows go one at a time into the thumbnail (ReductionLignes), never the whole picture.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/linux/DecodageInterne.hpp"

namespace sentrelle::plateforme {

namespace interne {

namespace {

uint32_t lire16(std::span<const uint8_t> o, size_t a) { return uint32_t{o[a]} | uint32_t{o[a + 1]} << 8; }
uint32_t lire32(std::span<const uint8_t> o, size_t a) { return lireLE32(o.data() + a); }

constexpr uint32_t biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitfields = 3;

// The header sizes read: the OS/2 core header (12), OS/2 2.x headers (16 to 64 bytes, 40 excepted), and the
// Windows headers (40, and 108 and 124 that carry the masks).
bool tailleEnteteLue(uint32_t t) { return t == 12 || (t >= 16 && t <= 64) || t == 108 || t == 124; }

// One channel of a pixel word: its mask's bits, scaled to 8 bits by shifting (a 5-bit 31 gives 248).
struct Canal {
    uint32_t masque = 0;
    int decalage = 0, longueur = 0;
    bool lire(uint32_t m) {
        masque = m;
        if (!m) return true;
        decalage = std::countr_zero(m);
        const uint32_t bits = m >> decalage;
        longueur = std::popcount(bits);
        return (bits & (bits + 1)) == 0;  // contiguous
    }
    uint32_t valeur(uint32_t p) const {
        if (!masque) return 0;
        const uint32_t v = (p & masque) >> decalage;
        return longueur <= 8 ? v << (8 - longueur) : v >> (longueur - 8);
    }
};

// A device-independent bitmap as read from its header: where its parts are and how its pixels are stored.
struct DIB {
    int64_t largeur = 0, hauteur = 0;
    bool basEnHaut = true;  // rows stored from the bottom
    int bits = 0;
    uint32_t compression = biRGB;
    std::array<Canal, 4> canaux;  // red, green, blue, alpha (an alpha mask of 0: opaque)
    std::vector<std::array<uint8_t, 4>> palette;
    size_t debutPixels = 0;
    size_t pas = 0;  // bytes per stored row (uncompressed)
};

// The info header at `a` and what follows it (masks, palette). `debutPixels`: where the file header puts the
// pixels (0 in an icon, where they follow the palette). False when the engine refuses the picture.
bool lireDIB(std::span<const uint8_t> o, size_t a, size_t debutPixels, DIB& d) {
    if (a > o.size() || o.size() - a < 4) return false;
    const uint32_t taille = lire32(o, a);
    if (!tailleEnteteLue(taille) || o.size() - a < taille) return false;
    const bool core = taille == 12, windows = taille == 40 || taille == 108 || taille == 124;
    const bool v4 = taille >= 108;
    uint32_t couleurs = 0;
    if (core) {
        d.largeur = lire16(o, a + 4);
        d.hauteur = lire16(o, a + 6);
        d.bits = static_cast<int>(lire16(o, a + 10));
    } else {
        d.largeur = static_cast<int32_t>(lire32(o, a + 4));
        d.hauteur = static_cast<int32_t>(lire32(o, a + 8));
        d.bits = static_cast<int>(lire16(o, a + 14));
        // Fields past a short OS/2 2.x header are zero.
        d.compression = taille >= 20 ? lire32(o, a + 16) : 0;
        couleurs = taille >= 36 ? lire32(o, a + 32) : 0;
    }
    if (d.hauteur < 0) {
        d.basEnHaut = false;
        d.hauteur = -d.hauteur;
    }
    if (!tailleAdmise(d.largeur, d.hauteur)) return false;
    const int b = d.bits;
    const bool profondeurLue = b == 1 || b == 4 || b == 8 || b == 24 || (windows && (b == 16 || b == 32));
    if (!profondeurLue) return false;
    switch (d.compression) {
        case biRGB: break;
        case biRLE8: if (b != 8 || !d.basEnHaut) return false; break;
        case biRLE4: if (b != 4 || !d.basEnHaut) return false; break;
        case biBitfields: if (!windows || (b != 16 && b != 32)) return false; break;
        default: return false;  // JPEG, PNG, alpha bit fields, OS/2 Huffman and RLE24: not drawn
    }
    size_t fin = a + taille;
    // The channels: fixed for plain pixels, else the masks (in a 108- or 124-byte header, after a 40-byte one).
    // A 32-bit picture's alpha is its top byte, or the header's alpha mask when it has one.
    std::array<uint32_t, 4> m{};
    if (b == 16) m = {0x7C00, 0x3E0, 0x1F, 0};
    if (b == 32) m = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    if (v4 && b == 32) m[3] = lire32(o, a + 52);
    if (d.compression == biBitfields) {
        if (v4) {
            for (size_t i = 0; i < 4; ++i) m[i] = lire32(o, a + 40 + 4 * i);
        } else {
            if (o.size() - fin < 12) return false;
            for (size_t i = 0; i < 3; ++i) m[i] = lire32(o, fin + 4 * i);
            m[3] = 0;
            fin += 12;
        }
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!d.canaux[i].lire(m[i])) return false;
        for (size_t j = 0; j < i; ++j)
            if (m[i] & m[j]) return false;  // masks overlapping
    }
    // The palette: as many entries as the header says (all the depth allows when it says 0), whole before the
    // pixels.
    if (b <= 8) {
        const uint32_t tout = 1u << b;
        if (core || couleurs == 0) couleurs = tout;
        if (couleurs > tout) return false;
        const size_t entree = core ? 3 : 4;
        if ((o.size() - fin) / entree < couleurs) return false;
        d.palette.resize(couleurs);
        for (uint32_t i = 0; i < couleurs; ++i, fin += entree) d.palette[i] = {o[fin + 2], o[fin + 1], o[fin], 255};
    }
    if (debutPixels == 0) debutPixels = fin;
    if (debutPixels < fin || debutPixels > o.size()) return false;
    d.debutPixels = debutPixels;
    d.pas = (static_cast<size_t>(d.largeur) * static_cast<size_t>(b) + 31) / 32 * 4;
    return true;
}

// The 1-bit AND mask of an icon: a set bit makes its pixel transparent.
struct MasqueET {
    const uint8_t* debut = nullptr;
    size_t pas = 0;
};

// Decodes the pixels of `d` into a thumbnail of tw x th; none when the engine would draw nothing.
class LecteurDIB {
public:
    LecteurDIB(std::span<const uint8_t> o, const DIB& d) : o_(o), d_(d), w_(static_cast<size_t>(d.largeur)) {}

    // The picture with its AND mask when `icone` (the mask follows the pixels).
    std::optional<Bitmap> decoder(int tw, int th, bool icone) {
        MasqueET et;
        const bool rle = d_.compression == biRLE8 || d_.compression == biRLE4;
        size_t finPixels = 0;
        if (rle) {
            if (!parcourirRLE(nullptr, finPixels)) return std::nullopt;
        } else {
            const uint64_t octets = static_cast<uint64_t>(d_.pas) * static_cast<uint64_t>(d_.hauteur);
            if (o_.size() - d_.debutPixels < octets) return std::nullopt;
            finPixels = d_.debutPixels + static_cast<size_t>(octets);
        }
        // A picture whose alpha is zero everywhere is drawn opaque; with some alpha, an icon's mask is not used.
        alpha_ = d_.canaux[3].masque != 0 && !rle && alphaNonNul();
        if (icone) {
            et.pas = (w_ + 31) / 32 * 4;
            const uint64_t octets = static_cast<uint64_t>(et.pas) * static_cast<uint64_t>(d_.hauteur);
            if (o_.size() - finPixels < octets) return std::nullopt;
            if (!alpha_) et.debut = o_.data() + finPixels;
        }
        et_ = et;
        ligne_.assign(w_ * 4, 0);
        reduction_ = std::make_unique<ReductionLignes>(static_cast<int>(d_.largeur), static_cast<int>(d_.hauteur), tw, th,
                                                       !rle);
        if (rle) {
            size_t fin = 0;
            if (!parcourirRLE(reduction_.get(), fin)) return std::nullopt;
        } else {
            for (int64_t y = 0; y < d_.hauteur; ++y) {
                const int64_t stockee = d_.basEnHaut ? d_.hauteur - 1 - y : y;
                if (!decoderLigne(o_.data() + d_.debutPixels + static_cast<size_t>(stockee) * d_.pas)) return std::nullopt;
                donner(y);
            }
        }
        return reduction_->terminer();
    }

private:
    std::span<const uint8_t> o_;
    const DIB& d_;
    size_t w_;
    bool alpha_ = false;
    MasqueET et_;
    std::vector<uint8_t> ligne_;
    std::unique_ptr<ReductionLignes> reduction_;

    uint32_t mot(const uint8_t* p) const {
        return d_.bits == 16 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }

    bool alphaNonNul() const {
        const size_t octets = static_cast<size_t>(d_.bits / 8);
        for (int64_t y = 0; y < d_.hauteur; ++y) {
            const uint8_t* p = o_.data() + d_.debutPixels + static_cast<size_t>(y) * d_.pas;
            for (size_t x = 0; x < w_; ++x, p += octets)
                if (d_.canaux[3].valeur(mot(p))) return true;
        }
        return false;
    }

    // One stored row into ligne_ (premultiplied); false on an index past the palette.
    bool decoderLigne(const uint8_t* p) {
        uint8_t* s = ligne_.data();
        if (d_.bits <= 8) {
            const int b = d_.bits;
            const uint32_t masque = (1u << b) - 1;
            for (size_t x = 0; x < w_; ++x) {
                const size_t bit = x * static_cast<size_t>(b);
                const uint32_t i = (p[bit / 8] >> (8 - b - static_cast<int>(bit % 8))) & masque;
                if (i >= d_.palette.size()) return false;
                std::memcpy(s + x * 4, d_.palette[i].data(), 4);
            }
        } else if (d_.bits == 24) {
            for (size_t x = 0; x < w_; ++x, p += 3) {
                s[x * 4] = p[2];
                s[x * 4 + 1] = p[1];
                s[x * 4 + 2] = p[0];
                s[x * 4 + 3] = 255;
            }
        } else {
            const size_t octets = static_cast<size_t>(d_.bits / 8);
            for (size_t x = 0; x < w_; ++x, p += octets) {
                const uint32_t v = mot(p);
                uint8_t* c = s + x * 4;
                for (size_t k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(d_.canaux[k].valeur(v));
                c[3] = alpha_ ? static_cast<uint8_t>(d_.canaux[3].valeur(v)) : 255;
            }
            if (alpha_) premultiplier(s, w_);
        }
        return true;
    }

    // ligne_ as row y (from the top), its AND mask applied; then cleared for the next row.
    void donner(int64_t y) {
        if (et_.debut) {
            const int64_t stockee = d_.basEnHaut ? d_.hauteur - 1 - y : y;
            const uint8_t* m = et_.debut + static_cast<size_t>(stockee) * et_.pas;
            for (size_t x = 0; x < w_; ++x)
                if (m[x / 8] & (0x80 >> (x % 8))) std::memset(ligne_.data() + x * 4, 0, 4);
        }
        reduction_->ajouterLigne(static_cast<int>(y), ligne_.data());
    }

    // Runs through RLE data (rows from the bottom): with `r`, the rows go to the thumbnail as they end; without,
    // the data is only checked. `fin`: where the data ends (after its end-of-bitmap). False where the engine
    // draws nothing: no end-of-bitmap, an index past the palette, a literal run or a move leaving the picture.
    bool parcourirRLE(ReductionLignes* r, size_t& fin) {
        const bool quatre = d_.compression == biRLE4;
        const size_t n = o_.size(), nb = static_cast<size_t>(d_.palette.size());
        const int64_t h = d_.hauteur;
        size_t pos = d_.debutPixels;
        size_t x = 0;
        int64_t rangee = 0;  // from the bottom
        auto poser = [&](uint32_t i) {
            if (r) std::memcpy(ligne_.data() + x * 4, d_.palette[i].data(), 4);
            ++x;
        };
        auto terminerRangee = [&] {
            if (r && rangee < h) {
                donner(h - 1 - rangee);
                std::fill(ligne_.begin(), ligne_.end(), 0);
            }
        };
        while (true) {
            if (n - pos < 2) return false;
            const uint32_t a = o_[pos], b = o_[pos + 1];
            pos += 2;
            if (a == 0 && b == 1) {  // end of bitmap
                terminerRangee();
                fin = pos;
                return true;
            }
            if (rangee >= h) return false;
            if (a > 0) {  // a run of one index (two alternating ones in RLE4); what passes the row's end is dropped
                const uint32_t i0 = quatre ? b >> 4 : b, i1 = quatre ? b & 15 : b;
                if (i0 >= nb || (a > 1 && i1 >= nb)) return false;
                for (uint32_t k = 0; k < a && x < w_; ++k) poser(k % 2 ? i1 : i0);
            } else if (b == 0) {  // end of line
                terminerRangee();
                ++rangee;
                x = 0;
            } else if (b == 2) {  // move right and up
                if (n - pos < 2) return false;
                const size_t dx = o_[pos], dy = o_[pos + 1];
                pos += 2;
                if (x + dx > w_ || rangee + static_cast<int64_t>(dy) >= h) return false;
                if (dy > 0) terminerRangee();
                x += dx;
                rangee += static_cast<int64_t>(dy);
            } else {  // b indices as they are, padded to a whole 16-bit word
                const size_t octets = quatre ? (b + 1) / 2 : b;
                const size_t occupe = (octets + 1) / 2 * 2;
                if (n - pos < occupe || x + b > w_) return false;
                for (size_t k = 0; k < b; ++k) {
                    const uint32_t i = quatre ? (k % 2 ? o_[pos + k / 2] & 15 : o_[pos + k / 2] >> 4) : o_[pos + k];
                    if (i >= nb) return false;
                    poser(i);
                }
                pos += occupe;
            }
        }
    }
};

std::optional<Bitmap> decoderDIB(std::span<const uint8_t> o, const DIB& d, int coteMax, bool icone) {
    auto [tw, th] = tailleVignette(d.largeur, d.hauteur, coteMax);
    return LecteurDIB(o, d).decoder(tw, th, icone);
}

// ---- Icons ----

struct EntreeIcone {
    int largeur = 0, hauteur = 0;
    uint32_t bits = 0;
    size_t debut = 0;
};

// The directory, when the data is an icon holding at most entreesMaxIcone entries that each start in it.
std::optional<std::vector<EntreeIcone>> repertoireIcone(std::span<const uint8_t> o) {
    if (!estIcone(o)) return std::nullopt;
    const size_t n = lire16(o, 4);
    if (n > entreesMaxIcone) return std::nullopt;
    std::vector<EntreeIcone> entrees(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t e = 6 + 16 * i;
        EntreeIcone& s = entrees[i];
        s.largeur = o[e] ? o[e] : 256;
        s.hauteur = o[e + 1] ? o[e + 1] : 256;
        s.bits = lire16(o, e + 6);
        // The engine reads an entry from its offset on, whatever size the directory gives it.
        s.debut = lire32(o, e + 12);
        if (s.debut >= o.size()) return std::nullopt;
    }
    return entrees;
}

// One entry: a PNG, or a bitmap whose header's height counts the AND mask too. Its size must be the one the
// directory gives (the engine draws nothing otherwise).
std::optional<Bitmap> decoderEntree(std::span<const uint8_t> o, const EntreeIcone& e, int coteMax) {
    const std::span<const uint8_t> donnees = o.subspan(e.debut);
    if (commencePar(donnees, "\x89PNG\r\n\x1A\n")) {
        if (donnees.size() < 24 || lireBE32(donnees.data() + 16) != static_cast<uint32_t>(e.largeur) ||
            lireBE32(donnees.data() + 20) != static_cast<uint32_t>(e.hauteur))
            return std::nullopt;
        return decoderImage(donnees, coteMax);
    }
    DIB d;
    if (!lireDIB(donnees, 0, 0, d) || d.largeur != e.largeur || d.hauteur != 2 * int64_t{e.hauteur}) return std::nullopt;
    d.hauteur = e.hauteur;
    return decoderDIB(donnees, d, coteMax, true);
}

}  // namespace

bool donneesBMP(std::span<const uint8_t> o) { return o.size() >= 18 && commencePar(o, "BM") && tailleEnteteLue(lire32(o, 14)); }

std::optional<Bitmap> decoderBMP(std::span<const uint8_t> o, int coteMax) {
    if (!donneesBMP(o)) return std::nullopt;
    DIB d;
    const size_t debutPixels = lire32(o, 10);
    if (debutPixels == 0 || !lireDIB(o, 14, debutPixels, d)) return std::nullopt;
    return decoderDIB(o, d, coteMax, false);
}

std::optional<Bitmap> decoderIcone(std::span<const uint8_t> o, int coteMax) {
    auto entrees = repertoireIcone(o);
    if (!entrees) return std::nullopt;
    // The engine draws the largest entry, in an icon the one of the most bits (as the directory says) among those,
    // the first of its equals (a cursor's directory holds its hot spot where an icon's holds the bits).
    const bool curseur = lire16(o, 2) == 2;
    const EntreeIcone* choisie = nullptr;
    for (const auto& e : *entrees) {
        const int64_t aire = int64_t{e.largeur} * e.hauteur;
        if (!choisie || aire > int64_t{choisie->largeur} * choisie->hauteur ||
            (!curseur && aire == int64_t{choisie->largeur} * choisie->hauteur && e.bits > choisie->bits))
            choisie = &e;
    }
    return decoderEntree(o, *choisie, coteMax);
}

}  // namespace interne

bool estIcone(std::span<const uint8_t> o) {
    if (o.size() < 6) return false;
    const uint32_t type = interne::lire16(o, 2), n = interne::lire16(o, 4);
    return interne::lire16(o, 0) == 0 && (type == 1 || type == 2) && n >= 1 && o.size() - 6 >= size_t{n} * 16;
}

std::optional<std::vector<Bitmap>> decoderEntreesIcone(std::span<const uint8_t> o, int coteMax) {
    if (coteMax < 1) return std::nullopt;
    auto entrees = interne::repertoireIcone(o);
    if (!entrees) return std::nullopt;
    uint64_t pixels = 0;
    for (const auto& e : *entrees) pixels += static_cast<uint64_t>(e.largeur) * static_cast<uint64_t>(e.hauteur);
    if (pixels > pixelsMaxDecodage) return std::nullopt;
    std::vector<Bitmap> images;
    for (const auto& e : *entrees) {
        auto image = interne::decoderEntree(o, e, coteMax);
        if (!image) return std::nullopt;
        images.push_back(std::move(*image));
    }
    return images;
}

}  // namespace sentrelle::plateforme
