// Bitmaps, cropping and our resampler: separable, fixed point, area average when shrinking and bilinear
// when enlarging. Each output row is built from the source rows it covers (one pass over contiguous
// bytes, which the compiler vectorises), then across the row.
#include "plateforme/image/Image.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sentrelle::plateforme {

namespace {

constexpr int64_t pixelsMax = int64_t{1} << 28;
constexpr int bitsPoids = 14;
constexpr uint32_t unPoids = 1u << bitsPoids;

// The source pixels one output pixel takes along one axis, with their weights (summing to unPoids).
struct Prises {
    std::vector<uint32_t> debut;   // first source index of each output
    std::vector<uint32_t> nombre;  // number of taps of each output
    std::vector<uint32_t> decalage;  // where its weights start in `poids`
    std::vector<uint32_t> poids;
};

// Taps of the outputs [premier, dernier) out of `nDest` over `nSource` source pixels.
Prises calculerPrises(int64_t nSource, int64_t nDest, int64_t premier, int64_t dernier) {
    Prises p;
    const double s = static_cast<double>(nSource) / static_cast<double>(nDest);
    const size_t n = static_cast<size_t>(dernier - premier);
    p.debut.reserve(n);
    p.nombre.reserve(n);
    p.decalage.reserve(n);
    std::vector<double> brut;
    std::vector<uint32_t> entiers;
    brut.reserve(static_cast<size_t>(s) + 2);
    p.poids.reserve(n * (static_cast<size_t>(s) + 2));
    for (int64_t o = premier; o < dernier; ++o) {
        brut.clear();
        int64_t i0;
        if (s > 1.0) {
            const double a = static_cast<double>(o) * s, b = static_cast<double>(o + 1) * s;
            i0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(a)), 0, nSource - 1);
            int64_t i1 = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(b)), i0 + 1, nSource);
            for (int64_t i = i0; i < i1; ++i)
                brut.push_back(std::max(0.0, std::min(b, double(i + 1)) - std::max(a, double(i))) / s);
        } else {
            double c = (static_cast<double>(o) + 0.5) * s - 0.5;
            c = std::clamp(c, 0.0, static_cast<double>(nSource - 1));
            i0 = static_cast<int64_t>(std::floor(c));
            const double f = c - static_cast<double>(i0);
            brut.push_back(1.0 - f);
            if (i0 + 1 < nSource) brut.push_back(f);
        }
        // Fixed point, the rounding remainder given to the heaviest tap; zero taps dropped at both ends.
        entiers.resize(brut.size());
        uint32_t somme = 0;
        size_t lourd = 0;
        for (size_t k = 0; k < brut.size(); ++k) {
            entiers[k] = static_cast<uint32_t>(std::lround(brut[k] * unPoids));
            somme += entiers[k];
            if (brut[k] > brut[lourd]) lourd = k;
        }
        entiers[lourd] = entiers[lourd] + unPoids - somme;
        size_t a = 0, b = entiers.size();
        while (a + 1 < b && entiers[a] == 0) ++a;
        while (b > a + 1 && entiers[b - 1] == 0) --b;
        p.debut.push_back(static_cast<uint32_t>(i0 + static_cast<int64_t>(a)));
        p.nombre.push_back(static_cast<uint32_t>(b - a));
        p.decalage.push_back(static_cast<uint32_t>(p.poids.size()));
        p.poids.insert(p.poids.end(), entiers.begin() + static_cast<std::ptrdiff_t>(a),
                       entiers.begin() + static_cast<std::ptrdiff_t>(b));
    }
    return p;
}

// Adds the weighted rows to the sums (the compiler vectorises these loops; AVX2 where the processor has it).
__attribute__((target_clones("avx2", "default"))) void accumuler(const uint8_t* const* lignes, const uint32_t* poids,
                                                                 uint32_t nombre, size_t n, uint32_t* somme) {
    for (uint32_t k = 0; k < nombre; ++k) {
        const uint32_t w = poids[k];
        const uint8_t* src = lignes[k];
        for (size_t j = 0; j < n; ++j) somme[j] += w * src[j];
    }
}

