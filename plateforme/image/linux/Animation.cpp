// Animated pictures read one frame at a time, composed on a canvas kept at the thumbnail's scale: each frame's
// rows go straight into its rectangle's thumbnail-size (giflib's streaming reader and libpng row by row through
// ReductionLignes, libwebp scaling while it decodes), and that small frame is blended or copied onto the canvas.
// Memory: the thumbnail canvas, a copy of it for a frame to be undone, and a few rows; never a frame or a canvas
// at full size. An APNG frame is decoded by libpng as a PNG of its own, made on the fly from the frame's chunks.
#include "plateforme/image/Animation.hpp"

#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/linux/DecodageInterne.hpp"

namespace sentrelle::plateforme {

namespace {

using namespace interne;


void ajouterBE32(std::vector<uint8_t>& v, uint32_t x) {
    for (int k = 3; k >= 0; --k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}
void ajouterBE16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// What becomes of a frame's rectangle before the next frame is drawn.
enum class Disposition { aucune, fond, precedente };

// ---- Composition on the thumbnail canvas ----

class LecteurCompose : public LecteurTrames {
public:
    int largeur() const override { return tourne() ? static_cast<int>(ch_) : static_cast<int>(cw_); }
    int hauteur() const override { return tourne() ? static_cast<int>(cw_) : static_cast<int>(ch_); }
    int largeurVignette() const override { return tourne() ? th_ : tw_; }
    int hauteurVignette() const override { return tourne() ? tw_ : th_; }
    bool erreur() const override { return erreur_; }
    size_t tramesLues() const override { return lues_; }
    uint64_t pixelsDecodes() const override { return pixels_; }

protected:
    // The canvas (cw x ch, within the cap) and the EXIF orientation given to every frame.
    void preparer(int64_t cw, int64_t ch, int coteMax, int orientation) {
        cw_ = cw;
        ch_ = ch;
        std::tie(tw_, th_) = tailleVignette(cw, ch, coteMax);
        orientation_ = orientation;
        tournerTaillePleine(orientation);
        toile_ = Bitmap(tw_, th_);
    }

    int64_t largeurToile() const { return cw_; }
    int64_t hauteurToile() const { return ch_; }

    // Where the rectangle (x, y, w, h) of the canvas lies on the thumbnail.
    RectangleEntier place(int64_t x, int64_t y, int64_t w, int64_t h) const {
        return rectangleVignette(x, y, w, h, cw_, ch_, tw_, th_);
    }

    // Before a frame is drawn: the previous frame's disposal, then, when this frame is to be undone after it, the
    // canvas kept as it is (the copy is made when the canvas is next written, the pixels being shared).
    void commencer(Disposition d) {
        if (disposition_ == Disposition::fond) {
            uint8_t* p = toile_.pixelsModifiables();
            for (int64_t y = aDisposer_.y; y < aDisposer_.y + aDisposer_.hauteur; ++y)
                std::memset(p + static_cast<size_t>(y) * toile_.pas() + static_cast<size_t>(aDisposer_.x) * 4, 0,
                            static_cast<size_t>(aDisposer_.largeur) * 4);
        } else if (disposition_ == Disposition::precedente) {
            toile_ = sauvegarde_;
        }
        sauvegarde_ = d == Disposition::precedente ? toile_ : Bitmap();
        disposition_ = d;
        aDisposer_ = {};
    }

    // The frame, already at the size of its rectangle `r` on the thumbnail, blended over the canvas or copied
    // onto it; its rectangle is what a disposal to the background clears.
    void poser(const Bitmap& trame, const RectangleEntier& r, bool melanger) {
        aDisposer_ = r;
        uint8_t* p = toile_.pixelsModifiables();
        for (int y = 0; y < trame.hauteur(); ++y) {
            const uint8_t* s = trame.ligne(y);
            uint8_t* d = p + static_cast<size_t>(r.y + y) * toile_.pas() + static_cast<size_t>(r.x) * 4;
            if (!melanger) {
                std::memcpy(d, s, static_cast<size_t>(trame.largeur()) * 4);
                continue;
            }
            for (int x = 0; x < trame.largeur(); ++x, s += 4, d += 4) {
                const uint32_t reste = 255u - s[3];
                if (reste == 0) {
                    std::memcpy(d, s, 4);
                } else if (reste < 255) {
                    for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(s[c] + (d[c] * reste + 127) / 255);
                }
            }
        }
    }

    // The canvas as the next frame (it shares the canvas's pixels until either is written).
    std::optional<Bitmap> donner() {
        ++lues_;
        return orienter(toile_, orientation_);
    }

    std::nullopt_t echouer() {
        erreur_ = true;
        return std::nullopt;
    }

    bool fini_ = false, erreur_ = false;
    size_t lues_ = 0;
    uint64_t pixels_ = 0;
    int tw_ = 0, th_ = 0;

private:
    bool tourne() const { return orientation_ >= 5 && orientation_ <= 8; }

    int64_t cw_ = 0, ch_ = 0;
    int orientation_ = 1;
    Bitmap toile_, sauvegarde_;
    Disposition disposition_ = Disposition::aucune;
    RectangleEntier aDisposer_;
};

// ---- A still picture ----

// JPEG, a PNG without animation, a still WebP: decoderImage's picture, given once.
class LecteurUnique final : public LecteurTrames {
public:
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> o, int coteMax) {
        int w = 0, h = 0;
        auto image = decoderImage(o, coteMax, w, h);
        if (!image) return nullptr;
        auto l = std::make_unique<LecteurUnique>();
        l->image_ = std::move(*image);
        l->w_ = w;
        l->h_ = h;
        return l;
    }

    bool animee() const override { return false; }
    int largeur() const override { return w_; }
    int hauteur() const override { return h_; }
    int largeurVignette() const override { return image_.largeur(); }
    int hauteurVignette() const override { return image_.hauteur(); }
    std::optional<Bitmap> suivante() override {
        if (lue_) return std::nullopt;
        lue_ = true;
        return image_;
    }
    bool erreur() const override { return false; }
    size_t tramesLues() const override { return lue_ ? 1 : 0; }
    uint64_t pixelsDecodes() const override { return lue_ ? static_cast<uint64_t>(w_) * static_cast<uint64_t>(h_) : 0; }

private:
    Bitmap image_;
    int w_ = 0, h_ = 0;
    bool lue_ = false;
};

// ---- GIF ----

// The blocks of a GIF walked without decoding anything: true when a second image starts after a whole first one.
// `premiere`, when given, receives the header, the screen's palette and the blocks of the first image (the
// extensions before it, but the looping application extension), to which the caller adds the trailer.
bool parcourirGIF(std::span<const uint8_t> o, std::vector<uint8_t>* premiere) {
    const size_t n = o.size();
    if (n < 13) return false;
    size_t pos = 13;
    if (o[10] & 0x80) pos += size_t{3} << ((o[10] & 7) + 1);
    if (pos > n) return false;
    if (premiere) premiere->assign(o.begin(), o.begin() + static_cast<std::ptrdiff_t>(pos));
    // The data sub-blocks from `pos` up to their terminator; false when the data ends first.
    auto sauterBlocs = [&](size_t& p) {
        while (p < n) {
            const size_t l = o[p];
            p += 1 + l;
            if (l == 0) return true;
        }
        return false;
    };
    auto garder = [&](size_t debut, size_t fin) {
        if (premiere)
            premiere->insert(premiere->end(), o.begin() + static_cast<std::ptrdiff_t>(debut),
                             o.begin() + static_cast<std::ptrdiff_t>(fin));
    };
    bool premiereLue = false;
    while (pos < n) {
        const size_t debut = pos;
        if (o[pos] == 0x21) {
            if (n - pos < 3) return false;
            const bool boucle = o[pos + 1] == 0xFF && o[pos + 2] == 11 && n - pos >= 14 &&
                                (commencePar(o, "NETSCAPE2.0", pos + 3) || commencePar(o, "ANIMEXTS1.0", pos + 3));
            pos += 2;
            if (!sauterBlocs(pos)) return false;
            if (!premiereLue && !boucle) garder(debut, pos);
        } else if (o[pos] == 0x2C) {
            if (premiereLue) return true;
            if (n - pos < 11) return false;
            const uint8_t drapeaux = o[pos + 9];
            pos += 10;
            if (drapeaux & 0x80) pos += size_t{3} << ((drapeaux & 7) + 1);
            ++pos;  // the LZW code size
            if (pos > n || !sauterBlocs(pos)) return false;
            garder(debut, pos);
            premiereLue = true;
        } else {
            return false;  // the trailer, or damaged data
        }
    }
    return false;
}

struct LecteurMemoire {
    std::span<const uint8_t> o;
    size_t position = 0;
};

int lireGIF(GifFileType* g, GifByteType* tampon, int n) {
    auto* l = static_cast<LecteurMemoire*>(g->UserData);
    if (n <= 0) return 0;
    const size_t k = std::min(static_cast<size_t>(n), l->o.size() - l->position);
    if (k) std::memcpy(tampon, l->o.data() + l->position, k);
    l->position += k;
    return static_cast<int>(k);
}

struct FermetureGIF {
    void operator()(GifFileType* g) const {
        int e = 0;
        DGifCloseFile(g, &e);
    }
};

class LecteurGIF final : public LecteurCompose {
public:
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> o, int coteMax) {
        auto l = std::make_unique<LecteurGIF>();
        l->lecteur_.o = o;
        int erreur = 0;
        l->g_.reset(DGifOpen(&l->lecteur_, lireGIF, &erreur));
        if (!l->g_ || l->image() != Enregistrement::image) return nullptr;
        // The canvas the engine draws on: the logical screen, enlarged to hold the first image whole (a screen of
        // no size, or smaller than its first image, is a common fault the engine forgives). Later images are
        // clipped to it.
        const GifFileType* g = l->g_.get();
        const int64_t cw = std::max<int64_t>(g->SWidth, int64_t{g->Image.Left} + g->Image.Width);
        const int64_t ch = std::max<int64_t>(g->SHeight, int64_t{g->Image.Top} + g->Image.Height);
        if (!tailleAdmise(cw, ch)) return nullptr;
        l->preparer(cw, ch, coteMax, 1);
        l->imageEnAttente_ = true;
        l->animee_ = parcourirGIF(o, nullptr);
        return l;
    }

