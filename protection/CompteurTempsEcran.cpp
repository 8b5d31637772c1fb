#include "protection/CompteurTempsEcran.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Config.hpp"
#include "protection/Globaux.hpp"

namespace sentrelle {

namespace {
// The state is a few hundred bytes; anything much larger is not ours.
constexpr size_t tailleMaxEtat = 1u << 20;

std::string cheminEtat() { return plateforme::cheminSysteme(chemins::tempsEcran); }
}  // namespace

std::string cleJour(double date) {
    auto d = plateforme::dateLocale(date);
    char b[48];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.annee, d.mois, d.jour);
    return b;
}

std::optional<CompteurTempsEcran::Etat> CompteurTempsEcran::Etat::lire(std::string_view texte) {
    auto racine = analyserJSON(texte);
    if (!racine || !racine->is_object()) return std::nullopt;
    Etat e;

    auto jour = json::champTexte(*racine, "jour");
    if (jour.lecture != json::Lecture::ok) return std::nullopt;
    e.jour = *jour.valeur;

    auto minutes = json::champEntier(*racine, "minutes");
    if (minutes.lecture != json::Lecture::ok) return std::nullopt;
    e.minutes = *minutes.valeur;

    auto deblocage = json::champFlottant(*racine, "deblocageJusqua");
    if (deblocage.lecture == json::Lecture::mauvaisType) return std::nullopt;
    e.deblocageJusqua = deblocage.valeur;

    const Json* essais = json::trouver(*racine, "essaisPin");
    if (!essais || !essais->is_array()) return std::nullopt;
    for (const auto& v : *essais) {
        auto t = json::flottant(v);
        if (!t) return std::nullopt;
        e.essaisPin.push_back(*t);
    }

    auto pause = json::champFlottant(*racine, "pauseADAJusqua");
    if (pause.lecture == json::Lecture::mauvaisType) return std::nullopt;
    e.pauseADAJusqua = pause.valeur;
    return e;
}

Json CompteurTempsEcran::Etat::versJSON() const {
    Json j = Json::object();
    j["jour"] = jour;
    j["minutes"] = minutes;
    if (deblocageJusqua) j["deblocageJusqua"] = *deblocageJusqua;
    j["essaisPin"] = essaisPin;
    if (pauseADAJusqua) j["pauseADAJusqua"] = *pauseADAJusqua;
    return j;
}

CompteurTempsEcran::CompteurTempsEcran() {
    std::optional<Etat> lu;
    if (auto texte = plateforme::lireFichier(cheminEtat(), tailleMaxEtat)) lu = Etat::lire(*texte);
    if (lu) {
        etat = std::move(*lu);
    } else {
        etat = Etat{};
        etat.jour = cleJour(plateforme::maintenant());
    }
    verifierJour();
}

void CompteurTempsEcran::enregistrer() {
    try {
        ecrireFichier(ecrireJSON(etat.versJSON()), cheminEtat(), 0600);
    } catch (...) {
        // The counter goes on in memory; the next save tries again.
    }
}

void CompteurTempsEcran::verifierJour() {
    std::string aujourdhui = cleJour(plateforme::maintenant());
    if (etat.jour == aujourdhui) return;
    etat.jour = aujourdhui;
    etat.minutes = 0;
    enregistrer();
}

void CompteurTempsEcran::ajouterMinute(bool actif) {
    verifierJour();
    if (!actif) return;
    // A stored count at the top of the range stays there rather than wrapping to a negative one.
    if (etat.minutes < std::numeric_limits<int64_t>::max()) etat.minutes += 1;
    enregistrer();
}

std::optional<std::string> CompteurTempsEcran::raisonVerrou(const PolitiqueMac::TempsEcran& reglages) {
    verifierJour();
    double maintenant = plateforme::maintenant();
    if (etat.deblocageJusqua && *etat.deblocageJusqua > maintenant) return std::nullopt;
    if (reglages.enCouvreFeu(maintenant)) return std::string("coucher");
    auto limite = reglages.limiteDuJour(maintenant);
    if (limite && etat.minutes >= *limite) return std::string("limite");
    return std::nullopt;
}

std::optional<std::string> CompteurTempsEcran::enregistrerEssaiPin(bool pinCorrect) {
    double maintenant = plateforme::maintenant();
    std::erase_if(etat.essaisPin, [&](double t) { return maintenant - t >= fenetreEssais; });
    if (etat.essaisPin.size() >= essaisMax) return std::string("Trop d'essais. Réessayez dans quelques minutes.");
    if (pinCorrect) {
        etat.essaisPin.clear();
        return std::nullopt;
    }
    etat.essaisPin.push_back(maintenant);
    enregistrer();
    return std::string("Code incorrect.");
}

CompteurTempsEcran::Reponse CompteurTempsEcran::suspendreADA(bool pinCorrect, int64_t minutes) {
    if (auto refus = enregistrerEssaiPin(pinCorrect)) return {false, *refus};
    int64_t m = std::clamp(minutes, pauseMin, pauseMax);
    etat.pauseADAJusqua = plateforme::maintenant() + static_cast<double>(m) * 60;
    enregistrer();
    return {true, "Analyse d'écran suspendue " + std::to_string(m) + " min."};
}

CompteurTempsEcran::Reponse CompteurTempsEcran::debloquer(bool pinCorrect, int64_t minutes) {
    if (auto refus = enregistrerEssaiPin(pinCorrect)) return {false, *refus};
    int64_t m = std::clamp(minutes, deblocageMin, deblocageMax);
    etat.deblocageJusqua = plateforme::maintenant() + static_cast<double>(m) * 60;
    enregistrer();
    return {true, "Débloqué pour " + std::to_string(m) + " min."};
}

}  // namespace sentrelle
