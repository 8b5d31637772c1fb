// Decoding hostile image bytes: libjpeg (scaled decode, through recoverable warnings), libpng row by row into
// the thumbnail (ReductionLignes), libwebp (scaled decode), and our own bounded EXIF orientation reader (JPEG
// APP1, PNG eXIf, WebP EXIF). A GIF and an animated WebP give the first frame of the frame reader
// (Animation.cpp). Every decoder reports the declared size first; nothing is allocated for an image above the
// pixel cap, and no image is ever held at full size (a JPEG is decoded at its reduced scale).
#include "plateforme/image/DecodageImage.hpp"

#include <png.h>
// clang-format off
#include <cstdio>  // before jpeglib.h, which needs it
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <utility>

#include "plateforme/image/Animation.hpp"
#include "plateforme/image/linux/DecodageInterne.hpp"

namespace sentrelle::plateforme {

namespace interne {

bool tailleAdmise(int64_t largeur, int64_t hauteur) {
    return largeur > 0 && hauteur > 0 && static_cast<uint64_t>(largeur) * static_cast<uint64_t>(hauteur) <= pixelsMaxDecodage;
}

namespace {
// Where the decoding under way on this thread reports the full size, when its caller asked for it.
thread_local std::pair<int64_t, int64_t>* taillePleineDemandee = nullptr;
}  // namespace

std::pair<int, int> tailleVignette(int64_t w, int64_t h, int coteMax) {
    if (taillePleineDemandee) *taillePleineDemandee = {w, h};
    const int64_t l = std::max(w, h);
    if (l <= coteMax) return {static_cast<int>(w), static_cast<int>(h)};
    if (w >= h) {
        int64_t c = std::llround(static_cast<double>(h) * coteMax / static_cast<double>(w));
        return {coteMax, static_cast<int>(std::max<int64_t>(1, c))};
    }
    int64_t c = std::llround(static_cast<double>(w) * coteMax / static_cast<double>(h));
    return {static_cast<int>(std::max<int64_t>(1, c)), coteMax};
}

void tournerTaillePleine(int orientation) {
    if (taillePleineDemandee && orientation >= 5 && orientation <= 8)
        std::swap(taillePleineDemandee->first, taillePleineDemandee->second);
}

RectangleEntier rectangleVignette(int64_t x, int64_t y, int64_t w, int64_t h, int64_t cw, int64_t ch, int tw, int th) {
    auto echelle = [](int64_t v, int64_t cible, int64_t total) {
        return static_cast<int>(std::llround(static_cast<double>(v) * static_cast<double>(cible) / static_cast<double>(total)));
    };
    const int x0 = std::clamp(echelle(x, tw, cw), 0, tw - 1);
    const int y0 = std::clamp(echelle(y, th, ch), 0, th - 1);
    const int x1 = std::clamp(echelle(x + w, tw, cw), x0 + 1, tw);
    const int y1 = std::clamp(echelle(y + h, th, ch), y0 + 1, th);
    return {x0, y0, x1 - x0, y1 - y0};
}

struct LecteurTIFF {
    const uint8_t* p;
    size_t n;
    bool grosBout;
    bool u16(size_t a, uint32_t& v) const {
        if (a > n || n - a < 2) return false;
        v = grosBout ? (uint32_t{p[a]} << 8 | p[a + 1]) : (uint32_t{p[a + 1]} << 8 | p[a]);
        return true;
    }
    bool u32(size_t a, uint32_t& v) const {
        uint32_t h, l;
        if (a > n || n - a < 4) return false;
        if (grosBout) {
            if (!u16(a, h) || !u16(a + 2, l)) return false;
        } else {
            if (!u16(a + 2, h) || !u16(a, l)) return false;
        }
        v = h << 16 | l;
        return true;
    }
};

int orientationTIFF(const uint8_t* p, size_t n) {
    if (n < 8) return 1;
    LecteurTIFF t{p, n, false};
    if (p[0] == 'M' && p[1] == 'M') t.grosBout = true;
    else if (!(p[0] == 'I' && p[1] == 'I')) return 1;
    uint32_t magique = 0, ifd = 0, nombre = 0;
    if (!t.u16(2, magique) || magique != 42 || !t.u32(4, ifd) || !t.u16(ifd, nombre)) return 1;
    for (uint32_t i = 0; i < std::min<uint32_t>(nombre, 1024); ++i) {
        const size_t e = size_t{ifd} + 2 + size_t{i} * 12;
        uint32_t etiquette, type, compte, valeur;
        if (!t.u16(e, etiquette) || !t.u16(e + 2, type) || !t.u32(e + 4, compte) || !t.u16(e + 8, valeur)) return 1;
        if (etiquette == 0x0112) return (type == 3 && compte >= 1 && valeur >= 1 && valeur <= 8) ? static_cast<int>(valeur) : 1;
    }
    return 1;
}

// ---- PNG ----

[[noreturn]] void erreurPNG(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void avertissementPNG(png_structp, png_const_charp) {}

bool lireLignesPNG(png_structp png, png_infop info, DecodagePNG& d) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int profondeur = 0, type = 0, entrelacement = 0;
    png_get_IHDR(png, info, &w, &h, &profondeur, &type, &entrelacement, nullptr, nullptr);
    if (!tailleAdmise(w, h)) return false;
    // Every kind of PNG to 8-bit RGBA, straight alpha.
    const bool transparence = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = transparence || (type & PNG_COLOR_MASK_ALPHA) != 0;
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && profondeur < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparence) png_set_tRNS_to_alpha(png);
    if (profondeur == 16) png_set_scale_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // A declared gamma is brought to sRGB (an image without one is taken as sRGB).
    if (d.gamma < 0) {
        double gamma = 0;
        d.gamma = !png_get_valid(png, info, PNG_INFO_sRGB) && !png_get_valid(png, info, PNG_INFO_iCCP) &&
                          png_get_gAMA(png, info, &gamma) && gamma > 0
                      ? gamma
                      : 0;
    }
    if (d.gamma > 0) png_set_gamma(png, PNG_DEFAULT_sRGB, d.gamma);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) return false;
    const int largeur = static_cast<int>(w), hauteur = static_cast<int>(h);
    auto [tw, th] = d.largeur > 0 ? std::pair(d.largeur, d.hauteur) : tailleVignette(largeur, hauteur, d.coteMax);
    if (tw > largeur || th > hauteur) return false;
    const bool adam7 = entrelacement == PNG_INTERLACE_ADAM7;
    d.reduction = std::make_unique<ReductionLignes>(largeur, hauteur, tw, th, !adam7);
    // libpng may fill a whole row's bytes whatever the pass.
    d.ligne.assign(static_cast<size_t>(w) * 4, 0);
    if (!adam7) {
        for (int y = 0; y < hauteur; ++y) {
            png_read_row(png, d.ligne.data(), nullptr);
            if (alpha) premultiplier(d.ligne.data(), w);
            d.reduction->ajouterLigne(y, d.ligne.data());
        }
    } else {
        // The seven passes as they come (libpng's own handling would need the whole image): each pass row's
        // pixels set at their places in an otherwise clear row.
        d.passe.assign(static_cast<size_t>(w) * 4, 0);
        for (int p = 0; p < 7; ++p) {
            const png_uint_32 colonnes = PNG_PASS_COLS(w, p), rangs = PNG_PASS_ROWS(h, p);
            if (colonnes == 0 || rangs == 0) continue;
            for (png_uint_32 r = 0; r < rangs; ++r) {
                png_read_row(png, d.passe.data(), nullptr);
                if (alpha) premultiplier(d.passe.data(), colonnes);
                std::fill(d.ligne.begin(), d.ligne.end(), 0);
                for (png_uint_32 c = 0; c < colonnes; ++c)
                    std::memcpy(d.ligne.data() + static_cast<size_t>(PNG_COL_FROM_PASS_COL(c, p)) * 4,
                                d.passe.data() + static_cast<size_t>(c) * 4, 4);
                d.reduction->ajouterLigne(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, p)), d.ligne.data());
            }
        }
    }
    // The chunks after the image data (an eXIf chunk may be there).
    if (!d.lireFin) return true;
    png_read_end(png, info);
    png_uint_32 n = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &n, &exif) && exif) d.orientation = orientationTIFF(exif, n);
    return true;
}