    bool animee() const override { return animee_; }

    std::optional<Bitmap> suivante() override {
        if (fini_ || erreur_) return std::nullopt;
        if (!imageEnAttente_) {
            const Enregistrement e = image();
            if (e == Enregistrement::fin) {
                fini_ = true;
                return std::nullopt;
            }
            if (e != Enregistrement::image) return echouer();
        }
        imageEnAttente_ = false;
        GifFileType* g = g_.get();
        const GifImageDesc& d = g->Image;
        const ColorMapObject* palette = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!palette || !palette->Colors || palette->ColorCount <= 0 || !tailleAdmise(d.Width, d.Height))
            return echouer();
        pixels_ += static_cast<uint64_t>(d.Width) * static_cast<uint64_t>(d.Height);
        commencer(dispositionGCE_);
        // Only the part of the image on the canvas is drawn.
        const int64_t x0 = d.Left, y0 = d.Top;
        const int64_t x1 = std::min<int64_t>(x0 + d.Width, largeurToile()),
                      y1 = std::min<int64_t>(y0 + d.Height, hauteurToile());
        const bool visible = x1 > x0 && y1 > y0;
        std::unique_ptr<ReductionLignes> reduction;
        RectangleEntier r;
        if (visible) {
            r = place(x0, y0, x1 - x0, y1 - y0);
            reduction = std::make_unique<ReductionLignes>(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
                                                          static_cast<int>(r.largeur), static_cast<int>(r.hauteur),
                                                          !d.Interlace);
            ligne_.assign(static_cast<size_t>(x1 - x0) * 4, 0);
        }
        rangee_.resize(static_cast<size_t>(d.Width));
        auto ecrire = [&](int y) {
            if (!visible || y0 + y >= y1) return;
            std::fill(ligne_.begin(), ligne_.end(), 0);
            for (int64_t x = 0; x < x1 - x0; ++x) {
                const int i = rangee_[static_cast<size_t>(x)];
                if (i == transparent_ || i >= palette->ColorCount) continue;
                uint8_t* p = ligne_.data() + static_cast<size_t>(x) * 4;
                p[0] = palette->Colors[i].Red;
                p[1] = palette->Colors[i].Green;
                p[2] = palette->Colors[i].Blue;
                p[3] = 255;
            }
            reduction->ajouterLigne(y, ligne_.data());
        };
        if (d.Interlace) {
            static constexpr int debut[] = {0, 4, 2, 1}, pas[] = {8, 8, 4, 2};
            for (int passe = 0; passe < 4; ++passe)
                for (int y = debut[passe]; y < d.Height; y += pas[passe]) {
                    if (DGifGetLine(g, rangee_.data(), d.Width) == GIF_ERROR) return echouer();
                    ecrire(y);
                }
        } else {
            for (int y = 0; y < d.Height; ++y) {
                if (DGifGetLine(g, rangee_.data(), d.Width) == GIF_ERROR) return echouer();
                ecrire(y);
            }
        }
        // The streaming reader still keeps every image's description and a copy of its palette: dropped, so that
        // a long animation takes no more memory than one frame.
        GifFreeSavedImages(g);
        g->SavedImages = nullptr;
        g->ImageCount = 0;
        if (visible) poser(reduction->terminer(), r, true);
        transparent_ = -1;
        dispositionGCE_ = Disposition::aucune;
        return donner();
    }

private:
    enum class Enregistrement { image, fin, erreur };