// One output row of the vertical pass: the weighted sum of its rows, kept with 8 extra bits.
__attribute__((target_clones("avx2", "default"))) void colonnes(const uint8_t* const* lignes, const uint32_t* poids,
                                                                uint32_t nombre, size_t n, uint32_t* somme,
                                                                uint16_t* rangee) {
    const uint32_t w0 = poids[0];
    const uint8_t* r0 = lignes[0];
    for (size_t j = 0; j < n; ++j) somme[j] = w0 * r0[j] + 32;
    for (uint32_t k = 1; k < nombre; ++k) {
        const uint32_t w = poids[k];
        const uint8_t* src = lignes[k];
        for (size_t j = 0; j < n; ++j) somme[j] += w * src[j];
    }
    for (size_t j = 0; j < n; ++j) rangee[j] = static_cast<uint16_t>(somme[j] >> 6);
}

inline uint8_t sur255(uint32_t x) { return static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8); }

// One output row across: each output pixel from its source pixels in `rangee`, then source-over onto `dst`.
__attribute__((target_clones("avx2", "default"))) void travers(const uint16_t* rangee, const uint32_t* debut,
                                                               const uint32_t* nombre, const uint32_t* decalage,
                                                               const uint32_t* poids, size_t largeur, uint8_t* dst,
                                                               bool remplacer) {
    for (size_t ix = 0; ix < largeur; ++ix, dst += 4) {
        uint32_t a[4] = {1u << 21, 1u << 21, 1u << 21, 1u << 21};
        const uint16_t* r = rangee + static_cast<size_t>(debut[ix]) * 4;
        const uint32_t* w = poids + decalage[ix];
        const uint32_t nb = nombre[ix];
        for (uint32_t k = 0; k < nb; ++k, r += 4)
            for (int c = 0; c < 4; ++c) a[c] += w[k] * r[c];
        const uint32_t c3 = a[3] >> 22;
        if (c3 == 255 || remplacer) {
            for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(a[c] >> 22);
        } else {
            const uint32_t reste = 255u - c3;
            for (int c = 0; c < 4; ++c)
                dst[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (a[c] >> 22) + sur255(dst[c] * reste)));
        }
    }
}

// The rendering threads: a few workers that sleep between renders (never spin). One caller at a time
// shares its work out; a caller that finds them busy does its work alone.
class Equipe {
public:
    static Equipe& instance() {
        static Equipe* e = new Equipe();  // lives as long as the process
        return *e;
    }

    // Runs f(0) ... f(n - 1) on the workers and the calling thread; false (nothing run) when busy.
    bool executer(int n, const std::function<void(int)>& f) {
        if (fils_.empty()) return false;
        std::unique_lock<std::mutex> occupe(occupe_, std::try_to_lock);
        if (!occupe.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> l(m_);
            tache_ = &f;
            total_ = n;
            prochain_ = 0;
            actifs_ = static_cast<int>(fils_.size());
            ++generation_;
        }
        cv_.notify_all();
        travailler(f, n);
        std::unique_lock<std::mutex> l(m_);
        fini_.wait(l, [&] { return actifs_ == 0; });
        tache_ = nullptr;
        return true;
    }

private:
    Equipe() {
        const unsigned materiel = std::thread::hardware_concurrency();
        const unsigned n = materiel > 2 ? std::min(4u, materiel - 2) : 0;
        for (unsigned i = 0; i < n; ++i) {
            fils_.emplace_back([this] { boucle(); });
            pthread_setname_np(fils_.back().native_handle(), "sentrelle.rendu");
            fils_.back().detach();
        }
    }

    void travailler(const std::function<void(int)>& f, int n) {
        for (int i = prochain_.fetch_add(1); i < n; i = prochain_.fetch_add(1)) f(i);
    }

    void boucle() {
        uint64_t vue = 0;
        for (;;) {
            const std::function<void(int)>* f;
            int n;
            {
                std::unique_lock<std::mutex> l(m_);
                cv_.wait(l, [&] { return generation_ != vue; });
                vue = generation_;
                f = tache_;
                n = total_;
            }
            travailler(*f, n);
            std::lock_guard<std::mutex> l(m_);
            if (--actifs_ == 0) fini_.notify_one();
        }
    }

