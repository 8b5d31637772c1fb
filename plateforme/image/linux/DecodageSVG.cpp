// SVG documents: the text screened for the raster pictures it can draw (our own bounded reading: zlib for
// compressed documents, data: addresses read by the application's one reader of them, the picture headers read
// with libpng's layout, libjpeg-turbo and libwebp), then drawn by librsvg into a cairo image surface of the
// document's own size.
// librsvg is given no base location, so it loads no reference but data: addresses.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "plateforme/base/DonneesURL.hpp"
#include "plateforme/image/DecodageImage.hpp"

namespace sentrelle::plateforme {

namespace {

char minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool egalSansCasse(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return minuscule(x) == minuscule(y); });
}

size_t chercherSansCasse(std::string_view texte, std::string_view motif, size_t depuis = 0) {
    if (motif.size() > texte.size()) return std::string_view::npos;
    for (size_t i = depuis; i + motif.size() <= texte.size(); ++i)
        if (egalSansCasse(texte.substr(i, motif.size()), motif)) return i;
    return std::string_view::npos;
}

// The document's text: gzip data decompressed (one stream, at most octetsMaxSVG bytes), plain data as it is.
std::optional<std::string> texteSVG(std::span<const uint8_t> o) {
    if (o.size() > octetsMaxSVG) return std::nullopt;
    if (o.size() < 2 || o[0] != 0x1F || o[1] != 0x8B) return std::string(reinterpret_cast<const char*>(o.data()), o.size());
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    std::string texte;
    z.next_in = const_cast<Bytef*>(o.data());
    z.avail_in = static_cast<uInt>(o.size());
    int r = Z_OK;
    for (;;) {
        const size_t avant = texte.size();
        const size_t morceau = std::min<size_t>(size_t{1} << 16, octetsMaxSVG + 1 - avant);
        texte.resize(avant + morceau);
        z.next_out = reinterpret_cast<Bytef*>(texte.data() + avant);
        z.avail_out = static_cast<uInt>(morceau);
        r = inflate(&z, Z_NO_FLUSH);
        texte.resize(avant + morceau - z.avail_out);
        if (r != Z_OK || texte.size() > octetsMaxSVG) break;
    }
    const bool resteEntree = z.avail_in != 0;
    inflateEnd(&z);
    // Over the cap, damaged, or followed by more data (another stream) is refused; a stream cut short gives
    // what came out of it, which is all the renderer gets.
    if (texte.size() > octetsMaxSVG || (r == Z_STREAM_END && resteEntree) || (r != Z_STREAM_END && r != Z_BUF_ERROR))
        return std::nullopt;
    return texte;
}

// The XML text reads as ASCII-compatible: no NUL byte, "<" first (after a UTF-8 byte order mark and white
// space), and a declared encoding, if any, of the ASCII family.
bool texteLisible(std::string_view t) {
    if (t.find('\0') != std::string_view::npos) return false;
    size_t i = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const size_t debut = i;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
    if (i >= t.size() || t[i] != '<') return false;
    if (t.substr(debut, 5) != "<?xml") return true;
    const size_t fin = t.find("?>", debut);
    if (fin == std::string_view::npos) return false;
    const std::string_view declaration = t.substr(debut, fin - debut);
    const size_t e = declaration.find("encoding");
    if (e == std::string_view::npos) return true;
    size_t q = declaration.find_first_of("\"'", e);
    if (q == std::string_view::npos) return false;
    const size_t q2 = declaration.find(declaration[q], q + 1);
    if (q2 == std::string_view::npos) return false;
    const std::string_view nom = declaration.substr(q + 1, q2 - q - 1);
    for (std::string_view admis : {"utf-8", "utf8", "us-ascii", "ascii", "latin1"})
        if (egalSansCasse(nom, admis)) return true;
    for (std::string_view famille : {"iso-8859-", "windows-125"})
        if (nom.size() > famille.size() && egalSansCasse(nom.substr(0, famille.size()), famille)) return true;
    return false;
}