    // Reads the records up to the next image's descriptor, noting its graphic control (transparent index,
    // disposal); at most 4096 records between two images.
    Enregistrement image() {
        GifFileType* g = g_.get();
        for (int enregistrements = 0; enregistrements < 4096; ++enregistrements) {
            GifRecordType type;
            if (DGifGetRecordType(g, &type) == GIF_ERROR) return Enregistrement::erreur;
            if (type == TERMINATE_RECORD_TYPE) return Enregistrement::fin;
            if (type == IMAGE_DESC_RECORD_TYPE)
                return DGifGetImageDesc(g) == GIF_ERROR ? Enregistrement::erreur : Enregistrement::image;
            if (type != EXTENSION_RECORD_TYPE) return Enregistrement::erreur;
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return Enregistrement::erreur;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                transparent_ = (ext[1] & 1) ? ext[4] : -1;
                const int d = (ext[1] >> 2) & 7;
                dispositionGCE_ = d == 2 ? Disposition::fond : d == 3 ? Disposition::precedente : Disposition::aucune;
            }
            for (int blocs = 0; ext; ++blocs)
                if (blocs > 65536 || DGifGetExtensionNext(g, &ext) == GIF_ERROR) return Enregistrement::erreur;
        }
        return Enregistrement::erreur;
    }

    LecteurMemoire lecteur_;
    std::unique_ptr<GifFileType, FermetureGIF> g_;
    bool animee_ = false, imageEnAttente_ = false;
    int transparent_ = -1;
    Disposition dispositionGCE_ = Disposition::aucune;
    std::vector<GifPixelType> rangee_;
    std::vector<uint8_t> ligne_;
};

// ---- APNG ----

constexpr uint32_t etiquette(const char (&t)[5]) {
    return uint32_t{static_cast<uint8_t>(t[0])} << 24 | uint32_t{static_cast<uint8_t>(t[1])} << 16 |
           uint32_t{static_cast<uint8_t>(t[2])} << 8 | static_cast<uint8_t>(t[3]);
}

constexpr uint32_t IHDR = etiquette("IHDR"), IDAT = etiquette("IDAT"), IEND = etiquette("IEND"),
                   PLTE = etiquette("PLTE"), tRNS = etiquette("tRNS"), eXIf = etiquette("eXIf"),
                   acTL = etiquette("acTL"), fcTL = etiquette("fcTL"), fdAT = etiquette("fdAT");

