#pragma once
// The benchmarks' own pictures, made the same way on every run.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "plateforme/image/Image.hpp"

namespace sentrelle::banc {

// A screenshot-like image: gradients, flat panels and a few coloured blocks.
inline plateforme::Bitmap ecran(int w, int h) {
    plateforme::Bitmap i(w, h);
    uint8_t* p = i.pixelsModifiables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
            const bool panneau = (x / 180 + y / 150) % 3 == 0;
            q[0] = panneau ? 235 : static_cast<uint8_t>(60 + x * 120 / w);
            q[1] = panneau ? 235 : static_cast<uint8_t>(80 + y * 100 / h);
            q[2] = panneau ? 240 : static_cast<uint8_t>(150 + (x + y) % 60);
            q[3] = 255;
        }
    return i;
}

// The same with noise of the given amplitude on every channel: photo-like content, whose noise `graine` draws.
inline plateforme::Bitmap bruit(int w, int h, int amplitude, unsigned graine = 42) {
    std::mt19937 g(graine);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    plateforme::Bitmap i = ecran(w, h);
    uint8_t* p = i.pixelsModifiables();
    for (size_t k = 0; k < static_cast<size_t>(w) * h * 4; ++k)
        if (k % 4 != 3) p[k] = static_cast<uint8_t>(std::clamp(p[k] + d(g), 0, 255));
    return i;
}

// A smooth random relief in [-1, 1]: values drawn on a grid of `cellule`-pixel cells, eased between them.
class Relief {
public:
    Relief(int w, int h, int cellule, std::mt19937& g)
        : cellule_(cellule), colonnes_(w / cellule + 2), valeurs_(static_cast<size_t>(colonnes_) * (h / cellule + 2)) {
        std::uniform_real_distribution<double> d(-1, 1);
        for (double& v : valeurs_) v = d(g);
    }
    double operator()(int x, int y) const {
        const int cx = x / cellule_, cy = y / cellule_;
        const double fx = lisse(static_cast<double>(x % cellule_) / cellule_);
        const double fy = lisse(static_cast<double>(y % cellule_) / cellule_);
        auto v = [&](int i, int j) { return valeurs_[static_cast<size_t>(j) * colonnes_ + i]; };
        const double haut = v(cx, cy) + (v(cx + 1, cy) - v(cx, cy)) * fx;
        const double bas = v(cx, cy + 1) + (v(cx + 1, cy + 1) - v(cx, cy + 1)) * fx;
        return haut + (bas - haut) * fy;
    }

private:
    static double lisse(double t) { return t * t * (3 - 2 * t); }
    int cellule_, colonnes_;
    std::vector<double> valeurs_;
};

// A photograph-like picture, drawn from `graine`: an outdoor scene (a smooth sky over textured ground, a wavy
// horizon between them), a few objects with sharp edges and shading of their own, detail at every scale as in
// natural pictures (a fractal relief, each octave a little weaker than the coarser one: texture down to the
// pixel, which a real photograph's foliage or grain has), colour varying slowly across the picture, and a light
// sensor grain. What image codecs spend their time on depends on such content: flat colours or pure noise
// would favour one codec or the other.
inline plateforme::Bitmap photo(int w, int h, unsigned graine) {
    std::mt19937 g(graine);
    std::vector<Relief> detail, teinte;
    for (int cellule = 128; cellule >= 2; cellule /= 2) detail.emplace_back(w, h, cellule, g);
    for (int cellule = 256; cellule >= 64; cellule /= 2) teinte.emplace_back(w, h, cellule, g);
    const Relief horizon(w, 1, 96, g);
    struct Objet {
        double cx, cy, rx, ry;
        double couleur[3];
    };
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Objet> objets(5);
    for (auto& o : objets) {
        o.cx = u(g) * w, o.cy = (0.35 + 0.6 * u(g)) * h;
        o.rx = (0.05 + 0.12 * u(g)) * w, o.ry = (0.08 + 0.2 * u(g)) * h;
        for (double& c : o.couleur) c = 30 + 190 * u(g);
    }
    std::uniform_int_distribution<int> grain(-2, 2);
    plateforme::Bitmap i(w, h);
    uint8_t* p = i.pixelsModifiables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double relief = 0, force = 1;
            for (const auto& r : detail) relief += force * r(x, y), force *= 0.85;
            const double t0 = teinte[0](x, y) + 0.5 * teinte[1](x, y), t1 = teinte[1](x, y) + 0.5 * teinte[2](x, y);
            double c[3];
            const double ligne = h * (0.45 + 0.08 * horizon(x, 0));
            if (y < ligne) {  // sky: lighter towards the horizon, little detail
                const double v = y / ligne;
                c[0] = 110 + 70 * v, c[1] = 150 + 55 * v, c[2] = 215 + 20 * v;
                relief *= 0.15;
            } else {  // ground: greens and browns, all the detail
                c[0] = 95 + 25 * t0, c[1] = 115 + 20 * t1, c[2] = 60;
            }
            for (const auto& o : objets) {
                const double dx = (x - o.cx) / o.rx, dy = (y - o.cy) / o.ry, d = dx * dx + dy * dy;
                if (d > 1) continue;
                const double ombre = 1 - 0.35 * (dx + dy + 1.4) / 2.8;  // lit from the top left
                for (int k = 0; k < 3; ++k) c[k] = o.couleur[k] * ombre;
            }
            uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
            for (int k = 0; k < 3; ++k) {
                const double v = c[k] * (1 + 0.3 * relief) + 12 * (k == 0 ? t0 : k == 2 ? t1 : 0) + grain(g);
                q[k] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
            q[3] = 255;
        }
    return i;
}

}  // namespace sentrelle::banc