void ajouterUTF8(std::string& s, uint32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One reference at t[i] ('&') appended to s, i moved to its ';'. False for anything but a character
// reference or one of the five predefined entities.
bool deplierReference(std::string_view t, size_t& i, std::string& s) {
    const size_t fin = t.find(';', i);
    if (fin == std::string_view::npos || fin - i > 12) return false;
    const std::string_view nom = t.substr(i + 1, fin - i - 1);
    i = fin;
    if (nom == "amp") s += '&';
    else if (nom == "lt") s += '<';
    else if (nom == "gt") s += '>';
    else if (nom == "quot") s += '"';
    else if (nom == "apos") s += '\'';
    else if (nom.size() >= 2 && nom[0] == '#') {
        const bool hexa = nom[1] == 'x';
        const std::string_view chiffres = nom.substr(hexa ? 2 : 1);
        if (chiffres.empty()) return false;
        uint32_t v = 0;
        for (char d : chiffres) {
            int n = -1;
            if (d >= '0' && d <= '9') n = d - '0';
            else if (hexa && minuscule(d) >= 'a' && minuscule(d) <= 'f') n = minuscule(d) - 'a' + 10;
            if (n < 0 || v > 0x10FFFF) return false;
            v = v * (hexa ? 16 : 10) + static_cast<uint32_t>(n);
        }
        if (v == 0 || v > 0x10FFFF || v == '\\') return false;
        if (v != '\t' && v != '\r' && v != '\n') ajouterUTF8(s, v);
    } else {
        return false;
    }
    return true;
}

// The text as the renderer's URL parser can see it: character references and the five predefined entities
// expanded (outside comments and CDATA sections, which hold none), tabs and line breaks dropped. None when
// something else could rebuild text the search would miss: another entity reference, a document type with
// an internal subset (entity and attribute-default declarations), a backslash (a CSS escape).
std::optional<std::string> texteDeplie(std::string_view t) {
    if (t.find('\\') != std::string_view::npos) return std::nullopt;
    std::string s;
    s.reserve(t.size());
    auto copier = [&](size_t de, size_t a) {
        for (size_t k = de; k < a; ++k)
            if (t[k] != '\t' && t[k] != '\r' && t[k] != '\n') s += t[k];
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '<') {
            // Comments and CDATA sections as they are (an unclosed one runs to the end).
            std::string_view fin;
            if (t.substr(i, 4) == "<!--") fin = "-->";
            else if (t.substr(i, 9) == "<![CDATA[") fin = "]]>";
            if (!fin.empty()) {
                const size_t f = t.find(fin, i + 4);
                const size_t bout = f == std::string_view::npos ? t.size() : f + fin.size();
                copier(i, bout);
                i = bout - 1;
                continue;
            }
            if (egalSansCasse(t.substr(i, 9), "<!DOCTYPE")) {
                // Up to its ">" outside quoted literals; an internal subset is refused.
                char guillemet = 0;
                size_t k = i + 9;
                for (; k < t.size(); ++k) {
                    if (guillemet) {
                        if (t[k] == guillemet) guillemet = 0;
                    } else if (t[k] == '"' || t[k] == '\'') {
                        guillemet = t[k];
                    } else if (t[k] == '[') {
                        return std::nullopt;
                    } else if (t[k] == '>') {
                        break;
                    }
                }
                const size_t bout = std::min(k + 1, t.size());
                copier(i, bout);
                i = bout - 1;
                continue;
            }
            if (t.substr(i, 2) == "<!" ) {
                // Any other declaration outside a document type (<!ENTITY, <!ATTLIST...) is not read here.
                return std::nullopt;
            }
        }
        if (c == '\t' || c == '\r' || c == '\n') continue;
        if (c != '&') {
            s += c;
            continue;
        }
        if (!deplierReference(t, i, s)) return std::nullopt;
    }
    return s;
}