// A chunk at its place in the data: its length, its type, its data; false when it does not fit in the data.
struct Chunk {
    size_t debut = 0;
    uint32_t longueur = 0, type = 0;
    const uint8_t* donnees = nullptr;
    size_t fin() const { return debut + 12 + longueur; }
};

bool lireChunk(std::span<const uint8_t> o, size_t pos, Chunk& c) {
    if (pos > o.size() || o.size() - pos < 12) return false;
    c.debut = pos;
    c.longueur = lireBE32(o.data() + pos);
    c.type = lireBE32(o.data() + pos + 4);
    c.donnees = o.data() + pos + 8;
    return c.longueur <= 0x7FFFFFFFu && o.size() - pos - 12 >= c.longueur;
}

// A frame's control chunk.
struct ControleTrame {
    uint32_t largeur = 0, hauteur = 0, x = 0, y = 0;
    uint8_t disposition = 0, melange = 0;
};

// What precedes the image data of a PNG, read once: enough to tell an animation and decode its frames.
struct EntetePNG {
    uint32_t largeur = 0, hauteur = 0;
    uint8_t ihdr[13] = {};
    bool acTLLu = false;
    uint32_t nombreTrames = 0;
    std::optional<ControleTrame> controleDefaut;  // the default image is the animation's first frame
    bool defautInvalide = false;                  // a second control or frame data before the image data
    Chunk plte, trns;
    size_t premierIDAT = 0;  // 0: the image data was not reached
    int orientation = 1;
    // Frames given in all: the default image, and the animation's frames when it is not one of them.
    uint64_t trames() const { return uint64_t{nombreTrames} + (controleDefaut ? 0 : 1); }
    bool animee() const { return acTLLu && trames() != 1; }
};

Disposition dispositionAPNG(uint8_t d) {
    return d == 1 ? Disposition::fond : d == 2 ? Disposition::precedente : Disposition::aucune;
}

bool lireControle(const Chunk& c, uint32_t& sequence, ControleTrame& t) {
    if (c.longueur != 26 || lireBE32(c.donnees) != sequence) return false;
    ++sequence;
    const uint8_t* p = c.donnees + 4;
    t.largeur = lireBE32(p);
    t.hauteur = lireBE32(p + 4);
    t.x = lireBE32(p + 8);
    t.y = lireBE32(p + 12);
    t.disposition = p[20];
    t.melange = p[21];
    return t.disposition <= 2 && t.melange <= 1;
}

// IHDR, then the chunks up to the image data (the whole data for the eXIf chunk, which may also come after it).
// False when the data does not start as a PNG.
bool lireEntetePNG(std::span<const uint8_t> o, EntetePNG& e) {
    Chunk c;
    if (!lireChunk(o, 8, c) || c.type != IHDR || c.longueur != 13) return false;
    std::memcpy(e.ihdr, c.donnees, 13);
    e.largeur = lireBE32(c.donnees);
    e.hauteur = lireBE32(c.donnees + 4);
    uint32_t sequence = 0;
    bool exifLu = false;
    for (size_t pos = c.fin(); lireChunk(o, pos, c) && c.type != IEND; pos = c.fin()) {
        if (c.type == eXIf && !exifLu) {
            exifLu = true;
            // As libpng does: a chunk whose CRC is wrong is dropped.
            const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), c.donnees - 4, c.longueur + 4));
            if (crc == lireBE32(c.donnees + c.longueur)) e.orientation = orientationTIFF(c.donnees, c.longueur);
        }
        if (e.premierIDAT) continue;
        if (c.type == IDAT) {
            e.premierIDAT = pos;
        } else if (c.type == acTL && !e.acTLLu && c.longueur == 8) {
            e.acTLLu = true;
            e.nombreTrames = lireBE32(c.donnees);
        } else if (c.type == fcTL) {
            ControleTrame t;
            if (e.controleDefaut || !lireControle(c, sequence, t))
                e.defautInvalide = true;
            else
                e.controleDefaut = t;
        } else if (c.type == fdAT) {
            e.defautInvalide = true;
        } else if (c.type == PLTE) {
            e.plte = c;
        } else if (c.type == tRNS) {
            e.trns = c;
        }
    }
    return true;
}

// The PNG stream libpng reads for one frame of an animation: the signature, an IHDR of the frame's size, the
// palette and transparency chunks, each of the frame's fdAT chunks as an IDAT chunk (its sequence number
// dropped), IEND. Made as libpng asks for it, from the original bytes; the CRCs of the chunks written here are
// left at zero, and libpng is told not to check them.
struct FluxTrameAPNG {
    std::span<const uint8_t> o;
    std::vector<uint8_t> entete;
    bool enteteDonne = false;
    size_t chunk = 0, fin = 0;  // the next fdAT chunk, the end of the frame's
    struct Morceau {
        const uint8_t* p = nullptr;
        size_t n = 0;
    } morceaux[3];
    int morceau = 0, morceauxPrets = 0;
    uint8_t enteteIDAT[8] = {};
    bool iendDonne = false;
};

