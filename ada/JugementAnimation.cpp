// The pictures of web pages judged over one or more of the engine's operations: a still at once, an animation
// frame by frame. A later frame is compared with the last one judged whole on a grid of cells; the regions it
// changed are cropped and laid on sheets, judged as stills. jugerImagePage spreads an animation over several
// operations (poursuivreImagePage), each bounded in frames read and pixels decoded, so that the other pictures
// of its page wait behind at most one of its judgements.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ada/MoteurADA.hpp"
#include "ada/MoteurADAInterne.hpp"
#include "socle/Journal.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"

namespace sentrelle::ada {

using plateforme::Bitmap;
using interne::coteVignette;

namespace {

void log(const std::string& texte) { agent::journalSysteme(texte); }

// How a frame of an animation is told from the base it is compared with: per-channel (R, G, B) means of square
// cells, about this many on the thumbnail's longer side; a cell changed when a mean moves by more than
// ecartCellule (the screen analysis's grey step, each colour on its own: a change of hue at equal grey counts).
constexpr int cellulesCote = 128;
constexpr int ecartCellule = 10;
// Cells added on every side of a changed region before it is cropped.
constexpr int margeCellules = 1;
// The frames one operation reads at most, and the pixels it decodes at most (then the animation waits its turn
// again).
constexpr size_t tramesParOperation = 32;
constexpr uint64_t pixelsParOperation = 4'000'000;

// A frame's cell means, row by row, three bytes a cell.
struct Grille {
    int cote = 1, colonnes = 0, lignes = 0;
    std::vector<uint8_t> moyennes;
};

Grille grille(const Bitmap& image) {
    Grille g;
    const int W = image.largeur(), H = image.hauteur();
    g.cote = std::max(1, (std::max(W, H) + cellulesCote - 1) / cellulesCote);
    g.colonnes = (W + g.cote - 1) / g.cote;
    g.lignes = (H + g.cote - 1) / g.cote;
    g.moyennes.resize(static_cast<size_t>(g.colonnes) * static_cast<size_t>(g.lignes) * 3);
    std::vector<uint32_t> sommes(static_cast<size_t>(g.colonnes) * 3);
    for (int l = 0; l < g.lignes; ++l) {
        std::fill(sommes.begin(), sommes.end(), 0);
        const int y0 = l * g.cote, y1 = std::min(H, y0 + g.cote);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = image.ligne(y);
            for (int c = 0; c < g.colonnes; ++c) {
                uint32_t* s = &sommes[static_cast<size_t>(c) * 3];
                const int x1 = std::min(W, (c + 1) * g.cote);
                for (int x = c * g.cote; x < x1; ++x, p += 4) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        uint8_t* m = &g.moyennes[static_cast<size_t>(l) * static_cast<size_t>(g.colonnes) * 3];
        for (int c = 0; c < g.colonnes; ++c) {
            const uint32_t n = static_cast<uint32_t>(std::min(W, (c + 1) * g.cote) - c * g.cote) * static_cast<uint32_t>(y1 - y0);
            for (int k = 0; k < 3; ++k) *m++ = static_cast<uint8_t>((sommes[static_cast<size_t>(c) * 3 + k] + n / 2) / n);
        }
    }
    return g;
}

// The cells of `b` that differ from `a` (1 in `masque`), and how many. Grids of different shapes differ everywhere.
size_t cellulesChangees(const Grille& a, const Grille& b, std::vector<uint8_t>& masque) {
    masque.assign(b.moyennes.size() / 3, 1);
    if (a.colonnes != b.colonnes || a.lignes != b.lignes || a.cote != b.cote) return masque.size();
    size_t n = 0;
    for (size_t i = 0; i < masque.size(); ++i) {
        const uint8_t* p = &a.moyennes[i * 3];
        const uint8_t* q = &b.moyennes[i * 3];
        masque[i] = std::abs(p[0] - q[0]) > ecartCellule || std::abs(p[1] - q[1]) > ecartCellule ||
                    std::abs(p[2] - q[2]) > ecartCellule;
        n += masque[i];
    }
    return n;
}

// The changed regions, in cells: the changed cells grown by margeCellules on every side, and each connected
// group's bounding box.
std::vector<plateforme::RectangleEntier> regionsChangees(const std::vector<uint8_t>& masque, int colonnes, int lignes) {
    const size_t n = masque.size();
    std::vector<uint8_t> horizontal(n, 0), etendu(n, 0);
    auto indice = [colonnes](int c, int l) { return static_cast<size_t>(l) * static_cast<size_t>(colonnes) + static_cast<size_t>(c); };
    for (int l = 0; l < lignes; ++l)
        for (int c = 0; c < colonnes; ++c)
            if (masque[indice(c, l)])
                for (int k = std::max(0, c - margeCellules); k <= std::min(colonnes - 1, c + margeCellules); ++k)
                    horizontal[indice(k, l)] = 1;
    for (int l = 0; l < lignes; ++l)
        for (int c = 0; c < colonnes; ++c)
            if (horizontal[indice(c, l)])
                for (int k = std::max(0, l - margeCellules); k <= std::min(lignes - 1, l + margeCellules); ++k)
                    etendu[indice(c, k)] = 1;
    std::vector<plateforme::RectangleEntier> regions;
    std::vector<std::pair<int, int>> pile;
    for (int l = 0; l < lignes; ++l)
        for (int c = 0; c < colonnes; ++c) {
            if (etendu[indice(c, l)] != 1) continue;
            int c0 = c, c1 = c, l0 = l, l1 = l;
            etendu[indice(c, l)] = 2;
            pile.push_back({c, l});
            while (!pile.empty()) {
                const auto [x, y] = pile.back();
                pile.pop_back();
                c0 = std::min(c0, x);
                c1 = std::max(c1, x);
                l0 = std::min(l0, y);
                l1 = std::max(l1, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int vx = x + dx, vy = y + dy;
                        if (vx < 0 || vy < 0 || vx >= colonnes || vy >= lignes || etendu[indice(vx, vy)] != 1) continue;
                        etendu[indice(vx, vy)] = 2;
                        pile.push_back({vx, vy});
                    }
            }
            regions.push_back({c0, l0, c1 - c0 + 1, l1 - l0 + 1});
        }
    return regions;
}

// Shelves of crops, left to right and top to bottom: where the next crop goes.
struct Etageres {
    int x = 0, y = 0, hauteur = 0, largeur = 0;  // the shelf's next place and height; the width in use
    std::optional<std::pair<int, int>> placer(int w, int h, int W, int H) {
        if (x + w > W) {
            y += hauteur;
            x = 0;
            hauteur = 0;
        }
        if (w > W || y + std::max(hauteur, h) > H) return std::nullopt;
        const std::pair<int, int> p{x, y};
        x += w;
        hauteur = std::max(hauteur, h);
        largeur = std::max(largeur, x);
        return p;
    }
    int hauteurTotale() const { return y + hauteur; }
};

// A sheet of crops laid unscaled, at most as large as the thumbnail they come from: judged, the models see each
// crop at least as large as in a judgement of the whole frame.
class Planche {
public:
    Planche() = default;
    Planche(int largeur, int hauteur) : largeur_(largeur), hauteur_(hauteur) {}

    // Adds the crops when they fit with those already there (laid on shelves as they come); otherwise adds none.
    bool poser(std::vector<Bitmap>& morceaux) {
        Etageres e = etageres_;
        for (const auto& m : morceaux)
            if (!e.placer(m.largeur(), m.hauteur(), largeur_, hauteur_)) return false;
        etageres_ = e;
        for (auto& m : morceaux) morceaux_.push_back(std::move(m));
        return true;
    }
    // The crops fit on an empty sheet.
    bool tiennent(const std::vector<Bitmap>& morceaux) const {
        Etageres e;
        for (const auto& m : morceaux)
            if (!e.placer(m.largeur(), m.hauteur(), largeur_, hauteur_)) return false;
        return true;
    }
    bool vide() const { return morceaux_.empty(); }

    // The sheet drawn, and empty again. Its crops are laid again, tallest first, on shelves of the width (up to the
    // thumbnail's) that makes its longer side shortest; and its shorter side is widened, within the thumbnail's
    // size, until the sheet is no longer elongated (the models then see it whole, as any picture near a square).
    Bitmap tirer() {
        std::vector<size_t> ordre(morceaux_.size());
        for (size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
        std::stable_sort(ordre.begin(), ordre.end(),
                         [&](size_t a, size_t b) { return morceaux_[a].hauteur() > morceaux_[b].hauteur(); });
        int plusLarge = 1;
        for (const auto& m : morceaux_) plusLarge = std::max(plusLarge, m.largeur());
        std::vector<std::pair<int, int>> places, essai(morceaux_.size());
        int W = 0, H = 0;
        for (int w = plusLarge; w <= largeur_; ++w) {
            Etageres e;
            bool ok = true;
            for (size_t i : ordre) {
                auto p = e.placer(morceaux_[i].largeur(), morceaux_[i].hauteur(), w, hauteur_);
                if (!p) {
                    ok = false;
                    break;
                }
                essai[i] = *p;
            }
            if (ok && (places.empty() || std::max(e.largeur, e.hauteurTotale()) < std::max(W, H))) {
                places = essai;
                W = e.largeur;
                H = e.hauteurTotale();
            }
        }
        if (places.empty()) {
            // As they came (they fitted so).
            Etageres e;
            for (const auto& m : morceaux_) places.push_back(*e.placer(m.largeur(), m.hauteur(), largeur_, hauteur_));
            W = e.largeur;
            H = e.hauteurTotale();
        }
        if (W >= 1.25 * H) H = std::min(hauteur_, static_cast<int>(W / 1.25) + 1);
        else if (H >= 1.25 * W) W = std::min(largeur_, static_cast<int>(H / 1.25) + 1);
        Bitmap feuille(W, H);
        uint8_t* d = feuille.pixelsModifiables();
        for (size_t i = 0; i < morceaux_.size(); ++i) {
            const auto& m = morceaux_[i];
            for (int y = 0; y < m.hauteur(); ++y)
                std::memcpy(d + (static_cast<size_t>(places[i].second + y) * static_cast<size_t>(W) + static_cast<size_t>(places[i].first)) * 4,
                            m.ligne(y), static_cast<size_t>(m.largeur()) * 4);
        }
        morceaux_.clear();
        etageres_ = Etageres{};
        return feuille;
    }

private:
    int largeur_ = 0, hauteur_ = 0;
    Etageres etageres_;
    std::vector<Bitmap> morceaux_;
};

}  // namespace

std::string interne::typeImage(std::span<const uint8_t> o) {
    auto commence = [&](std::string_view d, size_t a = 0) {
        return o.size() >= a + d.size() && std::memcmp(o.data() + a, d.data(), d.size()) == 0;
    };
    if (commence("GIF8")) return "image/gif";
    if (commence("\x89PNG")) return "image/png";
    if (commence("RIFF") && commence("WEBP", 8)) return "image/webp";
    return "application/octet-stream";
}

struct MoteurADA::Animation {
    // The bytes the reader reads (owned by `possedes` when the animation outlives its caller's bytes).
    std::vector<uint8_t> possedes;
    std::span<const uint8_t> octets;
    std::unique_ptr<plateforme::LecteurTrames> lecteur;
    std::string cle, reglage;
    // The last frame judged whole, and the sheet of changed regions waiting to be judged.
    Grille base;
    Planche planche;
    // The crops laid on sheets so far, by digest of their size and pixels.
    std::set<plateforme::Empreinte> prises;
    VerdictADA pire = VerdictADA::sur;
    size_t jugements = 0;
    std::optional<ImageJugee> reponse;
};

std::optional<MoteurADA::ImageJugee> MoteurADA::jugerImage(std::span<const uint8_t> octets) {
    std::shared_ptr<Animation> a;
    auto r = commencerImage(octets, nullptr, a);
    if (!a) return r;
    while (!poursuivreImage(*a)) {
    }
    return std::move(a->reponse);
}

std::optional<MoteurADA::ImageJugee> MoteurADA::commencerImage(std::span<const uint8_t> octets,
                                                               std::vector<uint8_t>* proprietaire,
                                                               std::shared_ptr<Animation>& suite) {
    verifierFile();
    std::string cle = cleOctets(octets);
    if (auto it = cache.find(cle); it != cache.end()) return rappeler(octets, it->second);
    // An icon is a still judged entry by entry (jugerFixe decodes them): its reader's one frame is not read.
    const bool icone = plateforme::estIcone(octets);
    auto lecteur = icone ? nullptr : plateforme::LecteurTrames::ouvrir(octets, coteVignette);
    if (!lecteur || !lecteur->animee()) {
        // A still: the reader's one frame is its thumbnail (an SVG document has no reader).
        std::optional<Bitmap> vignette;
        if (lecteur) vignette = lecteur->suivante();
        else if (!icone) vignette = decoderImage(octets);
        lecteur.reset();
        ImageJugee j;
        bool memorisable = false;
        const auto v = jugerFixe(octets, std::move(vignette), &j.remplacement, memorisable);
        if (!v) return std::nullopt;
        j.verdict = *v;
        if (!j.remplacement.empty()) j.typeRemplacement = "image/png";
        if (memorisable) memoriser(cle, {*v, j.remplacement.empty() ? Remplacement::aucun : Remplacement::rendu});
        return j;
    }
    if (!etat().pret()) return std::nullopt;
    auto premiere = lecteur->suivante();
    if (!premiere) return std::nullopt;
    auto a = std::make_shared<Animation>();
    // Moving the caller's vector keeps its buffer, which the reader reads.
    if (proprietaire) a->possedes = std::move(*proprietaire);
    a->octets = octets;
    a->lecteur = std::move(lecteur);
    a->cle = std::move(cle);
    a->reglage = reglage;
    a->base = grille(*premiere);
    a->planche = Planche(premiere->largeur(), premiere->hauteur());
    if (!jugerPartie(*a, *premiere, false)) return std::move(a->reponse);
    suite = std::move(a);
    return std::nullopt;
}

bool MoteurADA::jugerPartie(Animation& a, const Bitmap& image, bool derniere) {
    if (a.jugements >= jugementsMaxImage) {
        finirAnimation(a, false);
        return false;
    }
    ++a.jugements;
    a.pire = std::max(a.pire, jugerVignette(image));
    if (a.pire != VerdictADA::bloque) return true;
    finirAnimation(a, derniere);
    return false;
}

void MoteurADA::finirAnimation(Animation& a, bool toutesCouvertes) {
    const Souvenir s{a.pire, toutesCouvertes ? Remplacement::aucun : Remplacement::premiereTrame};
    a.reponse = rappeler(a.octets, s);
    // Judged under other settings than those now in force (they changed meanwhile): not remembered.
    if (a.reponse && a.reglage == reglage) memoriser(a.cle, s);
}

bool MoteurADA::poursuivreImage(Animation& a) {
    verifierFile();
    auto& lecteur = *a.lecteur;
    const uint64_t pixelsAvant = lecteur.pixelsDecodes();
    std::vector<uint8_t> masque;
    for (size_t lues = 0;; ++lues) {
        if (lues == tramesParOperation || lecteur.pixelsDecodes() - pixelsAvant >= pixelsParOperation) return false;
        auto trame = lecteur.suivante();
        if (!trame) {
            if (lecteur.erreur()) {
                finirAnimation(a, false);
                return true;
            }
            // Every frame read: the regions left on the sheet are judged, and the animation plays as it is.
            if (!a.planche.vide() && !jugerPartie(a, a.planche.tirer(), true)) return true;
            finirAnimation(a, true);
            return true;
        }
        if (lecteur.tramesLues() > tramesMaxImage || lecteur.pixelsDecodes() > pixelsMaxImage) {
            finirAnimation(a, false);
            return true;
        }
        Grille g = grille(*trame);
        const size_t changees = cellulesChangees(a.base, g, masque);
        if (changees == 0) continue;  // looks the same as the base, judged
        std::vector<Bitmap> morceaux;
        std::vector<plateforme::Empreinte> empreintes;
        if (changees * 4 <= masque.size()) {
            for (const auto& r : regionsChangees(masque, g.colonnes, g.lignes)) {
                const plateforme::RectangleEntier pixels{r.x * g.cote, r.y * g.cote, r.largeur * g.cote, r.hauteur * g.cote};
                auto vue = trame->rogner(pixels);
                if (!vue) continue;
                std::string donnees = std::to_string(vue->largeur()) + "x" + std::to_string(vue->hauteur()) + ":";
                for (int y = 0; y < vue->hauteur(); ++y)
                    donnees.append(reinterpret_cast<const char*>(vue->ligne(y)), static_cast<size_t>(vue->largeur()) * 4);
                const auto e = plateforme::sha256(donnees);
                // A region seen before (the background a moving figure leaves behind it) is judged already.
                if (a.prises.count(e) || std::find(empreintes.begin(), empreintes.end(), e) != empreintes.end()) continue;
                empreintes.push_back(e);
                morceaux.emplace_back(vue->largeur(), vue->hauteur(), vue->octets());
            }
            if (morceaux.empty()) continue;
            std::stable_sort(morceaux.begin(), morceaux.end(),
                             [](const Bitmap& x, const Bitmap& y) { return x.hauteur() > y.hauteur(); });
        }
        if (morceaux.empty() || !a.planche.tiennent(morceaux)) {
            // Changed over a quarter of it, or more regions than a sheet holds: the frame is judged whole, and is
            // the base the next ones are compared with.
            if (!jugerPartie(a, *trame, false)) return true;
            a.base = std::move(g);
            return false;
        }
        a.prises.insert(empreintes.begin(), empreintes.end());
        if (a.planche.poser(morceaux)) continue;
        // The sheet is full: judged, and a new one takes this frame's regions.
        Bitmap pleine = a.planche.tirer();
        a.planche.poser(morceaux);
        if (!jugerPartie(a, pleine, false)) return true;
        return false;
    }
}

void MoteurADA::poursuivreImagePage(uintptr_t page, std::shared_ptr<Animation> a, FileRetour retour,
                                    std::function<void(std::optional<ImageJugee>)> fin) {
    auto repondre = [retour, fin](std::optional<ImageJugee> r) {
        if (retour && fin) retour->async([fin, r = std::move(r)]() mutable { fin(std::move(r)); });
    };
    auto suite = [this, page, a, retour, fin, repondre] {
        bool finie = true;
        try {
            finie = poursuivreImage(*a);
        } catch (const std::exception& e) {
            log(std::string("ADA : erreur : ") + e.what());
            a->reponse.reset();
        }
        if (!finie) return poursuivreImagePage(page, a, retour, fin);
        repondre(std::move(a->reponse));
    };
    // Waiting, the animation weighs its bytes and what its judging keeps: the reader's canvas and its copy, and
    // the sheet. Over its page's bound, it ends here with its still.
    const size_t pixels = static_cast<size_t>(a->lecteur->largeurVignette()) * static_cast<size_t>(a->lecteur->hauteurVignette());
    if (enfilerImagePage(page, a->octets.size() + 3 * 4 * pixels, std::move(suite), true)) return;
    finirAnimation(*a, false);
    repondre(std::move(a->reponse));
}

}  // namespace sentrelle::ada