    std::vector<std::thread> fils_;
    std::mutex occupe_, m_;
    std::condition_variable cv_, fini_;
    const std::function<void(int)>* tache_ = nullptr;
    int total_ = 0, actifs_ = 0;
    std::atomic<int> prochain_{0};
    uint64_t generation_ = 0;
};

}  // namespace

RectangleEntier rectangleIntegral(const Rectangle& r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.largeur) || !std::isfinite(r.hauteur) ||
        r.largeur <= 0 || r.hauteur <= 0)
        return {};
    const double limite = 9.0e15;
    auto borne = [&](double v) { return std::clamp(v, -limite, limite); };
    double x0 = std::floor(borne(r.x)), y0 = std::floor(borne(r.y));
    double x1 = std::ceil(borne(r.x + r.largeur)), y1 = std::ceil(borne(r.y + r.hauteur));
    return {static_cast<int64_t>(x0), static_cast<int64_t>(y0), static_cast<int64_t>(x1 - x0),
            static_cast<int64_t>(y1 - y0)};
}

Bitmap::Bitmap(int largeur, int hauteur) {
    if (largeur < 0 || hauteur < 0 || int64_t{largeur} * hauteur > pixelsMax)
        throw std::invalid_argument("taille d'image invalide");
    largeur_ = largeur;
    hauteur_ = hauteur;
    pas_ = static_cast<size_t>(largeur) * 4;
    tampon_ = std::make_shared<std::vector<uint8_t>>(pas_ * static_cast<size_t>(hauteur), 0);
    debut_ = tampon_->data();
}

Bitmap::Bitmap(int largeur, int hauteur, std::vector<uint8_t> rgba) {
    if (largeur < 0 || hauteur < 0 || int64_t{largeur} * hauteur > pixelsMax ||
        rgba.size() != static_cast<size_t>(largeur) * static_cast<size_t>(hauteur) * 4)
        throw std::invalid_argument("taille d'image invalide");
    largeur_ = largeur;
    hauteur_ = hauteur;
    pas_ = static_cast<size_t>(largeur) * 4;
    tampon_ = std::make_shared<std::vector<uint8_t>>(std::move(rgba));
    debut_ = tampon_->data();
}

uint8_t* Bitmap::pixelsModifiables() {
    if (!tampon_) return nullptr;
    if (tampon_.use_count() > 1 || debut_ != tampon_->data() || pas_ != static_cast<size_t>(largeur_) * 4) {
        *this = Bitmap(largeur_, hauteur_, octets());
    }
    return debut_;
}

std::vector<uint8_t> Bitmap::octets() const {
    std::vector<uint8_t> v(static_cast<size_t>(largeur_) * static_cast<size_t>(hauteur_) * 4);
    const size_t l = static_cast<size_t>(largeur_) * 4;
    for (int y = 0; y < hauteur_; ++y)
        if (l) std::memcpy(v.data() + static_cast<size_t>(y) * l, ligne(y), l);
    return v;
}

std::optional<Bitmap> Bitmap::rogner(const Rectangle& r) const { return rogner(rectangleIntegral(r)); }

std::optional<Bitmap> Bitmap::rogner(const RectangleEntier& r) const {
    if (vide() || r.largeur <= 0 || r.hauteur <= 0) return std::nullopt;
    int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    int64_t x1 = std::min<int64_t>(r.x + r.largeur, largeur_), y1 = std::min<int64_t>(r.y + r.hauteur, hauteur_);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    Bitmap c = *this;
    c.debut_ = debut_ + static_cast<size_t>(y0) * pas_ + static_cast<size_t>(x0) * 4;
    c.largeur_ = static_cast<int>(x1 - x0);
    c.hauteur_ = static_cast<int>(y1 - y0);
    return c;
}

void remplir(Bitmap& image, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = image.pixelsModifiables();
    if (!p) return;
    const size_t n = static_cast<size_t>(image.largeur()) * static_cast<size_t>(image.hauteur());
    for (size_t i = 0; i < n; ++i) {
        p[4 * i] = r;
        p[4 * i + 1] = g;
        p[4 * i + 2] = b;
        p[4 * i + 3] = a;
    }
}