void lireFluxAPNG(png_structp png, png_bytep d, size_t n) {
    static constexpr uint8_t zeros[4] = {}, iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    auto* f = static_cast<FluxTrameAPNG*>(png_get_io_ptr(png));
    while (n > 0) {
        if (f->morceau == f->morceauxPrets) {
            f->morceau = f->morceauxPrets = 0;
            if (!f->enteteDonne) {
                f->enteteDonne = true;
                f->morceaux[f->morceauxPrets++] = {f->entete.data(), f->entete.size()};
            } else if (f->chunk < f->fin) {
                const uint32_t longueur = lireBE32(f->o.data() + f->chunk) - 4;
                for (int k = 0; k < 4; ++k) f->enteteIDAT[k] = static_cast<uint8_t>(longueur >> (24 - 8 * k));
                std::memcpy(f->enteteIDAT + 4, "IDAT", 4);
                f->morceaux[f->morceauxPrets++] = {f->enteteIDAT, 8};
                f->morceaux[f->morceauxPrets++] = {f->o.data() + f->chunk + 12, longueur};
                f->morceaux[f->morceauxPrets++] = {zeros, 4};
                f->chunk += 16 + longueur;
            } else if (!f->iendDonne) {
                f->iendDonne = true;
                f->morceaux[f->morceauxPrets++] = {iend, 12};
            } else {
                png_error(png, "données tronquées");
            }
        }
        auto& m = f->morceaux[f->morceau];
        const size_t k = std::min(n, m.n);
        std::memcpy(d, m.p, k);
        m.p += k;
        m.n -= k;
        d += k;
        n -= k;
        if (m.n == 0) ++f->morceau;
    }
}

class LecteurAPNG final : public LecteurCompose {
public:
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> o, int coteMax) {
        EntetePNG e;
        if (!lireEntetePNG(o, e) || !tailleAdmise(e.largeur, e.hauteur)) return nullptr;
        if (!e.acTLLu) return LecteurUnique::ouvrir(o, coteMax);
        auto l = std::make_unique<LecteurAPNG>();
        l->o_ = o;
        l->e_ = e;
        l->preparer(e.largeur, e.hauteur, coteMax, e.orientation);
        return l;
    }

    bool animee() const override { return e_.animee(); }

    std::optional<Bitmap> suivante() override {
        if (fini_ || erreur_) return std::nullopt;
        if (lues_ == 0) return imageParDefaut();
        if (trameAnimation_ >= e_.nombreTrames) {
            fini_ = true;
            return std::nullopt;
        }
        // The next frame's control chunk; the chunks other than the animation's are passed over.
        Chunk c;
        for (;; pos_ = c.fin()) {
            if (!lireChunk(o_, pos_, c) || c.type == fdAT) return echouer();
            if (c.type == IEND) {
                fini_ = true;
                return std::nullopt;
            }
            if (c.type == fcTL) break;
        }
        ControleTrame t;
        if (!lireControle(c, sequence_, t) || t.largeur == 0 || t.hauteur == 0 || t.x > e_.largeur ||
            t.largeur > e_.largeur - t.x || t.y > e_.hauteur || t.hauteur > e_.hauteur - t.y)
            return echouer();
        // Its data: the fdAT chunks that follow, in sequence.
        FluxTrameAPNG flux;
        flux.o = o_;
        flux.chunk = pos_ = c.fin();
        for (;; pos_ = c.fin()) {
            if (!lireChunk(o_, pos_, c)) return echouer();  // the data ends in the frame's
            if (c.type != fdAT) break;
            if (c.longueur < 4 || lireBE32(c.donnees) != sequence_) return echouer();
            ++sequence_;
        }
        flux.fin = pos_;
        if (flux.fin == flux.chunk) return echouer();
        ++trameAnimation_;
        pixels_ += uint64_t{t.largeur} * t.hauteur;
        commencer(dispositionAPNG(t.disposition));
        // The frame's own PNG: the image's header with the frame's size, and what its rows need of the others.
        flux.entete = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        ajouterBE32(flux.entete, t.largeur);
        ajouterBE32(flux.entete, t.hauteur);
        flux.entete.insert(flux.entete.end(), e_.ihdr + 8, e_.ihdr + 13);
        ajouterBE32(flux.entete, 0);
        for (const Chunk& k : {e_.plte, e_.trns})
            if (k.donnees) flux.entete.insert(flux.entete.end(), k.donnees - 8, k.donnees + k.longueur + 4);
        const RectangleEntier r = place(t.x, t.y, t.largeur, t.hauteur);
        DecodagePNG d;
        d.largeur = static_cast<int>(r.largeur);
        d.hauteur = static_cast<int>(r.hauteur);
        d.gamma = gamma_;
        d.lireFin = false;
        if (!decoderLignesPNG(&flux, lireFluxAPNG, d, true)) return echouer();
        poser(d.reduction->terminer(), r, t.melange == 1);
        return donner();
    }

private:
    // The default image, decoded from the data as decoderImage does; the animation's first frame, or shown
    // alone before the animation, which then starts on a clear canvas.
    std::optional<Bitmap> imageParDefaut() {
        const auto& c = e_.controleDefaut;
        if (e_.defautInvalide || !e_.premierIDAT || e_.nombreTrames == 0 || e_.nombreTrames > 0x7FFFFFFFu ||
            (c && (c->largeur != e_.largeur || c->hauteur != e_.hauteur || c->x != 0 || c->y != 0)))
            return echouer();
        LecturePNG lecture{o_};
        DecodagePNG d;
        d.largeur = tw_;
        d.hauteur = th_;
        d.lireFin = false;
        pixels_ += uint64_t{e_.largeur} * e_.hauteur;
        if (!decoderLignesPNG(&lecture, lirePNG, d)) return echouer();
        gamma_ = d.gamma;
        sequence_ = c ? 1 : 0;
        trameAnimation_ = c ? 1 : 0;
        pos_ = e_.premierIDAT;
        commencer(c ? dispositionAPNG(c->disposition) : Disposition::fond);
        poser(d.reduction->terminer(), {0, 0, tw_, th_}, false);
        return donner();
    }

    std::span<const uint8_t> o_;
    EntetePNG e_;
    double gamma_ = 0;
    uint32_t sequence_ = 0, trameAnimation_ = 0;
    size_t pos_ = 0;
};

