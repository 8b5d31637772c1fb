// libFuzzer target: the image decoders, the SVG screening and renderer, and the EXIF orientation reader on
// arbitrary bytes. Whatever the bytes, decoding either fails or gives an image within the requested size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plateforme/image/DecodageImage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    namespace p = sentrelle::plateforme;
    std::span<const uint8_t> octets(donnees, taille);
    const int orientation = p::orientationExif(octets);
    if (orientation < 1 || orientation > 8) std::abort();
    const bool svgRefuse = p::natureSVG(octets) == p::NatureSVG::refusee;
    for (int cote : {640, 37}) {
        for (auto image : {p::decoderImage(octets, cote), p::rendreSVG(octets, cote)}) {
            if (!image) continue;
            if (image->vide() || image->largeur() > cote || image->hauteur() > cote) std::abort();
            // Touch every pixel: a short or misplaced buffer shows up under the sanitizers.
            unsigned somme = 0;
            for (int y = 0; y < image->hauteur(); ++y)
                for (int x = 0; x < image->largeur() * 4; ++x) somme += image->ligne(y)[x];
            if (somme == 0xFFFFFFFFu) std::abort();
        }
    }
    // A refused SVG document is never rendered.
    if (svgRefuse && p::rendreSVG(octets, 37)) std::abort();
    return 0;
}