namespace {
// `remplacer`: the pixels are written as they come (the render of a whole new image on transparent black).
void dessinerSur(const Bitmap& source, Bitmap& fond, const RectangleEntier& cible, bool remplacer) {
    if (source.vide() || fond.vide() || cible.largeur <= 0 || cible.hauteur <= 0) return;
    const int64_t ox0 = std::max<int64_t>(cible.x, 0), oy0 = std::max<int64_t>(cible.y, 0);
    const int64_t ox1 = std::min<int64_t>(cible.x + cible.largeur, fond.largeur());
    const int64_t oy1 = std::min<int64_t>(cible.y + cible.hauteur, fond.hauteur());
    if (ox1 <= ox0 || oy1 <= oy0) return;
    uint8_t* sortie = fond.pixelsModifiables();
    const size_t pasFond = fond.pas();

    const int ls = source.largeur();
    const Prises px = calculerPrises(ls, cible.largeur, ox0 - cible.x, ox1 - cible.x);
    const Prises py = calculerPrises(source.hauteur(), cible.hauteur, oy0 - cible.y, oy1 - cible.y);
    const size_t n = static_cast<size_t>(ls) * 4;

    // Output rows [a, b): each built from the source rows it covers, then across.
    auto bande = [&](int64_t a, int64_t b) {
        thread_local std::vector<uint32_t> somme;
        thread_local std::vector<uint16_t> rangee;
        if (somme.size() < n) {
            somme.resize(n);
            rangee.resize(n);
        }
        const uint8_t* lignes[64];
        for (int64_t oy = a; oy < b; ++oy) {
            const size_t iy = static_cast<size_t>(oy - oy0);
            const uint32_t* wy = py.poids.data() + py.decalage[iy];
            if (py.nombre[iy] <= 64) {
                for (uint32_t k = 0; k < py.nombre[iy]; ++k) lignes[k] = source.ligne(static_cast<int>(py.debut[iy] + k));
                colonnes(lignes, wy, py.nombre[iy], n, somme.data(), rangee.data());
            } else {
                // Extreme reductions (over 64 source rows per output row): 64 rows at a time.
                std::fill(somme.begin(), somme.begin() + static_cast<std::ptrdiff_t>(n), 32u);
                for (uint32_t k0 = 0; k0 < py.nombre[iy]; k0 += 64) {
                    const uint32_t m = std::min<uint32_t>(64, py.nombre[iy] - k0);
                    for (uint32_t k = 0; k < m; ++k) lignes[k] = source.ligne(static_cast<int>(py.debut[iy] + k0 + k));
                    accumuler(lignes, wy + k0, m, n, somme.data());
                }
                for (size_t j = 0; j < n; ++j) rangee[j] = static_cast<uint16_t>(somme[j] >> 6);
            }
            uint8_t* dst = sortie + static_cast<size_t>(oy) * pasFond + static_cast<size_t>(ox0) * 4;
            travers(rangee.data(), px.debut.data(), px.nombre.data(), px.decalage.data(), px.poids.data(),
                    px.debut.size(), dst, remplacer);
        }
    };
    // Large renders are shared out by bands of rows among the rendering threads.
    const int64_t lignes = oy1 - oy0;
    const uint64_t travail = static_cast<uint64_t>(source.largeur()) * static_cast<uint64_t>(source.hauteur());
    if (travail >= 200'000 && lignes >= 32) {
        const int64_t bandes = std::min<int64_t>(lignes / 8, 16);
        if (Equipe::instance().executer(static_cast<int>(bandes), [&](int i) {
                bande(oy0 + lignes * i / bandes, oy0 + lignes * (i + 1) / bandes);
            }))
            return;
    }
    bande(oy0, oy1);
}
}  // namespace

void dessiner(const Bitmap& source, Bitmap& fond, const RectangleEntier& cible) { dessinerSur(source, fond, cible, false); }

void redimensionner(const Bitmap& source, int largeur, int hauteur, Bitmap& cible) {
    if (cible.largeur() != largeur || cible.hauteur() != hauteur) cible = Bitmap(largeur, hauteur);
    if (source.vide()) {
        uint8_t* p = cible.pixelsModifiables();
        if (p) std::memset(p, 0, static_cast<size_t>(largeur) * static_cast<size_t>(hauteur) * 4);
        return;
    }
    // Every pixel of the target is written: source-over onto transparent black is the source itself.
    dessinerSur(source, cible, {0, 0, largeur, hauteur}, true);
}