// ---- WebP ----

// The container declares more than one frame (or an animation whose end is not there yet).
bool animeeWebP(const WebPDemuxer* demux, WebPDemuxState etat) {
    return WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) > 1 ||
           (etat != WEBP_DEMUX_DONE && (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG));
}

// The demuxer over what the data holds, whole or cut short (`etat` tells which).
Demultiplexeur demultiplexer(std::span<const uint8_t> o, WebPDemuxState& etat) {
    WebPData donnees{o.data(), o.size()};
    return Demultiplexeur(WebPDemuxPartial(&donnees, &etat), WebPDemuxDelete);
}

class LecteurWebP final : public LecteurCompose {
public:
    static std::unique_ptr<LecteurTrames> ouvrir(std::span<const uint8_t> o, int coteMax) {
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(o.data(), o.size(), &f) != VP8_STATUS_OK) return nullptr;
        if (!f.has_animation) return LecteurUnique::ouvrir(o, coteMax);
        auto l = std::make_unique<LecteurWebP>();
        l->demux_ = demultiplexer(o, l->etat_);
        if (!l->demux_) return nullptr;
        const int64_t cw = WebPDemuxGetI(l->demux_.get(), WEBP_FF_CANVAS_WIDTH);
        const int64_t ch = WebPDemuxGetI(l->demux_.get(), WEBP_FF_CANVAS_HEIGHT);
        if (!tailleAdmise(cw, ch)) return nullptr;
        l->preparer(cw, ch, coteMax, orientationWebP(l->demux_.get()));
        return l;
    }

    bool animee() const override { return animeeWebP(demux_.get(), etat_); }

    std::optional<Bitmap> suivante() override {
        if (fini_ || erreur_) return std::nullopt;
        WebPIterator it;
        if (!WebPDemuxGetFrame(demux_.get(), static_cast<int>(lues_) + 1, &it)) {
            if (etat_ != WEBP_DEMUX_DONE) return echouer();
            fini_ = true;
            return std::nullopt;
        }
        struct Liberation {
            WebPIterator* it;
            ~Liberation() { WebPDemuxReleaseIterator(it); }
        } liberation{&it};
        if (!it.complete) return echouer();
        pixels_ += static_cast<uint64_t>(it.width) * static_cast<uint64_t>(it.height);
        commencer(it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? Disposition::fond : Disposition::aucune);
        const RectangleEntier r = place(it.x_offset, it.y_offset, it.width, it.height);
        auto trame = decoderTrameWebP(it.fragment.bytes, it.fragment.size, static_cast<int>(r.largeur),
                                      static_cast<int>(r.hauteur));
        if (!trame) return echouer();
        poser(*trame, r, it.blend_method == WEBP_MUX_BLEND);
        return donner();
    }

private:
    Demultiplexeur demux_{nullptr, WebPDemuxDelete};
    WebPDemuxState etat_ = WEBP_DEMUX_PARSE_ERROR;
};

}  // namespace

std::unique_ptr<LecteurTrames> LecteurTrames::ouvrir(std::span<const uint8_t> octets, int coteMax) {
    if (coteMax < 1) return nullptr;
    if (commencePar(octets, "GIF87a") || commencePar(octets, "GIF89a")) return LecteurGIF::ouvrir(octets, coteMax);
    if (commencePar(octets, "\x89PNG\r\n\x1A\n")) return LecteurAPNG::ouvrir(octets, coteMax);
    if (commencePar(octets, "RIFF") && commencePar(octets, "WEBP", 8)) return LecteurWebP::ouvrir(octets, coteMax);
    if (donneesAVIF(octets)) return ouvrirAVIF(octets, coteMax);
    if (commencePar(octets, "\xFF\xD8\xFF") || donneesBMP(octets) || estIcone(octets))
        return LecteurUnique::ouvrir(octets, coteMax);
    return nullptr;
}

// ---- The still of an animation ----

