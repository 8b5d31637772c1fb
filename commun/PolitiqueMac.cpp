#include "commun/PolitiqueMac.hpp"

#include <charconv>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle {

namespace {

// Lenient field reading: a missing, null or mistyped value leaves the default in place.
template <typename T, typename F>
void lireOuDefaut(const Json& objet, const char* cle, T& cible, F lecteur) {
    if (const Json* v = json::trouver(objet, cle))
        if (auto r = lecteur(*v)) cible = *r;
}

// A list is read whole: one element of the wrong type empties it.
std::vector<std::string> listeTextes(const Json& objet, const char* cle) {
    const Json* v = json::trouver(objet, cle);
    return v ? json::listeTextes(*v).value_or(std::vector<std::string>{}) : std::vector<std::string>{};
}

bool memesTextes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!plateforme::equivalentsCanoniques(a[i], b[i])) return false;
    return true;
}

}  // namespace

// ---- Filtre

PolitiqueMac::Filtre PolitiqueMac::Filtre::lire(const Json& o) {
    Filtre f;
    lireOuDefaut(o, "nsfwDetectionEnabled", f.nsfwDetectionEnabled, json::booleen);
    lireOuDefaut(o, "nsfwLevel", f.nsfwLevel, json::texte);
    lireOuDefaut(o, "nsfwExplicitThreshold", f.nsfwExplicitThreshold, json::flottant);
    lireOuDefaut(o, "keywordFilterEnabled", f.keywordFilterEnabled, json::booleen);
    f.customBlockedKeywords = listeTextes(o, "customBlockedKeywords");
    f.blockedUrlPatterns = listeTextes(o, "blockedUrlPatterns");
    lireOuDefaut(o, "blockIncognito", f.blockIncognito, json::booleen);
    lireOuDefaut(o, "shortsBlocked", f.shortsBlocked, json::booleen);
    lireOuDefaut(o, "adaPlus", f.adaPlus, json::booleen);
    if (const Json* v = json::trouver(o, "browserHomeTiles"); v && v->is_array()) {
        for (const auto& e : *v) {
            auto titre = e.is_object() ? json::trouver(e, "title") : nullptr;
            auto url = e.is_object() ? json::trouver(e, "url") : nullptr;
            if (!titre || !url || !titre->is_string() || !url->is_string()) {
                f.browserHomeTiles.clear();
                break;
            }
            f.browserHomeTiles.push_back({titre->get<std::string>(), url->get<std::string>()});
        }
    }
    lireOuDefaut(o, "navigateurTuilesSeules", f.navigateurTuilesSeules, json::booleen);
    f.navigateurDomainesAutorises = listeTextes(o, "navigateurDomainesAutorises");
    return f;
}

Json PolitiqueMac::Filtre::versJSON() const {
    Json o = Json::object();
    o["nsfwDetectionEnabled"] = nsfwDetectionEnabled;
    o["nsfwLevel"] = nsfwLevel;
    o["nsfwExplicitThreshold"] = nsfwExplicitThreshold;
    o["keywordFilterEnabled"] = keywordFilterEnabled;
    o["customBlockedKeywords"] = json::tableau(customBlockedKeywords);
    o["blockedUrlPatterns"] = json::tableau(blockedUrlPatterns);
    o["blockIncognito"] = blockIncognito;
    o["shortsBlocked"] = shortsBlocked;
    o["adaPlus"] = adaPlus;
    Json tuiles = Json::array();
    for (const auto& t : browserHomeTiles) {
        Json e = Json::object();
        e["title"] = t.title;
        e["url"] = t.url;
        tuiles.push_back(std::move(e));
    }
    o["browserHomeTiles"] = std::move(tuiles);
    o["navigateurTuilesSeules"] = navigateurTuilesSeules;
    o["navigateurDomainesAutorises"] = json::tableau(navigateurDomainesAutorises);
    return o;
}