Bitmap orienter(const Bitmap& image, int orientation) {
    if (orientation < 2 || orientation > 8 || image.vide()) return image;
    const int w = image.largeur(), h = image.hauteur();
    const bool echange = orientation >= 5;
    Bitmap sortie(echange ? h : w, echange ? w : h);
    uint8_t* d = sortie.pixelsModifiables();
    const int ws = sortie.largeur();
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = image.ligne(y);
        for (int x = 0; x < w; ++x) {
            int dx = x, dy = y;
            switch (orientation) {
                case 2: dx = w - 1 - x; break;
                case 3: dx = w - 1 - x; dy = h - 1 - y; break;
                case 4: dy = h - 1 - y; break;
                case 5: dx = y; dy = x; break;
                case 6: dx = h - 1 - y; dy = x; break;
                case 7: dx = h - 1 - y; dy = w - 1 - x; break;
                case 8: dx = y; dy = w - 1 - x; break;
                default: break;
            }
            std::memcpy(d + (static_cast<size_t>(dy) * static_cast<size_t>(ws) + static_cast<size_t>(dx)) * 4,
                        src + static_cast<size_t>(x) * 4, 4);
        }
    }
    return sortie;
}

// Without a branch, so the compiler vectorises it (an opaque pixel is left as it is: c * 255 / 255 = c).
__attribute__((target_clones("avx2", "default"))) void premultiplier(uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, rgba += 4) {
        const uint32_t a = rgba[3];
        rgba[0] = sur255(rgba[0] * a);
        rgba[1] = sur255(rgba[1] * a);
        rgba[2] = sur255(rgba[2] * a);
    }
}

namespace {

constexpr size_t blocSomme = 64;

template <typename Somme>
inline void ajouterBloc(Somme* __restrict a, const uint8_t* __restrict p) {
    for (size_t i = 0; i < blocSomme; ++i) a[i] = static_cast<Somme>(a[i] + p[i]);
}

// Sums the source rows of one band of cells, byte by byte (contiguous, so vectorised), then turns each cell's
// column range into its grey average.
template <typename Somme>
void bandeGrise(const Bitmap& image, int64_t y0, int64_t y1, int largeur, std::vector<Somme>& acc, uint8_t* sortie) {
    const int W = image.largeur();
    const size_t n = static_cast<size_t>(W) * 4;
    std::fill(acc.begin(), acc.end(), Somme{0});
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* p = image.ligne(static_cast<int>(y));
        Somme* a = acc.data();
        // Blocks of a fixed size, which the compiler vectorises at every optimisation level; then the rest.
        size_t k = 0;
        for (; k + blocSomme <= n; k += blocSomme) ajouterBloc(a + k, p + k);
        for (; k < n; ++k) a[k] = static_cast<Somme>(a[k] + p[k]);
    }
    for (int c = 0; c < largeur; ++c) {
        const int64_t x0 = int64_t{c} * W / largeur, x1 = int64_t{c + 1} * W / largeur;
        uint64_t r = 0, g = 0, b = 0;
        for (int64_t x = x0; x < x1; ++x) {
            r += acc[static_cast<size_t>(x) * 4];
            g += acc[static_cast<size_t>(x) * 4 + 1];
            b += acc[static_cast<size_t>(x) * 4 + 2];
        }
        const uint64_t pixels = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
        sortie[c] = pixels == 0 ? 0
                                : static_cast<uint8_t>(std::min<uint64_t>(255, ((77 * r + 150 * g + 29 * b) / pixels + 128) >> 8));
    }
}

}  // namespace

