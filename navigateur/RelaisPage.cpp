#include "navigateur/RelaisPage.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "commun/Json.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/Polices.hpp"
#include "navigateur/URL.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Image.hpp"
#include "plateforme/base/DonneesURL.hpp"

namespace sentrelle::navigateur {

namespace {

// "<lettre>" followed by one or more digits, the whole text.
bool idValide(const std::string& id, char lettre) {
    if (id.size() < 2 || id.size() > 20 || id[0] != lettre) return false;
    for (size_t i = 1; i < id.size(); ++i)
        if (id[i] < '0' || id[i] > '9') return false;
    return true;
}

const char* texteEtat(ada::VerdictADA v) {
    switch (v) {
        case ada::VerdictADA::sur: return "ok";
        case ada::VerdictADA::douteux: return "douteux";
        case ada::VerdictADA::bloque: return "bloque";
    }
    return "douteux";
}

std::string reponseVerdict(ada::VerdictADA v, bool passer = false) {
    Json j = Json::object();
    j["etat"] = texteEtat(v);
    if (passer) j["passer"] = true;
    return ecrireJSON(j);
}

// The bytes of a data: address, as the engine reads it.
std::optional<std::vector<uint8_t>> octetsDataURL(const std::string& url) {
    auto d = plateforme::lireDataURL(url);
    if (!d) return std::nullopt;
    return std::move(d->octets);
}

}  // namespace

std::optional<MessagePage> lireMessagePage(const std::string& corpsJSON) {
    auto j = analyserJSON(corpsJSON);
    if (!j || !j->is_object()) return std::nullopt;
    auto id = j->find("id");
    if (id == j->end() || !id->is_string()) return std::nullopt;
    MessagePage m;
    m.id = id->get<std::string>();
    auto video = j->find("video");
    auto src = j->find("src");
    if (video != j->end() && video->is_boolean() && video->get<bool>()) {
        if (!idValide(m.id, 'v')) return std::nullopt;
        m.video = true;
        if (src != j->end() && src->is_string() && src->get<std::string>().rfind("data:image/", 0) == 0)
            m.src = src->get<std::string>();
        auto zone = j->find("zone");
        if (zone != j->end() && zone->is_array() && zone->size() == 4) {
            std::array<double, 4> z{};
            bool bon = true;
            for (size_t i = 0; i < 4; ++i) {
                const auto& v = (*zone)[i];
                if (!v.is_number() || !std::isfinite(v.get<double>())) bon = false;
                else z[i] = v.get<double>();
            }
            if (bon) m.zone = z;
        }
        return m;
    }
    if (!idValide(m.id, 'i') || src == j->end() || !src->is_string() || src->get<std::string>().empty())
        return std::nullopt;
    m.src = src->get<std::string>();
    auto faite = j->find("faite");
    m.faite = faite != j->end() && faite->is_boolean() && faite->get<bool>();
    return m;
}

std::string renduFlou(std::span<const uint8_t> octets) {
    int largeur = 0, hauteur = 0;
    auto image = plateforme::decoderImage(octets, 4, largeur, hauteur);
    // A picture this layer does not decode (an SVG drawing) is replaced by a plain grey square.
    if (!image || image->vide() || largeur <= 0 || hauteur <= 0)
        return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"150\"><rect width=\"300\" "
                           "height=\"150\" fill=\"#808080\"/></svg>");
    const int w = image->largeur(), h = image->hauteur();
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(largeur) + "\" height=\"" +
                      std::to_string(hauteur) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) +
                      "\" preserveAspectRatio=\"none\"><filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">"
                      "<feGaussianBlur stdDeviation=\"0.7\" edgeMode=\"duplicate\"/></filter><g filter=\"url(#f)\">";
    for (int y = 0; y < h; ++y) {
        const uint8_t* l = image->ligne(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = l + x * 4;
            // Premultiplied: back to the colour, over white where transparent.
            int a = p[3];
            auto canal = [a](int c) { return a == 0 ? 255 : std::clamp(c * 255 / a + (255 - a), 0, 255); };
            svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"1.02\" height=\"1.02\" fill=\"rgb(" + std::to_string(canal(p[0])) + "," +
                   std::to_string(canal(p[1])) + "," + std::to_string(canal(p[2])) + ")\"/>";
        }
    }
    svg += "</g></svg>";
    return svg;
}