void lirePNG(png_structp png, png_bytep d, size_t n) {
    auto* l = static_cast<LecturePNG*>(png_get_io_ptr(png));
    if (l->o.size() - l->position < n) png_error(png, "données tronquées");
    std::memcpy(d, l->o.data() + l->position, n);
    l->position += n;
}

bool decoderLignesPNG(void* source, png_rw_ptr lire, DecodagePNG& d, bool crcCritiquesIgnores) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, erreurPNG, avertissementPNG);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, source, lire);
    if (crcCritiquesIgnores) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
    const bool lu = lireLignesPNG(png, info, d);
    png_destroy_read_struct(&png, &info, nullptr);
    return lu && d.reduction;
}

// ---- WebP ----

std::optional<Bitmap> decoderTrameWebP(const uint8_t* o, size_t n, int largeur, int hauteur) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    if (WebPGetFeatures(o, n, &config.input) != VP8_STATUS_OK) return std::nullopt;
    const int w = config.input.width, h = config.input.height;
    if (!tailleAdmise(w, h) || largeur < 1 || hauteur < 1) return std::nullopt;
    if (largeur != w || hauteur != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = largeur;
        config.options.scaled_height = hauteur;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(largeur) * static_cast<size_t>(hauteur) * 4);
    config.output.colorspace = MODE_rgbA;  // premultiplied
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = largeur * 4;
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode r = WebPDecode(o, n, &config);
    WebPFreeDecBuffer(&config.output);
    if (r != VP8_STATUS_OK) return std::nullopt;
    return Bitmap(largeur, hauteur, std::move(pixels));
}