// Pixels a picture payload declares (PNG, JPEG, WebP); none for anything else or an unreadable header.
std::optional<uint64_t> pixelsDeclares(std::string_view d) {
    auto u32 = [&](size_t a) {
        return uint32_t{static_cast<uint8_t>(d[a])} << 24 | uint32_t{static_cast<uint8_t>(d[a + 1])} << 16 |
               uint32_t{static_cast<uint8_t>(d[a + 2])} << 8 | static_cast<uint8_t>(d[a + 3]);
    };
    const auto* p = reinterpret_cast<const uint8_t*>(d.data());
    if (d.size() >= 24 && d.substr(0, 8) == "\x89PNG\r\n\x1A\n" && d.substr(12, 4) == "IHDR") {
        const uint64_t w = u32(16), h = u32(20);
        if (w == 0 || h == 0) return std::nullopt;
        return w * h;
    }
    if (d.size() >= 3 && d.substr(0, 3) == "\xFF\xD8\xFF") {
        tjhandle tj = tjInitDecompress();
        if (!tj) return std::nullopt;
        int w = 0, h = 0, sous = 0, espace = 0;
        const int r = tjDecompressHeader3(tj, p, static_cast<unsigned long>(d.size()), &w, &h, &sous, &espace);
        tjDestroy(tj);
        if (r != 0 || w <= 0 || h <= 0) return std::nullopt;
        return uint64_t(w) * uint64_t(h);
    }
    if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP") {
        int w = 0, h = 0;
        if (!WebPGetInfo(p, d.size(), &w, &h) || w <= 0 || h <= 0) return std::nullopt;
        return uint64_t(w) * uint64_t(h);
    }
    return std::nullopt;
}

bool caractereSchema(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The screening of natureSVG over the document's (decompressed) text.
NatureSVG natureTexte(std::string_view brut) {
    if (!texteLisible(brut)) return NatureSVG::refusee;
    const auto deplie = texteDeplie(brut);
    if (!deplie) return NatureSVG::refusee;
    const std::string_view t = *deplie;
    constexpr std::string_view fins = "\"'()<>";
    uint64_t pixels = 0;
    bool matricielle = false;
    // The next comma and the next quote or bracket from where the last address started: addresses come in order, so
    // each is searched for again only once passed (a text of "data:" after "data:" costs one pass, not one each).
    size_t virgule = 0, borne = 0;
    // The text of the addresses read, in all: they overlap only when one holds "data:" before its end, which a
    // hostile text can repeat at will.
    size_t lus = 0;
    for (size_t i = chercherSansCasse(t, "data:"); i != std::string_view::npos; i = chercherSansCasse(t, "data:", i + 5)) {
        if (i > 0 && caractereSchema(t[i - 1])) continue;  // another scheme ending in "data"
        if (virgule < i + 5) virgule = t.find(',', i + 5);
        if (virgule == std::string_view::npos) break;  // no body, here or further on: nothing the renderer could decode
        if (borne < i + 5) borne = t.find_first_of(fins, i + 5);
        // A quote or a bracket before the comma: the media type's parameters may hold one (the engine reads
        // "data:image/png;a='x';base64,..." as a picture), and where the address ends cannot be told from the text.
        if (borne < virgule) return NatureSVG::refusee;
        // None between the address's start and its comma: the first after the comma ends it.
        const size_t fin = std::min(borne, t.size());
        lus += fin - i;
        if (lus > 2 * octetsMaxSVG) return NatureSVG::refusee;
        // Its body whole (a JPEG's size may come after long metadata), read as the engine reads data: addresses.
        // One the reader refuses (a character out of the Base64 alphabet, a misplaced "=", a fragment before the
        // comma) loads nothing, but is refused all the same: no decoder more lenient than the reader may then draw
        // a picture nobody bounded.
        const auto donnees = lireDataURL(t.substr(i, fin - i));
        if (!donnees) return NatureSVG::refusee;
        if (donnees->octets.empty()) continue;  // no picture to decode
        const auto n = pixelsDeclares(
            std::string_view(reinterpret_cast<const char*>(donnees->octets.data()), donnees->octets.size()));
        if (!n || *n > pixelsMaxImagesSVG - pixels) return NatureSVG::refusee;
        pixels += *n;
        matricielle = true;
    }
    return matricielle ? NatureSVG::matricielle : NatureSVG::vectorielle;
}

struct LibererObjet {
    void operator()(void* p) const { g_object_unref(p); }
};
struct LibererSurface {
    void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
};
struct LibererContexte {
    void operator()(cairo_t* p) const { cairo_destroy(p); }
};
using Flux = std::unique_ptr<GInputStream, LibererObjet>;
using Document = std::unique_ptr<RsvgHandle, LibererObjet>;
using Surface = std::unique_ptr<cairo_surface_t, LibererSurface>;
using Contexte = std::unique_ptr<cairo_t, LibererContexte>;

}  // namespace