bool PolitiqueMac::Filtre::operator==(const Filtre& a) const {
    using plateforme::equivalentsCanoniques;
    if (nsfwDetectionEnabled != a.nsfwDetectionEnabled || !equivalentsCanoniques(nsfwLevel, a.nsfwLevel) ||
        nsfwExplicitThreshold != a.nsfwExplicitThreshold || keywordFilterEnabled != a.keywordFilterEnabled ||
        !memesTextes(customBlockedKeywords, a.customBlockedKeywords) ||
        !memesTextes(blockedUrlPatterns, a.blockedUrlPatterns) || blockIncognito != a.blockIncognito ||
        shortsBlocked != a.shortsBlocked || adaPlus != a.adaPlus ||
        navigateurTuilesSeules != a.navigateurTuilesSeules ||
        !memesTextes(navigateurDomainesAutorises, a.navigateurDomainesAutorises) ||
        browserHomeTiles.size() != a.browserHomeTiles.size())
        return false;
    for (size_t i = 0; i < browserHomeTiles.size(); ++i)
        if (!equivalentsCanoniques(browserHomeTiles[i].title, a.browserHomeTiles[i].title) ||
            !equivalentsCanoniques(browserHomeTiles[i].url, a.browserHomeTiles[i].url))
            return false;
    return true;
}

// ---- Coucher

PolitiqueMac::TempsEcran::Coucher PolitiqueMac::TempsEcran::Coucher::lire(const Json& o) {
    Coucher c;
    lireOuDefaut(o, "enabled", c.enabled, json::booleen);
    lireOuDefaut(o, "startTime", c.startTime, json::texte);
    lireOuDefaut(o, "endTime", c.endTime, json::texte);
    return c;
}

Json PolitiqueMac::TempsEcran::Coucher::versJSON() const {
    Json o = Json::object();
    o["enabled"] = enabled;
    o["startTime"] = startTime;
    o["endTime"] = endTime;
    return o;
}

bool PolitiqueMac::TempsEcran::Coucher::operator==(const Coucher& a) const {
    return enabled == a.enabled && plateforme::equivalentsCanoniques(startTime, a.startTime) &&
           plateforme::equivalentsCanoniques(endTime, a.endTime);
}

// ---- TempsEcran

PolitiqueMac::TempsEcran PolitiqueMac::TempsEcran::lire(const Json& o) {
    TempsEcran t;
    lireOuDefaut(o, "enabled", t.enabled, json::booleen);
    lireOuDefaut(o, "dailyLimitMinutes", t.dailyLimitMinutes, json::entier);
    if (const Json* s = json::trouver(o, "schedule"); s && s->is_object()) {
        for (const auto& [cle, valeur] : s->items()) {
            if (!valeur.is_object()) {
                t.schedule.clear();
                break;
            }
            Jour j;
            if (const Json* l = json::trouver(valeur, "limitMinutes")) {
                auto n = json::entier(*l);
                if (!n) {
                    t.schedule.clear();
                    break;
                }
                j.limitMinutes = n;
            }
            t.schedule[cle] = j;
        }
    }
    if (const Json* b = json::trouver(o, "bedtime"); b && b->is_object()) t.bedtime = Coucher::lire(*b);
    return t;
}

Json PolitiqueMac::TempsEcran::versJSON() const {
    Json o = Json::object();
    o["enabled"] = enabled;
    o["dailyLimitMinutes"] = dailyLimitMinutes;
    Json s = Json::object();
    for (const auto& [cle, jour] : schedule) {
        Json j = Json::object();
        if (jour.limitMinutes) j["limitMinutes"] = *jour.limitMinutes;
        s[cle] = std::move(j);
    }
    o["schedule"] = std::move(s);
    o["bedtime"] = bedtime.versJSON();
    return o;
}