void dessinerGris(const Bitmap& image, int largeur, int hauteur, uint8_t* sortie) {
    if (largeur <= 0 || hauteur <= 0) return;
    const size_t n = static_cast<size_t>(largeur) * static_cast<size_t>(hauteur);
    if (image.vide()) {
        std::memset(sortie, 0, n);
        return;
    }
    const int H = image.hauteur();
    // 16-bit sums while a band's rows cannot overflow them (at most 257 rows of 255).
    const bool court = int64_t{H} / hauteur + 1 <= 257;
    std::vector<uint16_t> acc16(court ? static_cast<size_t>(image.largeur()) * 4 : 0);
    std::vector<uint32_t> acc32(court ? 0 : static_cast<size_t>(image.largeur()) * 4);
    for (int r = 0; r < hauteur; ++r) {
        const int64_t y0 = int64_t{r} * H / hauteur, y1 = int64_t{r + 1} * H / hauteur;
        uint8_t* ligne = sortie + static_cast<size_t>(r) * static_cast<size_t>(largeur);
        if (court)
            bandeGrise(image, y0, y1, largeur, acc16, ligne);
        else
            bandeGrise(image, y0, y1, largeur, acc32, ligne);
    }
}

namespace {

// One output row's vertical taps.
struct PrisesLigne {
    int64_t sortie = -1;
    uint32_t debut = 0;
    std::vector<uint32_t> poids;
};

// One source row across: each output pixel's weighted sum of its source pixels, kept with 8 extra bits.
__attribute__((target_clones("avx2", "default"))) void horizontale(const uint8_t* src, const uint32_t* debut,
                                                                   const uint32_t* nombre, const uint32_t* decalage,
                                                                   const uint32_t* poids, size_t largeur,
                                                                   uint16_t* rangee) {
    for (size_t ix = 0; ix < largeur; ++ix) {
        uint32_t a[4] = {32, 32, 32, 32};
        const uint8_t* r = src + static_cast<size_t>(debut[ix]) * 4;
        const uint32_t* w = poids + decalage[ix];
        const uint32_t nb = nombre[ix];
        for (uint32_t k = 0; k < nb; ++k, r += 4)
            for (int c = 0; c < 4; ++c) a[c] += w[k] * r[c];
        for (int c = 0; c < 4; ++c) rangee[ix * 4 + static_cast<size_t>(c)] = static_cast<uint16_t>(a[c] >> 6);
    }
}

__attribute__((target_clones("avx2", "default"))) void ajouterPondere(const uint16_t* rangee, uint32_t w, size_t n,
                                                                      uint32_t* somme) {
    for (size_t j = 0; j < n; ++j) somme[j] += w * rangee[j];
}

}  // namespace

// Rows in order and not too wide are summed down first, as `redimensionner` does (the same results, and
// the vectorised pass runs over the source rows); otherwise each row is first reduced across, so that the
// sums kept are the output's width.
constexpr int largeurColonnesDabord = 1 << 16;

struct ReductionLignes::Etat {
    int W = 0, H = 0, w = 0, h = 0;
    bool direct = false, ordre = true, colonnesDabord = false;
    Bitmap sortie;
    uint8_t* pixels = nullptr;
    Prises px;
    std::vector<uint16_t> rangee;
    // The open output rows' sums, row o in slot o % emplacements: source-wide when summed down first,
    // output-wide otherwise.
    std::vector<uint32_t> sommes;
    int64_t emplacements = 1;
    int64_t prochaine = 0;  // in order: the first output row not yet written
    int64_t derniere = -1;  // in order: the last source row given
    // The vertical taps are made per output row as needed (a tall source would need a column's worth).
    PrisesLigne cache[4];
    size_t tour = 0;

    const PrisesLigne& prises(int64_t o) {
        for (auto& c : cache)
            if (c.sortie == o) return c;
        PrisesLigne& c = cache[tour++ % 4];
        Prises p = calculerPrises(H, h, o, o + 1);
        c.sortie = o;
        c.debut = p.debut[0];
        c.poids.assign(p.poids.begin(), p.poids.end());
        return c;
    }

    void ecrire(int64_t o) {
        if (colonnesDabord) {
            const size_t n = static_cast<size_t>(W) * 4;
            uint32_t* s = sommes.data() + static_cast<size_t>(o % emplacements) * n;
            for (size_t j = 0; j < n; ++j) {
                rangee[j] = static_cast<uint16_t>(s[j] >> 6);
                s[j] = 32;
            }
            travers(rangee.data(), px.debut.data(), px.nombre.data(), px.decalage.data(), px.poids.data(),
                    static_cast<size_t>(w), pixels + static_cast<size_t>(o) * sortie.pas(), true);
            return;
        }
        const size_t n = static_cast<size_t>(w) * 4;
        uint32_t* s = sommes.data() + static_cast<size_t>(o % emplacements) * n;
        uint8_t* d = pixels + static_cast<size_t>(o) * sortie.pas();
        for (size_t j = 0; j < n; ++j) {
            d[j] = static_cast<uint8_t>((s[j] + (1u << 21)) >> 22);
            s[j] = 0;
        }
    }
};