std::string renduFlouMatriciel(std::span<const uint8_t> octets) {
    int largeur = 0, hauteur = 0;
    auto cellules = plateforme::decoderImage(octets, 4, largeur, hauteur);
    if (!cellules || cellules->vide() || largeur <= 0 || hauteur <= 0) {
        largeur = 300, hauteur = 150;
        cellules = plateforme::Bitmap(1, 1, std::vector<uint8_t>{128, 128, 128, 255});
    }
    const double echelle = std::min(1.0, 512.0 / std::max(largeur, hauteur));
    plateforme::Bitmap rendu;
    plateforme::redimensionner(*cellules, std::max(1, static_cast<int>(std::lround(largeur * echelle))),
                               std::max(1, static_cast<int>(std::lround(hauteur * echelle))), rendu);
    auto jpeg = plateforme::encoderJPEG(rendu, 80);
    return std::string(jpeg.begin(), jpeg.end());
}

std::string refererImage(const std::optional<std::string>& urlPage) {
    if (!urlPage) return {};
    auto u = URL::analyser(*urlPage);
    if (!u) return {};
    std::string schema = u->schemaMinuscule();
    if (schema != "http" && schema != "https") return {};
    u->utilisateur.clear();
    u->fragment.reset();
    return u->texte();
}

std::string cleCacheImage(const std::string& source) {
    if (source.size() <= 2048) return source;
    return "sha256:" + plateforme::hexa(plateforme::sha256(source));
}

void instantaneZoneVue(plateforme::VueWeb& vue, const std::array<double, 4>& zone,
                       std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
    double echelle = vue.zoom() > 0 && std::isfinite(vue.zoom()) ? vue.zoom() : 1.0;
    vue.instantanePNG([zone, echelle, fini](std::optional<std::string> png) {
        if (!png) return fini(std::nullopt);
        auto image = plateforme::decoderImage(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png->data()), png->size()), 16384);
        if (!image) return fini(std::nullopt);
        double w = image->largeur(), h = image->hauteur();
        double x0 = std::clamp(zone[0] * echelle, 0.0, w), y0 = std::clamp(zone[1] * echelle, 0.0, h);
        double x1 = std::clamp((zone[0] + zone[2]) * echelle, 0.0, w);
        double y1 = std::clamp((zone[1] + zone[3]) * echelle, 0.0, h);
        if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return fini(std::nullopt);
        auto coupe = image->rogner(plateforme::Rectangle{x0, y0, x1 - x0, y1 - y0});
        if (!coupe || coupe->vide()) return fini(std::nullopt);
        int hauteur = std::max(1, static_cast<int>(std::lround(320.0 * coupe->hauteur() / coupe->largeur())));
        plateforme::Bitmap sortie;
        plateforme::redimensionner(*coupe, 320, std::min(hauteur, 4096), sortie);
        auto jpeg = plateforme::encoderJPEG(sortie, 70);
        if (jpeg.empty()) return fini(std::nullopt);
        fini(std::move(jpeg));
    });
}

// ---------------- The engine's page-screening operations ----------------