int orientationWebP(const WebPDemuxer* demux) {
    if (!(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return 1;
    WebPChunkIterator c;
    if (!WebPDemuxGetChunk(demux, "EXIF", 1, &c)) return 1;
    const uint8_t* p = c.chunk.bytes;
    size_t n = c.chunk.size;
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {  // a prefix some writers add
        p += 6;
        n -= 6;
    }
    const int orientation = orientationTIFF(p, n);
    WebPDemuxReleaseChunkIterator(&c);
    return orientation;
}

bool commencePar(std::span<const uint8_t> o, std::string_view debut, size_t a) {
    return o.size() >= a + debut.size() && std::memcmp(o.data() + a, debut.data(), debut.size()) == 0;
}

std::vector<uint8_t> octetsDroits(const Bitmap& image) {
    std::vector<uint8_t> pixels = image.octets();
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (pixels[i + c] * 255 + a / 2) / a));
    }
    return pixels;
}

}  // namespace interne

namespace {

using namespace interne;

// The decoded image oriented and brought to the thumbnail size of the full (oriented) size.
Bitmap finir(Bitmap image, int orientation, int64_t largeurPleine, int64_t hauteurPleine, int coteMax) {
    if (orientation >= 5 && orientation <= 8) std::swap(largeurPleine, hauteurPleine);
    image = orienter(image, orientation);
    auto [w, h] = tailleVignette(largeurPleine, hauteurPleine, coteMax);
    if (w == image.largeur() && h == image.hauteur()) return image;
    Bitmap sortie;
    redimensionner(image, w, h, sortie);
    return sortie;
}


// ---- JPEG ----

struct PoigneeTJ {
    tjhandle h;
    ~PoigneeTJ() {
        if (h) tjDestroy(h);
    }
};

// Decoded with libjpeg itself, so that warnings (stray bytes, corrupt or missing data: the decoder goes on
// and fills in what it cannot read) are told apart from errors, which end the decoding through a jump.
struct DecodageJPEG {
    jpeg_decompress_struct d;
    struct {
        jpeg_error_mgr pub;
        std::jmp_buf saut;
    } erreur;
    jpeg_progress_mgr progres;
    std::vector<uint8_t> pixels;
    int largeur = 0, hauteur = 0;
    DecodageJPEG() { std::memset(&d, 0, sizeof d); }
    ~DecodageJPEG() { jpeg_destroy_decompress(&d); }
};

[[noreturn]] void erreurJPEG(j_common_ptr c) {
    std::longjmp(reinterpret_cast<decltype(DecodageJPEG::erreur)*>(c->err)->saut, 1);
}
void messageJPEG(j_common_ptr, int) {}
void sortieJPEG(j_common_ptr) {}

// A progressive image with an absurd number of scans costs time for nothing: at most 500.
void progresJPEG(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > 500) erreurJPEG(c);
}

