// Decoding hostile image bytes: TurboJPEG (scaled decode), libpng's simplified API, libwebp (scaled
// decode; first frame of an animation through the demuxer), giflib (first frame), and our own bounded
// EXIF orientation reader. Every decoder reports the declared size first; nothing is allocated for an
// image above the pixel cap. None of these APIs needs setjmp in our code.
#include "plateforme/DecodageImage.hpp"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace sentrelle::plateforme {

namespace {

bool tailleAdmise(int64_t largeur, int64_t hauteur) {
    return largeur > 0 && hauteur > 0 && static_cast<uint64_t>(largeur) * static_cast<uint64_t>(hauteur) <= pixelsMaxDecodage;
}

// The thumbnail size of a w x h image: longer side at most coteMax, aspect kept, shorter side rounded.
std::pair<int, int> tailleVignette(int64_t w, int64_t h, int coteMax) {
    const int64_t l = std::max(w, h);
    if (l <= coteMax) return {static_cast<int>(w), static_cast<int>(h)};
    if (w >= h) {
        int64_t c = std::llround(static_cast<double>(h) * coteMax / static_cast<double>(w));
        return {coteMax, static_cast<int>(std::max<int64_t>(1, c))};
    }
    int64_t c = std::llround(static_cast<double>(w) * coteMax / static_cast<double>(h));
    return {static_cast<int>(std::max<int64_t>(1, c)), coteMax};
}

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

std::optional<Bitmap> decoderJPEG(std::span<const uint8_t> o, int coteMax) {
    PoigneeTJ tj{tjInitDecompress()};
    if (!tj.h || o.size() > static_cast<size_t>(~0ul)) return std::nullopt;
    int w = 0, h = 0, sous = 0, espace = 0;
    if (tjDecompressHeader3(tj.h, o.data(), static_cast<unsigned long>(o.size()), &w, &h, &sous, &espace) != 0)
        return std::nullopt;
    if (!tailleAdmise(w, h) || espace == TJCS_CMYK || espace == TJCS_YCCK) return std::nullopt;
    // The smallest scale whose longer side still reaches the thumbnail's (so the last step only shrinks).
    const int vise = std::min(coteMax, std::max(w, h));
    int n = 0;
    tjscalingfactor* facteurs = tjGetScalingFactors(&n);
    int sw = w, sh = h;
    for (int i = 0; facteurs && i < n; ++i) {
        const tjscalingfactor f = facteurs[i];
        if (f.num > f.denom) continue;
        const int cw = TJSCALED(w, f), ch = TJSCALED(h, f);
        if (std::max(cw, ch) >= vise && int64_t{cw} * ch < int64_t{sw} * sh) {
            sw = cw;
            sh = ch;
        }
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
    if (tjDecompress2(tj.h, o.data(), static_cast<unsigned long>(o.size()), pixels.data(), sw, 0, sh, TJPF_RGBA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        return std::nullopt;
    return finir(Bitmap(sw, sh, std::move(pixels)), orientationExif(o), w, h, coteMax);
}

// ---- PNG ----

std::optional<Bitmap> decoderPNG(std::span<const uint8_t> o, int coteMax) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, o.data(), o.size())) {
        png_image_free(&img);
        return std::nullopt;
    }
    if (!tailleAdmise(img.width, img.height)) {
        png_image_free(&img);
        return std::nullopt;
    }
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    png_image_free(&img);
    premultiplier(pixels.data(), static_cast<size_t>(w) * static_cast<size_t>(h));
    return finir(Bitmap(w, h, std::move(pixels)), 1, w, h, coteMax);
}

// ---- GIF ----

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

struct FichierGIF {
    GifFileType* g;
    ~FichierGIF() {
        int e = 0;
        if (g) DGifCloseFile(g, &e);
    }
};

std::optional<Bitmap> decoderGIF(std::span<const uint8_t> o, int coteMax) {
    LecteurMemoire lecteur{o};
    int erreur = 0;
    FichierGIF f{DGifOpen(&lecteur, lireGIF, &erreur)};
    if (!f.g) return std::nullopt;
    GifFileType* g = f.g;
    int transparent = -1;
    for (int enregistrements = 0; enregistrements < 4096; ++enregistrements) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return std::nullopt;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
            for (int blocs = 0; ext; ++blocs) {
                if (blocs > 65536 || DGifGetExtensionNext(g, &ext) == GIF_ERROR) return std::nullopt;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return std::nullopt;  // the end before any image
        if (DGifGetImageDesc(g) == GIF_ERROR) return std::nullopt;
        const GifImageDesc& d = g->Image;
        const ColorMapObject* palette = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!palette || !palette->Colors || palette->ColorCount <= 0) return std::nullopt;
        if (!tailleAdmise(d.Width, d.Height)) return std::nullopt;
        int64_t cw = g->SWidth, ch = g->SHeight;
        if (cw <= 0 || ch <= 0) {
            cw = int64_t{d.Left} + d.Width;
            ch = int64_t{d.Top} + d.Height;
        }
        if (!tailleAdmise(cw, ch)) return std::nullopt;
        std::vector<uint8_t> pixels(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4, 0);
        std::vector<GifPixelType> rangee(static_cast<size_t>(d.Width));
        auto ecrire = [&](int y) {
            const int64_t cy = int64_t{d.Top} + y;
            if (cy < 0 || cy >= ch) return;
            for (int x = 0; x < d.Width; ++x) {
                const int64_t cx = int64_t{d.Left} + x;
                const int i = rangee[static_cast<size_t>(x)];
                if (cx < 0 || cx >= cw || i == transparent || i >= palette->ColorCount) continue;
                uint8_t* p = pixels.data() + (static_cast<size_t>(cy) * static_cast<size_t>(cw) + static_cast<size_t>(cx)) * 4;
                p[0] = palette->Colors[i].Red;
                p[1] = palette->Colors[i].Green;
                p[2] = palette->Colors[i].Blue;
                p[3] = 255;
            }
        };
        if (d.Interlace) {
            static constexpr int debut[] = {0, 4, 2, 1}, pas[] = {8, 8, 4, 2};
            for (int passe = 0; passe < 4; ++passe)
                for (int y = debut[passe]; y < d.Height; y += pas[passe]) {
                    if (DGifGetLine(g, rangee.data(), d.Width) == GIF_ERROR) return std::nullopt;
                    ecrire(y);
                }
        } else {
            for (int y = 0; y < d.Height; ++y) {
                if (DGifGetLine(g, rangee.data(), d.Width) == GIF_ERROR) return std::nullopt;
                ecrire(y);
            }
        }
        return finir(Bitmap(static_cast<int>(cw), static_cast<int>(ch), std::move(pixels)), 1, cw, ch, coteMax);
    }
    return std::nullopt;
}

