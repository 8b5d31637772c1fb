#pragma once
// The benchmarks' own pictures, made the same way on every run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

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

}  // namespace sentrelle::banc