// A row of CMYK pixels made RGBA in place, as the web engine converts them: the values taken as stored inverted
// (as Adobe's writers store them, whatever the file's Adobe marker says), so that each colour is the stored value
// times the stored black over 255. Plain (not inverted) CMYK therefore shows darker and in other hues there, and here
// alike.
void cmykVersRVB(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned k = p[3];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * k / 255);
        p[3] = 255;
    }
}

// The image at the smallest eighth scale whose longer side still reaches the thumbnail's (so the last
// step only shrinks). False on an error; libjpeg reports errors by a jump back to here, so this frame
// holds nothing that needs destroying.
bool lireJPEG(std::span<const uint8_t> o, int coteMax, DecodageJPEG& j) {
    j.d.err = jpeg_std_error(&j.erreur.pub);
    j.erreur.pub.error_exit = erreurJPEG;
    j.erreur.pub.emit_message = messageJPEG;
    j.erreur.pub.output_message = sortieJPEG;
    if (setjmp(j.erreur.saut)) return false;
    jpeg_create_decompress(&j.d);
    j.progres.progress_monitor = progresJPEG;
    j.d.progress = &j.progres;
    jpeg_mem_src(&j.d, o.data(), static_cast<unsigned long>(o.size()));
    jpeg_read_header(&j.d, TRUE);
    const int64_t w = j.d.image_width, h = j.d.image_height;
    if (!tailleAdmise(w, h)) return false;
    // CMYK and YCCK pictures are read as CMYK and brought to RGB below, as the web engine does.
    const bool cmyk = j.d.jpeg_color_space == JCS_CMYK || j.d.jpeg_color_space == JCS_YCCK;
    const int64_t vise = std::min<int64_t>(coteMax, std::max(w, h));
    unsigned num = 8;
    while (num > 1 && std::max((w * (num - 1) + 7) / 8, (h * (num - 1) + 7) / 8) >= vise) --num;
    j.d.scale_num = num;
    j.d.scale_denom = 8;
    j.d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&j.d);
    if (j.d.out_color_components != 4) return false;
    const size_t pas = static_cast<size_t>(j.d.output_width) * 4;
    j.pixels.resize(pas * j.d.output_height);
    while (j.d.output_scanline < j.d.output_height) {
        JSAMPROW ligne = j.pixels.data() + static_cast<size_t>(j.d.output_scanline) * pas;
        if (jpeg_read_scanlines(&j.d, &ligne, 1) == 1 && cmyk) cmykVersRVB(ligne, j.d.output_width);
    }
    jpeg_finish_decompress(&j.d);
    j.largeur = static_cast<int>(j.d.output_width);
    j.hauteur = static_cast<int>(j.d.output_height);
    return true;
}

std::optional<Bitmap> decoderJPEG(std::span<const uint8_t> o, int coteMax) {
    if (o.size() > static_cast<size_t>(~0ul)) return std::nullopt;
    DecodageJPEG j;
    if (!lireJPEG(o, coteMax, j)) return std::nullopt;
    const int64_t w = j.d.image_width, h = j.d.image_height;
    return finir(Bitmap(j.largeur, j.hauteur, std::move(j.pixels)), orientationExif(o), w, h, coteMax);
}

// ---- PNG ----

// Decoded row by row into the thumbnail: memory for the thumbnail and a few rows, whatever the image's size.
std::optional<Bitmap> decoderPNG(std::span<const uint8_t> o, int coteMax) {
    LecturePNG lecture{o};
    DecodagePNG d;
    d.coteMax = coteMax;
    if (!decoderLignesPNG(&lecture, lirePNG, d)) return std::nullopt;
    tournerTaillePleine(d.orientation);
    return orienter(d.reduction->terminer(), d.orientation);
}