// ---- WebP ----

std::optional<Bitmap> decoderTrameWebP(const uint8_t* o, size_t n, int coteMax) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    if (WebPGetFeatures(o, n, &config.input) != VP8_STATUS_OK) return std::nullopt;
    const int w = config.input.width, h = config.input.height;
    if (!tailleAdmise(w, h)) return std::nullopt;
    auto [tw, th] = tailleVignette(w, h, coteMax);
    if (tw != w || th != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = tw;
        config.options.scaled_height = th;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4);
    config.output.colorspace = MODE_rgbA;  // premultiplied
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = tw * 4;
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode r = WebPDecode(o, n, &config);
    WebPFreeDecBuffer(&config.output);
    if (r != VP8_STATUS_OK) return std::nullopt;
    return Bitmap(tw, th, std::move(pixels));
}

std::optional<Bitmap> decoderWebP(std::span<const uint8_t> o, int coteMax) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(o.data(), o.size(), &f) != VP8_STATUS_OK) return std::nullopt;
    if (!f.has_animation) return decoderTrameWebP(o.data(), o.size(), coteMax);
    WebPData donnees{o.data(), o.size()};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&donnees), WebPDemuxDelete);
    if (!demux) return std::nullopt;
    if (!tailleAdmise(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH), WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)))
        return std::nullopt;
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return std::nullopt;
    auto image = decoderTrameWebP(it.fragment.bytes, it.fragment.size, coteMax);
    WebPDemuxReleaseIterator(&it);
    return image;
}

bool commencePar(std::span<const uint8_t> o, std::string_view debut, size_t a = 0) {
    return o.size() >= a + debut.size() && std::memcmp(o.data() + a, debut.data(), debut.size()) == 0;
}

// ---- EXIF ----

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
    if (commencePar(octets, "GIF87a") || commencePar(octets, "GIF89a")) return decoderGIF(octets, coteMax);
    if (commencePar(octets, "RIFF") && commencePar(octets, "WEBP", 8)) return decoderWebP(octets, coteMax);
    return std::nullopt;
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

std::vector<uint8_t> encoderPNG(const Bitmap& image) {
    if (image.vide()) return {};
    std::vector<uint8_t> pixels = image.octets();
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (pixels[i + c] * 255 + a / 2) / a));
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.largeur());
    img.height = static_cast<png_uint_32>(image.hauteur());
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t taille = 0;
    if (!png_image_write_to_memory(&img, nullptr, &taille, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<uint8_t> png(taille);
    if (!png_image_write_to_memory(&img, png.data(), &taille, 0, pixels.data(), 0, nullptr)) return {};
    png.resize(taille);
    return png;
}

}  // namespace sentrelle::plateforme
