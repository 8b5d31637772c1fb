// Screen capture, simulated: scripted scenes drawn at the requested size.
#include "plateforme/bureau/CaptureEcran.hpp"

#include <algorithm>
#include <cmath>

namespace sentrelle::plateforme {

CaptureEcran::CaptureEcran(std::function<std::vector<EcranCapturable>()> ecrans, std::function<bool()> autorisation)
    : ecrans_(std::move(ecrans)), autorisation_(std::move(autorisation)) {}

namespace {
const char* refus = "l'enregistrement de l'écran n'est pas autorisé";
}

CaptureEcran::Contenu CaptureEcran::contenuPartageable() const {
    Contenu c;
    if (erreurContenu_) {
        c.erreur = *erreurContenu_;
        return c;
    }
    if (autorisation_ && !autorisation_()) {
        c.erreur = refus;
        return c;
    }
    if (ecrans_) c.ecrans = ecrans_();
    return c;
}

const Scene& CaptureEcran::scene(uint32_t numero) const {
    static const Scene parDefaut;
    auto it = scenes_.find(numero);
    return it == scenes_.end() ? parDefaut : it->second;
}

void CaptureEcran::definirScene(uint32_t numero, Scene scene) {
    scenes_[numero] = std::move(scene);
    versions_[numero] = prochaineVersion_++;
    rendus_.erase(numero);
}

CaptureEcran::Capture CaptureEcran::capturer(uint32_t numero, int largeur, int hauteur) const {
    Capture c;
    std::optional<EcranCapturable> ecran;
    for (const auto& e : ecrans_ ? ecrans_() : std::vector<EcranCapturable>{})
        if (e.numero == numero) ecran = e;
    if (!ecran) {
        c.erreur = "écran " + std::to_string(numero) + " introuvable";
        return c;
    }
    if (autorisation_ && !autorisation_()) {
        c.erreur = refus;
        return c;
    }
    const Scene& s = scene(numero);
    if (s.erreur) {
        c.erreur = *s.erreur;
        return c;
    }
    if (largeur <= 0 || hauteur <= 0 || int64_t{largeur} * hauteur > (int64_t{1} << 26)) {
        c.erreur = "taille de capture invalide";
        return c;
    }
    ++captures_;
    auto v = versions_.find(numero);
    const uint64_t version = v == versions_.end() ? 0 : v->second;
    auto& rendu = rendus_[numero];
    if (rendu.version == version && rendu.largeur == largeur && rendu.hauteur == hauteur && !rendu.image.vide()) {
        c.image = rendu.image;
        return c;
    }
    Bitmap image(largeur, hauteur);
    remplir(image, s.r, s.g, s.b, 255);
    if (s.image) dessiner(*s.image, image, {0, 0, largeur, hauteur});
    const double ex = ecran->largeur > 0 ? largeur / ecran->largeur : 1;
    const double ey = ecran->hauteur > 0 ? hauteur / ecran->hauteur : 1;
    uint8_t* p = image.pixelsModifiables();
    for (const auto& r : s.rectangles) {
        const RectangleEntier ri = rectangleIntegral({r.zone.x * ex, r.zone.y * ey, r.zone.largeur * ex, r.zone.hauteur * ey});
        const int64_t x0 = std::clamp<int64_t>(ri.x, 0, largeur), x1 = std::clamp<int64_t>(ri.x + ri.largeur, 0, largeur);
        const int64_t y0 = std::clamp<int64_t>(ri.y, 0, hauteur), y1 = std::clamp<int64_t>(ri.y + ri.hauteur, 0, hauteur);
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) {
                uint8_t* q = p + (static_cast<size_t>(y) * static_cast<size_t>(largeur) + static_cast<size_t>(x)) * 4;
                q[0] = r.r;
                q[1] = r.g;
                q[2] = r.b;
                q[3] = 255;
            }
    }
    rendu = {version, largeur, hauteur, image};
    c.image = std::move(image);
    return c;
}

}  // namespace sentrelle::plateforme