NatureSVG natureSVG(std::span<const uint8_t> octets) {
    const auto texte = texteSVG(octets);
    return texte ? natureTexte(*texte) : NatureSVG::refusee;
}

std::optional<Bitmap> rendreSVG(std::span<const uint8_t> octets, int coteMax) {
    if (coteMax < 1) return std::nullopt;
    const auto texte = texteSVG(octets);
    if (!texte || natureTexte(*texte) == NatureSVG::refusee) return std::nullopt;
    Flux flux(g_memory_input_stream_new_from_data(texte->data(), static_cast<gssize>(texte->size()), nullptr));
    GError* erreur = nullptr;
    // No base file: librsvg then refuses every reference but data: addresses.
    Document doc(rsvg_handle_new_from_stream_sync(flux.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &erreur));
    if (erreur) g_error_free(erreur);
    if (!doc) return std::nullopt;
    // Its own size: declared in absolute units, else its viewBox's, else what a page gives a picture of no size.
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(doc.get(), &w, &h) || !(w > 0) || !(h > 0) || !std::isfinite(w) ||
        !std::isfinite(h)) {
        gboolean aLargeur = false, aHauteur = false, aVue = false;
        RsvgLength lw, lh;
        RsvgRectangle vue{};
        rsvg_handle_get_intrinsic_dimensions(doc.get(), &aLargeur, &lw, &aHauteur, &lh, &aVue, &vue);
        w = 300;
        h = 150;
        if (aVue && vue.width > 0 && vue.height > 0 && std::isfinite(vue.width) && std::isfinite(vue.height)) {
            w = vue.width;
            h = vue.height;
        }
    }
    int lw, lh;
    if (std::max(w, h) <= coteMax) {
        lw = static_cast<int>(std::max(1.0, std::round(w)));
        lh = static_cast<int>(std::max(1.0, std::round(h)));
    } else if (w >= h) {
        lw = coteMax;
        lh = static_cast<int>(std::clamp<double>(std::round(coteMax * h / w), 1, coteMax));
    } else {
        lh = coteMax;
        lw = static_cast<int>(std::clamp<double>(std::round(coteMax * w / h), 1, coteMax));
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lw, lh));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    Contexte cr(cairo_create(surface.get()));
    const RsvgRectangle cadre{0, 0, static_cast<double>(lw), static_cast<double>(lh)};
    const bool dessine = rsvg_handle_render_document(doc.get(), cr.get(), &cadre, &erreur);
    if (erreur) g_error_free(erreur);
    if (!dessine) return std::nullopt;
    cairo_surface_flush(surface.get());
    // cairo's ARGB32: premultiplied, one native-endian 32-bit word per pixel.
    const unsigned char* source = cairo_image_surface_get_data(surface.get());
    const int pasSource = cairo_image_surface_get_stride(surface.get());
    std::vector<uint8_t> rgba(static_cast<size_t>(lw) * static_cast<size_t>(lh) * 4);
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
            uint32_t p;
            std::memcpy(&p, source + static_cast<size_t>(y) * static_cast<size_t>(pasSource) + static_cast<size_t>(x) * 4, 4);
            uint8_t* q = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(lw) + static_cast<size_t>(x)) * 4;
            q[0] = static_cast<uint8_t>(p >> 16);
            q[1] = static_cast<uint8_t>(p >> 8);
            q[2] = static_cast<uint8_t>(p);
            q[3] = static_cast<uint8_t>(p >> 24);
        }
    return Bitmap(lw, lh, std::move(rgba));
}

}  // namespace sentrelle::plateforme