bool PolitiqueMac::TempsEcran::operator==(const TempsEcran& a) const {
    if (enabled != a.enabled || dailyLimitMinutes != a.dailyLimitMinutes || !(bedtime == a.bedtime)) return false;
    // The schedule compares as a map whose keys are compared by canonical equivalence.
    auto normaliser = [](const std::map<std::string, Jour>& m) {
        std::map<std::string, Jour> r;
        for (const auto& [k, v] : m) r[plateforme::normaliserNFC(k)] = v;
        return r;
    };
    return normaliser(schedule) == normaliser(a.schedule);
}

std::optional<int64_t> PolitiqueMac::TempsEcran::limiteDuJour(double date) const {
    if (!enabled) return std::nullopt;
    auto d = plateforme::dateLocale(date);
    auto it = schedule.find(cleJourSemaine(d.jourSemaine));
    if (it != schedule.end() && it->second.limitMinutes && *it->second.limitMinutes > 0) return it->second.limitMinutes;
    return dailyLimitMinutes;
}

bool PolitiqueMac::TempsEcran::enCouvreFeu(double date) const {
    if (!bedtime.enabled) return false;
    auto debut = minutesDepuisMinuit(bedtime.startTime);
    auto fin = minutesDepuisMinuit(bedtime.endTime);
    if (!debut || !fin || *debut == *fin) return false;
    auto d = plateforme::dateLocale(date);
    int64_t m = d.heure * 60 + d.minute;
    if (*debut < *fin) return *debut <= m && m < *fin;
    return m >= *debut || m < *fin;
}

// ---- PolitiqueMac

std::optional<PolitiqueMac> PolitiqueMac::lire(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    PolitiqueMac p;
    lireOuDefaut(v, "version", p.version, json::entier);
    if (const Json* f = json::trouver(v, "contentFilter"); f && f->is_object()) p.filtre = Filtre::lire(*f);
    if (const Json* t = json::trouver(v, "screenTime"); t && t->is_object()) p.tempsEcran = TempsEcran::lire(*t);
    return p;
}

Json PolitiqueMac::versJSON() const {
    Json o = Json::object();
    o["version"] = version;
    o["contentFilter"] = filtre.versJSON();
    o["screenTime"] = tempsEcran.versJSON();
    return o;
}

std::string PolitiqueMac::versTexte() const { return ecrireJSON(versJSON()); }

bool PolitiqueMac::operator==(const PolitiqueMac& a) const {
    return version == a.version && filtre == a.filtre && tempsEcran == a.tempsEcran;
}

// ---- Rules

std::optional<int64_t> minutesDepuisMinuit(std::string_view texte) {
    std::vector<int64_t> nombres;
    size_t debut = 0;
    while (debut <= texte.size()) {
        size_t fin = texte.find(':', debut);
        if (fin == std::string_view::npos) fin = texte.size();
        std::string_view morceau = texte.substr(debut, fin - debut);
        if (!morceau.empty()) {
            // The sign is parsed with the digits, so the most negative 64-bit value converts too.
            std::string_view nombre = morceau;
            if (nombre.front() == '+') nombre.remove_prefix(1);
            std::string_view chiffres = nombre;
            if (morceau.front() == '-') chiffres.remove_prefix(1);
            bool valide = !chiffres.empty();
            for (char c : chiffres) valide = valide && c >= '0' && c <= '9';
            int64_t n = 0;
            if (valide) {
                auto [p, ec] = std::from_chars(nombre.data(), nombre.data() + nombre.size(), n);
                valide = ec == std::errc() && p == nombre.data() + nombre.size();
            }
            if (valide) nombres.push_back(n);
        }
        debut = fin + 1;
    }
    if (nombres.size() != 2) return std::nullopt;
    if (nombres[0] < 0 || nombres[0] > 23 || nombres[1] < 0 || nombres[1] > 59) return std::nullopt;
    return nombres[0] * 60 + nombres[1];
}

const char* cleJourSemaine(int j) {
    static const char* cles[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
    if (j < 1 || j > 7) return "";
    return cles[j - 1];
}

}  // namespace sentrelle