// ---- GIF, WebP ----

// The first frame the frame reader gives: a GIF's or an animated WebP's first frame on its canvas.
std::optional<Bitmap> premiereTrameLue(std::span<const uint8_t> o, int coteMax) {
    auto lecteur = LecteurTrames::ouvrir(o, coteMax);
    return lecteur ? lecteur->suivante() : std::nullopt;
}

std::optional<Bitmap> decoderWebP(std::span<const uint8_t> o, int coteMax) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(o.data(), o.size(), &f) != VP8_STATUS_OK) return std::nullopt;
    // The extended format (the only one with metadata or animation) goes through the demuxer.
    const bool etendu = o.size() >= 21 && std::memcmp(o.data() + 12, "VP8X", 4) == 0;
    if (!f.has_animation) {
        if (!tailleAdmise(f.width, f.height)) return std::nullopt;
        auto [tw, th] = tailleVignette(f.width, f.height, coteMax);
        auto image = decoderTrameWebP(o.data(), o.size(), tw, th);
        if (!image || !etendu || !(o[20] & EXIF_FLAG)) return image;
        WebPData donnees{o.data(), o.size()};
        Demultiplexeur demux(WebPDemux(&donnees), WebPDemuxDelete);
        if (!demux) return image;
        const int orientation = orientationWebP(demux.get());
        tournerTaillePleine(orientation);
        return orienter(*image, orientation);
    }
    return premiereTrameLue(o, coteMax);
}


}  // namespace

int orientationExif(std::span<const uint8_t> o) {
    if (o.size() < 4 || o[0] != 0xFF || o[1] != 0xD8) return 1;
    size_t pos = 2;
    for (int segments = 0; segments < 256; ++segments) {
        while (pos < o.size() && o[pos] == 0xFF) ++pos;  // fill bytes before the marker
        if (pos >= o.size() || pos < 3 || o[pos - 1] != 0xFF) return 1;
        const uint8_t marqueur = o[pos++];
        if (marqueur == 0xD9 || marqueur == 0xDA) return 1;  // end of image, start of scan: no EXIF before them
        if (marqueur == 0x01 || (marqueur >= 0xD0 && marqueur <= 0xD7)) continue;
        if (o.size() - pos < 2) return 1;
        const size_t longueur = size_t{o[pos]} << 8 | o[pos + 1];
        if (longueur < 2 || o.size() - pos < longueur) return 1;
        if (marqueur == 0xE1 && longueur >= 8 && commencePar(o, std::string_view("Exif\0\0", 6), pos + 2))
            return orientationTIFF(o.data() + pos + 8, longueur - 8);
        pos += longueur;
    }
    return 1;
}

std::optional<Bitmap> decoderImage(std::span<const uint8_t> octets, int coteMax) {
    if (coteMax < 1) return std::nullopt;
    if (commencePar(octets, "\xFF\xD8\xFF")) return decoderJPEG(octets, coteMax);
    if (commencePar(octets, "\x89PNG\r\n\x1A\n")) return decoderPNG(octets, coteMax);
    if (commencePar(octets, "GIF87a") || commencePar(octets, "GIF89a")) return premiereTrameLue(octets, coteMax);
    if (commencePar(octets, "RIFF") && commencePar(octets, "WEBP", 8)) return decoderWebP(octets, coteMax);
    if (donneesAVIF(octets)) return premiereTrameLue(octets, coteMax);
    if (donneesBMP(octets)) return decoderBMP(octets, coteMax);
    if (estIcone(octets)) return decoderIcone(octets, coteMax);
    return std::nullopt;
}