namespace {

// The PNG without its animation's chunks: its default image. None when the data ends before the image data does.
std::vector<uint8_t> pngSansAnimation(std::span<const uint8_t> o) {
    std::vector<uint8_t> s(o.begin(), o.begin() + 8);
    bool image = false, apresImage = false;
    Chunk c;
    for (size_t pos = 8;; pos = c.fin()) {
        if (!lireChunk(o, pos, c)) {
            if (!apresImage) return {};
            s.insert(s.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
            return s;
        }
        image = image || c.type == IDAT;
        apresImage = apresImage || (image && c.type != IDAT);
        if (c.type != acTL && c.type != fcTL && c.type != fdAT)
            s.insert(s.end(), o.begin() + static_cast<std::ptrdiff_t>(c.debut),
                     o.begin() + static_cast<std::ptrdiff_t>(c.fin()));
        if (c.type == IEND) return s;
    }
}

// The WebP with its first ANMF chunk only (the others dropped, the RIFF size made right). None when the data ends
// before the first frame does.
std::vector<uint8_t> webpPremiereTrame(std::span<const uint8_t> o) {
    const size_t fin = std::min<size_t>(o.size(), size_t{8} + lireLE32(o.data() + 4));
    if (fin < 12) return {};
    std::vector<uint8_t> s(o.begin(), o.begin() + 12);
    int trames = 0;
    for (size_t pos = 12; fin - pos >= 8;) {
        const size_t taille = lireLE32(o.data() + pos + 4);
        if (fin - pos - 8 < taille) break;
        const bool anmf = commencePar(o, "ANMF", pos);
        if (!anmf || ++trames == 1) {
            s.insert(s.end(), o.begin() + static_cast<std::ptrdiff_t>(pos),
                     o.begin() + static_cast<std::ptrdiff_t>(pos + 8 + taille));
            if (taille % 2) s.push_back(0);
        }
        pos += 8 + taille + taille % 2;
        if (pos > fin) break;
    }
    if (trames == 0) return {};
    const uint32_t riff = static_cast<uint32_t>(s.size() - 8);
    for (int k = 0; k < 4; ++k) s[4 + k] = static_cast<uint8_t>(riff >> (8 * k));
    return s;
}

}  // namespace

std::vector<uint8_t> premiereTrame(std::span<const uint8_t> octets) {
    if (commencePar(octets, "GIF87a") || commencePar(octets, "GIF89a")) {
        std::vector<uint8_t> s;
        if (!parcourirGIF(octets, &s)) return {};
        s.push_back(0x3B);
        return s;
    }
    if (commencePar(octets, "\x89PNG\r\n\x1A\n")) {
        EntetePNG e;
        if (!lireEntetePNG(octets, e) || !e.animee()) return {};
        return pngSansAnimation(octets);
    }
    if (commencePar(octets, "RIFF") && commencePar(octets, "WEBP", 8)) {
        WebPDemuxState etat;
        auto demux = demultiplexer(octets, etat);
        if (!demux || !animeeWebP(demux.get(), etat)) return {};
        return webpPremiereTrame(octets);
    }
    if (donneesAVIF(octets)) return premiereTrameAVIF(octets);
    return {};
}

// ---- Encoders ----

namespace {

// Every frame non-empty and of the same size.
bool memeTaille(const std::vector<Bitmap>& trames) {
    if (trames.empty() || trames[0].vide()) return false;
    return std::all_of(trames.begin(), trames.end(), [&](const Bitmap& t) {
        return t.largeur() == trames[0].largeur() && t.hauteur() == trames[0].hauteur();
    });
}

// The GIF palette: the 6 x 6 x 6 colour cube (levels 0, 51, ... 255), 39 greys between black and white
// (i x 255 / 40, rounded), and a transparent entry.
constexpr int indexTransparent = 255;

GifColorType couleurPalette(int i) {
    if (i < 216)
        return {static_cast<GifByteType>(i / 36 * 51), static_cast<GifByteType>(i / 6 % 6 * 51),
                static_cast<GifByteType>(i % 6 * 51)};
    if (i < 255) {
        const auto g = static_cast<GifByteType>(((i - 215) * 255 + 20) / 40);
        return {g, g, g};
    }
    return {0, 0, 0};
}

// The nearest entry of the palette to a straight RGBA pixel; the transparent entry below half opacity.
GifPixelType indexPalette(const uint8_t* p) {
    if (p[3] < 128) return indexTransparent;
    auto carre = [](int x) { return x * x; };
    int cube[3];
    for (int c = 0; c < 3; ++c) cube[c] = (p[c] * 5 + 127) / 255;
    const int ecartCube = carre(p[0] - cube[0] * 51) + carre(p[1] - cube[1] * 51) + carre(p[2] - cube[2] * 51);
    const int gris = std::clamp(((p[0] + p[1] + p[2]) * 40 + 382) / 765, 1, 39);
    const int valeur = (gris * 255 + 20) / 40;
    const int ecartGris = carre(p[0] - valeur) + carre(p[1] - valeur) + carre(p[2] - valeur);
    return static_cast<GifPixelType>(ecartGris < ecartCube ? 215 + gris : cube[0] * 36 + cube[1] * 6 + cube[2]);
}

int ecrireGIF(GifFileType* g, const GifByteType* octets, int n) {
    auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
    v->insert(v->end(), octets, octets + n);
    return n;
}

void chunkPNG(std::vector<uint8_t>& png, const char* type, std::span<const uint8_t> donnees) {
    ajouterBE32(png, static_cast<uint32_t>(donnees.size()));
    const size_t debut = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), donnees.begin(), donnees.end());
    ajouterBE32(png, static_cast<uint32_t>(
                         crc32(crc32(0, nullptr, 0), png.data() + debut, static_cast<uInt>(png.size() - debut))));
}

}  // namespace

