// Verdict handling: veils, block counting and reports, scene skipping, the long-veil rule and closing the
// content after a chain of blocks.
#include <algorithm>

#include "ada/Analyseur.hpp"
#include "socle/Journal.hpp"
#include "plateforme/base/Horloge.hpp"

namespace sentrelle::ada {

namespace {

constexpr double fenetreEpisodes = 60;
constexpr size_t episodesAvantFermeture = 3;
constexpr double intervalleSaut = 1.5;
constexpr double ageVoilePourEpisode = 1;
constexpr double voileLong = 20;
constexpr double dureeMessage = 5;
const std::string finder = "com.apple.finder";

// The two zones overlap with some area, or one holds the other (edges that only touch do not overlap).
bool serecouvrent(const Zone& a, const Zone& b) {
    const bool intersection = std::max(a.x, b.x) < std::min(a.x + a.largeur, b.x + b.largeur) &&
                              std::max(a.y, b.y) < std::min(a.y + a.hauteur, b.y + b.hauteur);
    auto contient = [](const Zone& p, const Zone& q) {
        return p.x <= q.x && p.y <= q.y && p.x + p.largeur >= q.x + q.largeur && p.y + p.hauteur >= q.y + q.hauteur;
    };
    return intersection || contient(a, b) || contient(b, a);
}

Zone reunion(const Zone& a, const Zone& b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.largeur, b.x + b.largeur), y1 = std::max(a.y + a.hauteur, b.y + b.hauteur);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool commencePar(const std::string& texte, const std::string& prefixe) { return texte.rfind(prefixe, 0) == 0; }

bool estMedia(const std::optional<std::string>& identifiant) {
    if (!identifiant) return false;
    for (const auto& p : Analyseur::applisMedia())
        if (commencePar(*identifiant, p)) return true;
    return false;
}

}  // namespace

const std::vector<std::string>& Analyseur::applisMedia() {
    static const std::vector<std::string> liste = {
        "com.apple.Safari",       "com.google.Chrome",          "org.mozilla.firefox", "com.microsoft.edgemac",
        "com.brave.Browser",      "company.thebrowser.Browser", "com.operasoftware.Opera", "com.vivaldi.Vivaldi",
        "org.videolan.vlc",       "com.colliderli.iina",        "com.apple.QuickTimePlayerX", "com.apple.TV"};
    return liste;
}

const std::set<std::string>& Analyseur::lecteursVideo() {
    static const std::set<std::string> liste = {"org.videolan.vlc", "com.colliderli.iina", "com.apple.QuickTimePlayerX",
                                                "com.apple.TV"};
    return liste;
}

void Analyseur::traiterVerdict(VerdictADA verdict, uint32_t ecran, bool complet, const Zone& zone) {
    auto& e = etat;
    // The closed-content message stays whole until its time is over.
    if (messageEnCours()) return;
    if (verdict == VerdictADA::sur) {
        if (!complet) {
            auto it = e.zoneVoile.find(ecran);
            if (it != e.zoneVoile.end() && !serecouvrent(zone, it->second)) return;
        }
        voile_->retirer(ecran);
        e.zoneVoile.erase(ecran);
        return;
    }
    if (!voile_->fenetres.contains(ecran)) {
        ++e.blocages;
        if (surBlocage) surBlocage(verdict == VerdictADA::bloque ? "image" : "image douteuse");
        if (compterEpisode()) {
            fermerContenu();
            return;
        }
    }
    Zone z = zone;
    if (auto it = e.zoneVoile.find(ecran); it != e.zoneVoile.end()) z = reunion(it->second, zone);
    e.zoneVoile[ecran] = z;
    voile_->afficher(ecran, e.filtre.adaPlus ? legendeScene : legendeMasque, z);
    if (e.filtre.adaPlus) {
        passerScene();
        if (messageEnCours()) return;
    }
    auto depuis = voile_->depuis.find(ecran);
    if (depuis == voile_->depuis.end() || !(plateforme::maintenant() - depuis->second > voileLong)) return;
    auto app = s_.bureau->applicationFrontale();
    if (!app || app->pid == s_.bureau->pidCourant()) return;
    if (app->identifiant == finder) return;
    s_.bureau->masquer(app->pid);
    voile_->retirer(ecran);
    e.zoneVoile.erase(ecran);
    e.empreintes.erase(ecran);
}

bool Analyseur::compterEpisode() {
    const double maintenant = plateforme::maintenant();
    std::erase_if(etat.episodes, [maintenant](double t) { return !(maintenant - t < fenetreEpisodes); });
    etat.episodes.push_back(maintenant);
    if (etat.episodes.size() > episodesAvantFermeture) {
        etat.episodes.clear();
        return true;
    }
    return false;
}

void Analyseur::passerScene() {
    auto& e = etat;
    const double maintenant = plateforme::maintenant();
    if (!(maintenant - e.dernierSaut > intervalleSaut)) return;
    auto app = s_.bureau->applicationFrontale();
    if (!app || !app->identifiant || !estMedia(app->identifiant)) return;
    if (!s_.bureau->accessibiliteAccordee()) {
        if (!e.accessibiliteDemandee) {
            e.accessibiliteDemandee = true;
            s_.bureau->demanderAccessibilite();
        }
        return;
    }
    e.dernierSaut = maintenant;
    const bool voileAncien = std::any_of(voile_->depuis.begin(), voile_->depuis.end(),
                                         [maintenant](const auto& d) { return maintenant - d.second > ageVoilePourEpisode; });
    if (voileAncien && compterEpisode()) {
        fermerContenu();
        return;
    }
    for (bool appui : {true, false, true, false})
        s_.bureau->posterTouche(app->pid, plateforme::Touches::flecheDroite, false, appui);
}

void Analyseur::fermerContenu() {
    auto& b = *s_.bureau;
    auto app = b.applicationFrontale();
    if (app && app->pid != b.pidCourant() && app->identifiant != finder) {
        const bool navigateur = estMedia(app->identifiant) && !lecteursVideo().contains(*app->identifiant);
        bool ongletFerme = false;
        if (b.accessibiliteAccordee()) {
            const uint16_t touche = navigateur ? plateforme::Touches::w : plateforme::Touches::espace;
            const bool bas = b.posterTouche(app->pid, touche, navigateur, true);
            const bool haut = b.posterTouche(app->pid, touche, navigateur, false);
            ongletFerme = navigateur && bas && haut;
        }
        if (!ongletFerme) b.masquer(app->pid);
    }
    agent::journal("ADA : blocages à la chaîne — contenu fermé");
    if (surBlocage) surBlocage("contenu fermé");
    // Every screen shows the message, also one that held a veil (a veil only moves, keeping its caption).
    voile_->retirerTout();
    for (const auto& ecran : s_.application->ecrans()) voile_->afficher(ecran.numero, legendeFerme, Zone{0, 0, 1, 1});
    etat.messageJusqua = plateforme::maintenant() + dureeMessage;
}

}  // namespace sentrelle::ada