void MoteurNavigateur::analyserImagePage(const std::string& id, const std::string& source, bool faite,
                                         Reponse repondre) {
    if (!reglages_.nsfwDetectionEnabled || analyseIndisponible_) return;
    auto page = vue_->url();
    std::weak_ptr<MoteurNavigateur> faible = weak_from_this();
    const std::string cle = cleCacheImage(source);
    auto appliquer = [faible, page, cle, faite, repondre](std::optional<ada::VerdictADA> v, bool remplacee) {
        auto moi = faible.lock();
        if (!moi || !v || moi->vue_->url() != page) return;
        // A picture the page made is drawn from its own bytes, never from what the scheme gives in their place:
        // when that is what was judged (a still of a longer animation, the rendering of an SVG drawing), "ok"
        // would show what nobody judged, and the element stays hidden.
        const bool sansVerdict = faite && remplacee && *v == ada::VerdictADA::sur;
        if (repondre && !sansVerdict) repondre(reponseVerdict(*v));
        if (*v == ada::VerdictADA::bloque) moi->compterImageBloquee(cle, false);
    };
    // The page's own request for the picture is judged already, or being judged: no second fetch.
    if (auto it = jugements_.find(cle); it != jugements_.end()) {
        const auto& j = it->second;
        if (!j.fini) it->second.attente.push_back(std::move(appliquer));
        else plusTard([v = j.verdict, r = j.remplacee, appliquer](MoteurNavigateur&) { appliquer(v, r); });
        return;
    }
    plusTard([faible, source, cle, appliquer](MoteurNavigateur& m) {
        m.recupererImage(source, [faible, cle, appliquer](std::optional<std::vector<uint8_t>> octets) {
            auto moi = faible.lock();
            if (!moi || !octets) return;
            moi->deps_.analyserImage(std::move(*octets), cle, [faible, cle, appliquer](std::optional<ImageJugee> j) {
                const auto v = j ? std::optional(j->verdict) : std::nullopt;
                const bool remplacee = j && !j->remplacement.empty();
                if (auto moi = faible.lock()) moi->noterJugement(cle, v, remplacee);
                appliquer(v, remplacee);
            });
        });
    });
    (void)id;
}

void MoteurNavigateur::attendreJugement(const std::string& cle) {
    // Bounded: a tab of endless picture addresses forgets the verdicts it has, never the ones waited for.
    if (!jugements_.count(cle) && jugements_.size() >= 4096) {
        std::erase_if(jugements_, [](const auto& j) { return j.second.fini; });
        if (jugements_.size() >= 4096) return;
    }
    // An address asked for again may give other bytes: its elements wait for their verdict.
    auto& j = jugements_[cle];
    j.fini = false;
    j.verdict.reset();
    j.remplacee = false;
}

void MoteurNavigateur::noterJugement(const std::string& cle, std::optional<ada::VerdictADA> verdict, bool remplacee) {
    auto it = jugements_.find(cle);
    if (it == jugements_.end()) {
        if (!verdict) return;
        attendreJugement(cle);
        it = jugements_.find(cle);
        if (it == jugements_.end()) return;
    }
    auto attente = std::move(it->second.attente);
    it->second.attente.clear();
    // The latest verdict of the address stands. No verdict (the fetch or the judgement failed) is not kept: a
    // later request tries again.
    if (verdict) {
        it->second.fini = true;
        it->second.verdict = verdict;
        it->second.remplacee = remplacee;
    } else {
        jugements_.erase(it);
    }
    for (auto& f : attente) f(verdict, remplacee);
}

