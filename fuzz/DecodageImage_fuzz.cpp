// libFuzzer target: the image decoders (JPEG, PNG, GIF, WebP, AVIF, BMP, every entry of an icon), the frame reader
// of animations and the still made of their first frame, the SVG screening and renderer, and the EXIF orientation
// reader on arbitrary bytes. Whatever the bytes, decoding either fails or gives an image within the requested size,
// and every frame of an animation has the reader's thumbnail size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"

namespace p = sentrelle::plateforme;

// Touch every pixel: a short or misplaced buffer shows up under the sanitizers.
void toucher(const p::Bitmap& image) {
    unsigned somme = 0;
    for (int y = 0; y < image.hauteur(); ++y)
        for (int x = 0; x < image.largeur() * 4; ++x) somme += image.ligne(y)[x];
    if (somme == 0xFFFFFFFFu) std::abort();
}

// Every frame the reader gives.
void lireTrames(std::span<const uint8_t> octets, int cote) {
    auto l = p::LecteurTrames::ouvrir(octets, cote);
    if (!l) return;
    const int w = l->largeurVignette(), h = l->hauteurVignette();
    if (w < 1 || h < 1 || w > cote || h > cote) std::abort();
    while (auto trame = l->suivante()) {
        if (trame->largeur() != w || trame->hauteur() != h) std::abort();
        toucher(*trame);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    std::span<const uint8_t> octets(donnees, taille);
    const int orientation = p::orientationExif(octets);
    if (orientation < 1 || orientation > 8) std::abort();
    const bool svgRefuse = p::natureSVG(octets) == p::NatureSVG::refusee;
    for (int cote : {640, 37}) {
        for (auto image : {p::decoderImage(octets, cote), p::rendreSVG(octets, cote)}) {
            if (!image) continue;
            if (image->vide() || image->largeur() > cote || image->hauteur() > cote) std::abort();
            toucher(*image);
        }
        lireTrames(octets, cote);
        if (auto entrees = p::decoderEntreesIcone(octets, cote)) {
            if (entrees->empty() || entrees->size() > p::entreesMaxIcone) std::abort();
            for (const auto& e : *entrees) {
                if (e.vide() || e.largeur() > cote || e.hauteur() > cote) std::abort();
                toucher(e);
            }
        }
    }
    lireTrames(p::premiereTrame(octets), 37);
    // A refused SVG document is never rendered.
    if (svgRefuse && p::rendreSVG(octets, 37)) std::abort();
    return 0;
}