std::optional<Bitmap> decoderImage(std::span<const uint8_t> octets, int coteMax, int& largeur, int& hauteur) {
    std::pair<int64_t, int64_t> taille{0, 0};
    auto* avant = std::exchange(taillePleineDemandee, &taille);
    auto image = decoderImage(octets, coteMax);
    taillePleineDemandee = avant;
    if (!image) return image;
    // A decoder that gives its image without the full size gives the image's own.
    if (taille.first <= 0 || taille.second <= 0) taille = {image->largeur(), image->hauteur()};
    largeur = static_cast<int>(std::min<int64_t>(taille.first, INT32_MAX));
    hauteur = static_cast<int>(std::min<int64_t>(taille.second, INT32_MAX));
    return image;
}

std::vector<uint8_t> encoderJPEG(const Bitmap& image, int qualite, int orientation) {
    if (image.vide()) return {};
    PoigneeTJ tj{tjInitCompress()};
    if (!tj.h) return {};
    const std::vector<uint8_t> pixels = image.octets();
    unsigned char* sortie = nullptr;
    unsigned long taille = 0;
    if (tjCompress2(tj.h, pixels.data(), image.largeur(), 0, image.hauteur(), TJPF_RGBA, &sortie, &taille, TJSAMP_420,
                    std::clamp(qualite, 1, 100), 0) != 0) {
        tjFree(sortie);
        return {};
    }
    std::vector<uint8_t> jpeg(sortie, sortie + taille);
    tjFree(sortie);
    if (orientation >= 2 && orientation <= 8) {
        // APP1 "Exif": a big-endian TIFF header and one IFD holding the orientation tag.
        const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
        jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
    }
    return jpeg;
}

std::vector<uint8_t> encoderJPEGCMYK(const Bitmap& image, int qualite, bool ycck, bool inverse) {
    if (image.vide()) return {};
    jpeg_compress_struct c;
    struct {
        jpeg_error_mgr pub;
        std::jmp_buf saut;
    } erreur;
    std::memset(&c, 0, sizeof c);
    c.err = jpeg_std_error(&erreur.pub);
    erreur.pub.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<decltype(erreur)*>(p->err)->saut, 1); };
    unsigned char* sortie = nullptr;
    unsigned long taille = 0;
    // CMYK of the straight colour: K the darkness, then C, M, Y; stored inverted (255 - value) as Adobe's writers
    // do, unless asked otherwise.
    const std::vector<uint8_t> pixels = octetsDroits(image);
    std::vector<uint8_t> ligne(static_cast<size_t>(image.largeur()) * 4);
    if (setjmp(erreur.saut)) {
        jpeg_destroy_compress(&c);
        std::free(sortie);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &sortie, &taille);
    c.image_width = static_cast<JDIMENSION>(image.largeur());
    c.image_height = static_cast<JDIMENSION>(image.hauteur());
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, std::clamp(qualite, 1, 100), TRUE);
    c.write_Adobe_marker = TRUE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const uint8_t* s = pixels.data() + static_cast<size_t>(c.next_scanline) * ligne.size();
        for (size_t x = 0; x < ligne.size(); x += 4) {
            const int k = 255 - std::max({s[x], s[x + 1], s[x + 2]});
            uint8_t cmyk[4] = {0, 0, 0, static_cast<uint8_t>(k)};
            if (k < 255)
                for (int i = 0; i < 3; ++i) cmyk[i] = static_cast<uint8_t>((255 - s[x + i] - k) * 255 / (255 - k));
            for (int i = 0; i < 4; ++i) ligne[x + i] = inverse ? static_cast<uint8_t>(255 - cmyk[i]) : cmyk[i];
        }
        JSAMPROW r = ligne.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> jpeg(sortie, sortie + taille);
    std::free(sortie);
    return jpeg;
}

std::vector<uint8_t> encoderPNG(const Bitmap& image) {
    if (image.vide()) return {};
    std::vector<uint8_t> pixels = octetsDroits(image);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.largeur());
    img.height = static_cast<png_uint_32>(image.hauteur());
    img.format = PNG_FORMAT_RGBA;
    img.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t taille = 0;
    if (!png_image_write_to_memory(&img, nullptr, &taille, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<uint8_t> png(taille);
    if (!png_image_write_to_memory(&img, png.data(), &taille, 0, pixels.data(), 0, nullptr)) return {};
    png.resize(taille);
    return png;
}

}  // namespace sentrelle::plateforme