ReductionLignes::ReductionLignes(int largeurSource, int hauteurSource, int largeur, int hauteur, bool dansLOrdre)
    : e_(std::make_unique<Etat>()) {
    if (largeur < 1 || hauteur < 1 || largeur > largeurSource || hauteur > hauteurSource)
        throw std::invalid_argument("réduction invalide");
    Etat& e = *e_;
    e.W = largeurSource;
    e.H = hauteurSource;
    e.w = largeur;
    e.h = hauteur;
    e.ordre = dansLOrdre;
    e.direct = largeur == largeurSource && hauteur == hauteurSource;
    e.sortie = Bitmap(largeur, hauteur);
    e.pixels = e.sortie.pixelsModifiables();
    if (e.direct) return;
    e.px = calculerPrises(largeurSource, largeur, 0, largeur);
    e.emplacements = dansLOrdre ? std::min(hauteur, 2) : hauteur;
    e.colonnesDabord = dansLOrdre && largeurSource <= largeurColonnesDabord;
    const size_t n = static_cast<size_t>(e.colonnesDabord ? largeurSource : largeur) * 4;
    e.rangee.resize(n);
    e.sommes.assign(static_cast<size_t>(e.emplacements) * n, e.colonnesDabord ? 32 : 0);
}

ReductionLignes::~ReductionLignes() = default;

void ReductionLignes::ajouterLigne(int y, const uint8_t* rgba) {
    if (!e_ || y < 0 || y >= e_->H) return;
    Etat& e = *e_;
    if (e.direct) {
        // Parts of a row never overlap: the pixels not in this part are zero.
        uint8_t* d = e.pixels + static_cast<size_t>(y) * e.sortie.pas();
        for (size_t j = 0, n = static_cast<size_t>(e.W) * 4; j < n; ++j) d[j] |= rgba[j];
        return;
    }
    if (e.ordre) {
        if (y <= e.derniere) return;
        e.derniere = y;
        // Output rows whose taps all lie above this row are complete.
        while (e.prochaine < e.h) {
            const PrisesLigne& p = e.prises(e.prochaine);
            if (int64_t{p.debut} + static_cast<int64_t>(p.poids.size()) > y) break;
            e.ecrire(e.prochaine++);
        }
    }
    if (!e.colonnesDabord)
        horizontale(rgba, e.px.debut.data(), e.px.nombre.data(), e.px.decalage.data(), e.px.poids.data(),
                    static_cast<size_t>(e.w), e.rangee.data());
    // A source row falls in at most two output rows, next to y * h / H.
    const int64_t q = int64_t{y} * e.h / e.H;
    const size_t n = e.rangee.size();
    for (int64_t o = std::max<int64_t>(q - 1, e.ordre ? e.prochaine : 0); o <= std::min<int64_t>(q + 1, e.h - 1); ++o) {
        const PrisesLigne& p = e.prises(o);
        if (y < int64_t{p.debut} || y - int64_t{p.debut} >= static_cast<int64_t>(p.poids.size())) continue;
        const uint32_t wy = p.poids[static_cast<size_t>(y - p.debut)];
        if (!wy) continue;
        uint32_t* somme = e.sommes.data() + static_cast<size_t>(o % e.emplacements) * n;
        if (e.colonnesDabord)
            accumuler(&rgba, &wy, 1, n, somme);
        else
            ajouterPondere(e.rangee.data(), wy, n, somme);
    }
}

Bitmap ReductionLignes::terminer() {
    if (!e_) return {};
    Etat& e = *e_;
    if (!e.direct)
        for (int64_t o = e.ordre ? e.prochaine : 0; o < e.h; ++o) e.ecrire(o);
    Bitmap sortie = std::move(e.sortie);
    e_.reset();
    return sortie;
}

}  // namespace sentrelle::plateforme