void MoteurNavigateur::imageDemandee(const plateforme::DemandeImage& demande,
                                     std::function<void(std::optional<plateforme::ReponseImage>)> repondre) {
    if (demande.nature == plateforme::NatureDemande::police) return policeDemandee(demande, std::move(repondre));
    std::weak_ptr<MoteurNavigateur> faible = weak_from_this();
    const std::string& source = demande.url;
    const std::string cle = cleCacheImage(source);
    const uint64_t generation = page_;
    const bool juger = reglages_.nsfwDetectionEnabled;
    // A frame shows the picture as its whole document: only a raster picture may be one (anything else would be
    // a page), and so its rendition is one too.
    const bool cadre = demande.nature == plateforme::NatureDemande::cadre;
    if (juger) {
        if (analyseIndisponible_) return repondre(std::nullopt);
        // Marked as being judged, so that its element's message waits for this verdict.
        attendreJugement(cle);
    }
    auto recue = [faible, cle, generation, juger, cadre, repondre](std::optional<plateforme::ReponseImage> r) {
        auto moi = faible.lock();
        if (!moi || !r) {
            if (moi && juger) moi->noterJugement(cle, std::nullopt);
            return repondre(std::nullopt);
        }
        if (!juger) return repondre(std::move(r));
        auto image = std::make_shared<plateforme::ReponseImage>(std::move(*r));
        moi->deps_.analyserImage(image->octets, cle,
                                 [faible, cle, generation, cadre, image, repondre](std::optional<ImageJugee> j) {
                                     auto moi = faible.lock();
                                     const auto v = j ? std::optional(j->verdict) : std::nullopt;
                                     if (moi && v && *v == ada::VerdictADA::bloque && generation == moi->page_)
                                         moi->compterImageBloquee(cle, true);
                                     if (moi) moi->noterJugement(cle, v, j && !j->remplacement.empty());
                                     if (!v) return repondre(std::nullopt);
                                     if (*v == ada::VerdictADA::sur) {
                                         if (cadre && !plateforme::decoderImage(image->octets, 1)) return repondre(std::nullopt);
                                         // What was judged, when it is not the picture's own bytes: the still of
                                         // an animation whose frames were not all judged, the judged rendering of
                                         // an SVG drawing.
                                         if (!j->remplacement.empty()) {
                                             image->octets = std::move(j->remplacement);
                                             image->typeMime = std::move(j->typeRemplacement);
                                         }
                                         return repondre(std::move(*image));
                                     }
                                     const std::string flou = cadre ? renduFlouMatriciel(image->octets) : renduFlou(image->octets);
                                     plateforme::ReponseImage rendu = *image;
                                     rendu.octets.assign(flou.begin(), flou.end());
                                     rendu.typeMime = cadre ? "image/jpeg" : "image/svg+xml";
                                     repondre(std::move(rendu));
                                 });
    };
    recevoir(demande, std::move(recue));
}

void MoteurNavigateur::recevoir(const plateforme::DemandeImage& demande,
                                std::function<void(std::optional<plateforme::ReponseImage>)> fini) {
    // Read as the engine reads it; one it could not read has nothing to give.
    if (plateforme::adresseData(demande.url)) {
        auto donnees = plateforme::lireDataURL(demande.url);
        if (!donnees) return fini(std::nullopt);
        plateforme::ReponseImage r;
        r.octets = std::move(donnees->octets);
        if (donnees->essence.rfind("image/", 0) == 0) r.typeMime = donnees->essence;
        return fini(std::move(r));
    }
    if (!deps_.recevoirImage) return fini(std::nullopt);
    plateforme::DemandeImage d = demande;
    if (d.referent.empty()) d.referent = refererImage(vue_->url());
    deps_.recevoirImage(d, std::move(fini));
}

void MoteurNavigateur::policeDemandee(const plateforme::DemandeImage& demande,
                                      std::function<void(std::optional<plateforme::ReponseImage>)> repondre) {
    // A font whose glyphs are pictures (colour or plain bitmaps, SVG) would draw them unjudged: it is refused,
    // and the page falls back on other fonts. Outline fonts are given as they came.
    recevoir(demande, [repondre](std::optional<plateforme::ReponseImage> r) {
        if (!r || !policeSansImages(r->octets)) return repondre(std::nullopt);
        r->typeMime.clear();
        repondre(std::move(r));
    });
}

void MoteurNavigateur::recupererImage(const std::string& source,
                                      std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
    if (plateforme::adresseData(source)) {
        fini(octetsDataURL(source));
        return;
    }
    auto u = URL::analyser(source);
    std::string schema = u ? u->schemaMinuscule() : "";
    if (!u || (schema != "http" && schema != "https") || !deps_.telechargerImage) {
        fini(std::nullopt);
        return;
    }
    deps_.telechargerImage(u->texte(), refererImage(vue_->url()), std::move(fini));
}

void MoteurNavigateur::compterImageBloquee(const std::string& cle, bool reseau) {
    if (reseau ? !bloqueesReseau_.insert(cle).second : bloqueesReseau_.erase(cle) > 0) return;
    compterImageBloquee();
}

void MoteurNavigateur::compterImageBloquee() {
    ++imagesMasquees_;
    ++positifsPage_;
    if (deps_.signalerBlocage) deps_.signalerBlocage("navigateur");
    changer();
    if (positifsPage_ > 1) quitterPage();
}