std::vector<uint8_t> encoderGIFAnime(const std::vector<Bitmap>& trames, int delaiMs) {
    if (!memeTaille(trames) || trames[0].largeur() > 65535 || trames[0].hauteur() > 65535) return {};
    const int w = trames[0].largeur(), h = trames[0].hauteur();
    std::vector<uint8_t> sortie;
    int erreur = 0;
    GifFileType* g = EGifOpen(&sortie, ecrireGIF, &erreur);
    if (!g) return {};
    ColorMapObject* palette = GifMakeMapObject(256, nullptr);
    bool ok = palette != nullptr;
    if (ok) {
        for (int i = 0; i < 256; ++i) palette->Colors[i] = couleurPalette(i);
        EGifSetGifVersion(g, true);
        ok = EGifPutScreenDesc(g, w, h, 8, 0, palette) != GIF_ERROR;
    }
    // Looping for ever.
    static const GifByteType netscape[] = "NETSCAPE2.0", boucle[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(g, 11, netscape) != GIF_ERROR && EGifPutExtensionBlock(g, 3, boucle) != GIF_ERROR &&
         EGifPutExtensionTrailer(g) != GIF_ERROR;
    // Each frame cleared after it is shown (so that its transparent pixels show through to nothing).
    const int centiemes = std::clamp(delaiMs / 10, 0, 65535);
    const GifByteType controle[] = {0x08 | 0x01, static_cast<GifByteType>(centiemes & 0xFF),
                                    static_cast<GifByteType>(centiemes >> 8), indexTransparent};
    std::vector<GifPixelType> rangee(static_cast<size_t>(w));
    for (const Bitmap& t : trames) {
        if (!ok) break;
        ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, controle) != GIF_ERROR &&
             EGifPutImageDesc(g, 0, 0, w, h, false, nullptr) != GIF_ERROR;
        const std::vector<uint8_t> pixels = octetsDroits(t);
        for (int y = 0; ok && y < h; ++y) {
            for (int x = 0; x < w; ++x)
                rangee[static_cast<size_t>(x)] = indexPalette(pixels.data() + (static_cast<size_t>(y) * w + x) * 4);
            ok = EGifPutLine(g, rangee.data(), w) != GIF_ERROR;
        }
    }
    GifFreeMapObject(palette);
    ok = EGifCloseFile(g, &erreur) != GIF_ERROR && ok;
    return ok ? sortie : std::vector<uint8_t>{};
}

std::vector<uint8_t> encoderAPNG(const std::vector<Bitmap>& trames, int delaiMs) {
    if (!memeTaille(trames) || trames.size() > 0x7FFFFFFF / 2) return {};
    std::vector<uint8_t> apng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint32_t sequence = 0;
    for (size_t i = 0; i < trames.size(); ++i) {
        // The frame written by libpng; its IHDR serves the whole animation, its IDAT data the frame.
        const std::vector<uint8_t> png = encoderPNG(trames[i]);
        if (png.empty()) return {};
        std::vector<uint8_t> controle;
        ajouterBE32(controle, sequence++);
        ajouterBE32(controle, static_cast<uint32_t>(trames[i].largeur()));
        ajouterBE32(controle, static_cast<uint32_t>(trames[i].hauteur()));
        ajouterBE32(controle, 0);
        ajouterBE32(controle, 0);
        ajouterBE16(controle, static_cast<uint32_t>(std::clamp(delaiMs, 0, 65535)));
        ajouterBE16(controle, 1000);
        controle.insert(controle.end(), {0, 0});  // nothing disposed, the frame copied over the canvas
        Chunk c;
        for (size_t pos = 8; lireChunk(png, pos, c) && c.type != IEND; pos = c.fin()) {
            const std::span<const uint8_t> donnees(c.donnees, c.longueur);
            if (c.type == IHDR && i == 0) {
                chunkPNG(apng, "IHDR", donnees);
                std::vector<uint8_t> actl;
                ajouterBE32(actl, static_cast<uint32_t>(trames.size()));
                ajouterBE32(actl, 0);
                chunkPNG(apng, "acTL", actl);
            } else if (c.type == IDAT) {
                if (!controle.empty()) chunkPNG(apng, "fcTL", controle);
                controle.clear();
                if (i == 0) {
                    chunkPNG(apng, "IDAT", donnees);
                } else {
                    std::vector<uint8_t> fdat;
                    ajouterBE32(fdat, sequence++);
                    fdat.insert(fdat.end(), donnees.begin(), donnees.end());
                    chunkPNG(apng, "fdAT", fdat);
                }
            }
        }
    }
    chunkPNG(apng, "IEND", {});
    return apng;
}

std::vector<uint8_t> encoderWebPAnime(const std::vector<Bitmap>& trames, int delaiMs) {
    if (!memeTaille(trames)) return {};
    const int w = trames[0].largeur(), h = trames[0].hauteur();
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) return {};
    options.anim_params.loop_count = 0;
    // Lossless, so that the frames decode to what was given; the quickest effort.
    config.lossless = 1;
    config.quality = 0;
    config.method = 0;
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encodeur(WebPAnimEncoderNew(w, h, &options),
                                                                          WebPAnimEncoderDelete);
    if (!encodeur) return {};
    int instant = 0;
    for (const Bitmap& t : trames) {
        WebPPicture image;
        if (!WebPPictureInit(&image)) return {};
        image.use_argb = 1;
        image.width = w;
        image.height = h;
        const std::vector<uint8_t> pixels = octetsDroits(t);
        const bool ok = WebPPictureImportRGBA(&image, pixels.data(), w * 4) &&
                        WebPAnimEncoderAdd(encodeur.get(), &image, instant, &config);
        WebPPictureFree(&image);
        if (!ok) return {};
        instant += std::max(delaiMs, 1);
    }
    WebPData donnees;
    WebPDataInit(&donnees);
    if (!WebPAnimEncoderAdd(encodeur.get(), nullptr, instant, nullptr) ||
        !WebPAnimEncoderAssemble(encodeur.get(), &donnees)) {
        WebPDataClear(&donnees);
        return {};
    }
    std::vector<uint8_t> webp(donnees.bytes, donnees.bytes + donnees.size);
    WebPDataClear(&donnees);
    return webp;
}

}  // namespace sentrelle::plateforme