void MoteurNavigateur::analyserVideoPage(const std::string& id, const std::optional<std::string>& dataURL,
                                         const std::optional<std::array<double, 4>>& zone, Reponse repondre) {
    if (!reglages_.nsfwDetectionEnabled || analyseIndisponible_ || videosEnCours_.count(id)) return;
    videosEnCours_.insert(id);
    auto page = vue_->url();
    std::weak_ptr<MoteurNavigateur> faible = weak_from_this();
    // Every way out frees the id.
    auto liberer = [faible, id] {
        if (auto moi = faible.lock()) moi->videosEnCours_.erase(id);
    };
    auto juger = [faible, id, page, repondre, liberer](std::optional<std::vector<uint8_t>> octets) {
        auto moi = faible.lock();
        if (!moi || !octets) return liberer();
        moi->deps_.analyserImage(std::move(*octets), std::nullopt,
                                 [faible, id, page, repondre, liberer](std::optional<ImageJugee> j) {
                                     auto moi = faible.lock();
                                     if (!moi || !j || moi->vue_->url() != page) return liberer();
                                     const ada::VerdictADA v = j->verdict;
                                     bool passer = false, fermer = false, quitter = false;
                                     if (v == ada::VerdictADA::bloque) {
                                         ++moi->imagesMasquees_;
                                         if (moi->deps_.signalerBlocage) moi->deps_.signalerBlocage("vidéo");
                                         double t = moi->deps_.maintenant();
                                         if (!moi->reglages_.adaPlus) {
                                             quitter = true;
                                         } else if (!moi->dernierPassage_ || t - *moi->dernierPassage_ > 1.5) {
                                             moi->dernierPassage_ = t;
                                             std::erase_if(moi->passages_, [t](double p) { return t - p >= 60; });
                                             moi->passages_.push_back(t);
                                             if (moi->passages_.size() < 4) passer = true;
                                             else {
                                                 moi->passages_.clear();
                                                 fermer = true;
                                             }
                                         }
                                     }
                                     if (repondre) repondre(reponseVerdict(v, passer));
                                     liberer();
                                     if (passer || v == ada::VerdictADA::bloque) moi->changer();
                                     if (quitter) moi->quitterPage();
                                     if (fermer) moi->fermerVideo();
                                 });
    };
    plusTard([dataURL, zone, juger, liberer](MoteurNavigateur& m) {
        if (dataURL && dataURL->find(',') != std::string::npos) return juger(octetsDataURL(*dataURL));
        if (zone && (*zone)[2] > 0 && (*zone)[3] > 0 && m.deps_.instantaneZone)
            return m.deps_.instantaneZone(*m.vue_, *zone, juger);
        liberer();
    });
}

namespace {
void retirerHistorique(DonneesNavigateur* donnees, const std::optional<std::string>& url) {
    if (!donnees || !url) return;
    std::erase_if(donnees->historique, [&](const auto& v) { return v.url == *url; });
    donnees->planifierSauvegarde();
}
}  // namespace

void MoteurNavigateur::quitterPage() {
    retirerHistorique(deps_.donnees, vue_->url());
    vue_->arreter();
    if (vue_->peutReculer()) vue_->reculer();
    else chargerAccueil();
    if (surBlocage)
        surBlocage("Page bloquée",
                   "Cette page contient des images inappropriées. Tu as été ramené à la page précédente.",
                   std::nullopt);
}

void MoteurNavigateur::fermerVideo() {
    retirerHistorique(deps_.donnees, vue_->url());
    vue_->arreter();
    vue_->evaluerScript("document.querySelectorAll('video').forEach(function(v){ try { v.pause(); } catch (e) {} })",
                        [](bool) {});
    chargerAccueil();
    if (surBlocage)
        surBlocage("Vidéo fermée",
                   "Cette vidéo enchaînait les passages inappropriés : Sentrelle l'a fermée et t'a ramené à l'accueil.",
                   std::nullopt);
}

}  // namespace sentrelle::navigateur
