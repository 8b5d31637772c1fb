#include "navigateur/PagesInternes.hpp"

#include "socle/Application.hpp"
#include "navigateur/URL.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::navigateur {

namespace {

struct TuileFixe {
    const char* titre;
    const char* url;
    const char* emoji;
};

// Everyday French-language services.
const TuileFixe tuilesIntegrees[] = {
    {"Google", "https://www.google.fr", "🔎"},
    {"Wikipédia", "https://fr.wikipedia.org", "📚"},
    {"Gmail", "https://mail.google.com", "✉️"},
    {"Orange Mail", "https://messagerie.orange.fr", "📧"},
    {"Google Maps", "https://maps.google.fr", "🗺️"},
    {"Météo-France", "https://meteofrance.com", "🌤️"},
    {"Doctolib", "https://www.doctolib.fr", "🩺"},
    {"Ameli", "https://www.ameli.fr", "💳"},
    {"Impots.gouv", "https://www.impots.gouv.fr", "🏛️"},
    {"La Poste", "https://www.laposte.fr", "📮"},
    {"Amazon", "https://www.amazon.fr", "🛒"},
    {"Leboncoin", "https://www.leboncoin.fr", "🏷️"},
};

constexpr const char* serviceIcones = "https://www.google.com/s2/favicons?sz=64&domain=";
constexpr const char* hoteWebmail = "mail.google.com";
constexpr const char* logoWebmail = "https://ssl.gstatic.com/ui/v1/icons/mail/rfr/gmail.ico";

bool adresseWeb(const std::string& url) { return commencePar(url, "https://") || commencePar(url, "http://"); }

// The page's side of the bridge: every message goes out wrapped with the load's secret.
std::string scriptRelais(const std::string& jeton) {
    return "<script>const sntrJeton=\"" + echapperHTML(jeton) +
           "\";function sntrEnvoyer(c){window.webkit.messageHandlers.sntraccueil.postMessage({jeton:sntrJeton,corps:c});}"
           "</script>";
}

const char* styleAccueil =
    "body{margin:0;min-height:100vh;color:#fff;font-family:-apple-system,system-ui,sans-serif;"
    "background:radial-gradient(circle at 50% 20%,#1d3b7a,#0a1633 70%);display:flex;flex-direction:column;"
    "align-items:center;padding:48px 16px;box-sizing:border-box}"
    ".logo svg{width:190px;height:auto}"
    "form{position:relative;width:100%;max-width:680px;margin:28px 0 8px}"
    ".loupe{position:absolute;left:18px;top:50%;transform:translateY(-50%)}"
    "#q{width:100%;box-sizing:border-box;border:0;border-radius:30px;padding:16px 20px 16px 50px;font-size:17px;"
    "background:#fff;color:#111}"
    ".aide{opacity:.75;font-size:13px}"
    ".grille{display:grid;width:100%;max-width:760px;grid-template-columns:repeat(auto-fill,minmax(112px,1fr));"
    "gap:16px;margin-top:24px}"
    ".tuile{position:relative;display:flex;flex-direction:column;align-items:center;padding:14px 8px;"
    "border-radius:14px;background:rgba(255,255,255,.08);color:#fff;text-decoration:none}"
    ".pic{width:56px;height:56px;border-radius:14px;background:#fff;display:flex;align-items:center;"
    "justify-content:center;font-size:30px}"
    ".pic img{width:32px;height:32px}.pic img+i{display:none}"
    ".nom{margin-top:8px;font-size:13px;max-width:100%;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}"
    ".x{display:none;position:absolute;top:4px;right:8px;cursor:pointer}.tuile:hover .x{display:block}"
    "h2{font-size:16px;margin-top:36px}";

const char* styleHistorique =
    ":root{color-scheme:light dark}body{font-family:-apple-system,system-ui,sans-serif;margin:0}"
    "main{max-width:820px;margin:0 auto;padding:24px}"
    "header{display:flex;gap:12px;align-items:center}#f{flex:1;padding:6px 10px}"
    "#e{border:1px solid #d33;color:#d33;background:none;border-radius:6px;padding:6px 10px}"
    "h2{font-size:12px;text-transform:uppercase;font-variant:small-caps;opacity:.7;margin-top:24px}"
    ".l{display:flex;gap:10px;padding:5px 0;color:inherit;text-decoration:none}"
    ".h{font-size:12px;opacity:.6;width:40px;flex:none}"
    ".t{flex:1;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}"
    ".d{font-size:12px;opacity:.6}";

const char* joursSemaine[] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
const char* moisAnnee[] = {"janvier", "février", "mars", "avril", "mai", "juin",
                           "juillet", "août", "septembre", "octobre", "novembre", "décembre"};

// First letter of each word upper case (the names here begin with ASCII letters).
std::string majusculesMots(std::string t) {
    bool debut = true;
    for (char& c : t) {
        if (c == ' ') debut = true;
        else {
            if (debut && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            debut = false;
        }
    }
    return t;
}

}  // namespace

std::string tuileHTML(const std::string& titre, const std::string& url, const std::string& emoji, bool amovible) {
    if (!adresseWeb(url)) return "";
    auto u = URL::analyser(url);
    std::string hote = u ? u->hoteMinuscule() : "";
    std::string image = hote == hoteWebmail ? logoWebmail : serviceIcones + echapperHTML(encoderPourcent(hote));
    std::string r = "<a class=\"tuile\" href=\"" + echapperHTML(url) + "\">";
    if (amovible)
        r += "<b class=\"x\" title=\"Retirer des favoris\" data-url=\"" + echapperHTML(url) + "\">×</b>";
    r += "<span class=\"pic\"><img src=\"" + image + "\" alt=\"\" onerror=\"this.remove()\"><i>" + echapperHTML(emoji) +
         "</i></span><span class=\"nom\">" + echapperHTML(titre) + "</span></a>";
    return r;
}

std::string pageAccueilHTML(const Filtre& filtre, const std::vector<DonneesNavigateur::Favori>& favoris,
                            const std::string& jeton) {
    std::string tuiles;
    if (!filtre.browserHomeTiles.empty()) {
        for (size_t i = 0; i < filtre.browserHomeTiles.size() && i < 24; ++i)
            tuiles += tuileHTML(filtre.browserHomeTiles[i].title, filtre.browserHomeTiles[i].url, "🌐", false);
    } else {
        for (const auto& t : tuilesIntegrees) tuiles += tuileHTML(t.titre, t.url, t.emoji, false);
    }
    bool tuilesSeules = modeTuilesSeules(filtre);
    std::string blocFavoris;
    if (!tuilesSeules && !favoris.empty()) {
        blocFavoris = "<h2>Tes favoris</h2><div class=\"grille\">";
        for (size_t i = 0; i < favoris.size() && i < 24; ++i)
            blocFavoris += tuileHTML(favoris[i].titre, favoris[i].url, "⭐️", true);
        blocFavoris += "</div>";
    }
    std::string r = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Accueil</title>"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><style>";
    r += styleAccueil;
    r += "</style></head><body><div class=\"logo\">" + agent::logoBlancSVG() + "</div>";
    if (tuilesSeules)
        r += "<p class=\"aide\">Sites disponibles — navigation protégée par Sentrelle</p>";
    else
        r += "<form id=\"f\" autocomplete=\"off\"><span class=\"loupe\">🔍</span><input id=\"q\" type=\"text\" "
             "placeholder=\"Rechercher sur internet ou taper une adresse\" autofocus></form>"
             "<p class=\"aide\">Tape ta recherche puis appuie sur Entrée — navigation protégée par Sentrelle</p>";
    r += "<div class=\"grille\">" + tuiles + "</div>" + blocFavoris;
    r += scriptRelais(jeton);
    r += "<script>const f=document.getElementById('f');if(f)f.addEventListener('submit',e=>{e.preventDefault();"
         "const t=document.getElementById('q').value.trim();if(t)sntrEnvoyer(t);});"
         "document.querySelectorAll('.x').forEach(x=>x.addEventListener('click',e=>{e.preventDefault();"
         "e.stopPropagation();sntrEnvoyer({action:'oublierFavori',url:x.getAttribute('data-url')});}));</script>"
         "</body></html>";
    return r;
}

std::string jourFrancais(double date) {
    auto d = plateforme::dateLocale(date);
    int js = (d.jourSemaine >= 1 && d.jourSemaine <= 7) ? d.jourSemaine - 1 : 0;
    int m = (d.mois >= 1 && d.mois <= 12) ? d.mois - 1 : 0;
    return majusculesMots(std::string(joursSemaine[js]) + " " + std::to_string(d.jour) + " " + moisAnnee[m]);
}

std::string heureFrancaise(double date) {
    auto d = plateforme::dateLocale(date);
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", d.heure, d.minute);
    return b;
}

std::string pageHistoriqueHTML(const std::vector<DonneesNavigateur::Visite>& historique, const std::string& jeton) {
    std::string liste, jourPrecedent;
    size_t lignes = 0;
    for (size_t i = 0; i < historique.size() && i < 600; ++i) {
        const auto& v = historique[i];
        // A hand-edited file could hold any scheme: only web addresses become links on this page.
        if (!adresseWeb(v.url)) continue;
        std::string jour = jourFrancais(v.date);
        if (jour != jourPrecedent) {
            liste += "<h2>" + echapperHTML(jour) + "</h2>";
            jourPrecedent = jour;
        }
        std::string titre = v.titre.empty() ? hoteSansWww(v.url) : v.titre;
        liste += "<a class=\"l\" href=\"" + echapperHTML(v.url) + "\"><span class=\"h\">" + heureFrancaise(v.date) +
                 "</span><span class=\"t\">" + echapperHTML(titre) + "</span><span class=\"d\">" +
                 echapperHTML(hoteSansWww(v.url)) + "</span></a>";
        ++lignes;
    }
    if (lignes == 0) liste = "<p class=\"vide\">Aucune page visitée pour l'instant.</p>";
    std::string r = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Historique</title><style>";
    r += styleHistorique;
    r += "</style></head><body><main><header><h1>Historique</h1><input id=\"f\" placeholder=\"Rechercher dans "
         "l'historique\" autofocus><button id=\"e\">Effacer l'historique</button></header>";
    r += liste + "</main>" + scriptRelais(jeton);
    r += "<script>document.getElementById('f').addEventListener('input',e=>{const q=e.target.value.toLowerCase();"
         "document.querySelectorAll('.l').forEach(l=>{l.style.display=l.textContent.toLowerCase().includes(q)?'':'none';});});"
         "let arme=false;const b=document.getElementById('e');b.addEventListener('click',()=>{if(!arme){arme=true;"
         "b.textContent='Confirmer : tout effacer';return;}sntrEnvoyer({action:'effacerHistorique'});});</script>"
         "</body></html>";
    return r;
}

std::string RelaisAccueil::nouveauJeton() {
    static const char* hex = "0123456789abcdef";
    std::string octets = plateforme::octetsAleatoires(16), r;
    for (unsigned char c : octets) {
        r += hex[c >> 4];
        r += hex[c & 15];
    }
    jeton_ = r;
    return r;
}

std::optional<Json> RelaisAccueil::accepter(const std::string& corpsJSON) const {
    if (jeton_.empty()) return std::nullopt;
    auto j = analyserJSON(corpsJSON);
    if (!j || !j->is_object()) return std::nullopt;
    auto it = j->find("jeton");
    if (it == j->end() || !it->is_string()) return std::nullopt;
    const std::string& recu = it->get_ref<const std::string&>();
    if (recu.size() != jeton_.size()) return std::nullopt;
    unsigned difference = 0;
    for (size_t i = 0; i < recu.size(); ++i) difference |= static_cast<unsigned char>(recu[i] ^ jeton_[i]);
    if (difference != 0) return std::nullopt;
    auto corps = j->find("corps");
    if (corps == j->end()) return std::nullopt;
    if (corps->is_string()) {
        const std::string& t = corps->get_ref<const std::string&>();
        if (t.empty() || plateforme::couperUTF8(t, 2001) != plateforme::couperUTF8(t, 2000)) return std::nullopt;
    }
    return *corps;
}

void traiterMessageAccueil(const Json& corps, DonneesNavigateur& donnees, const ActionsPagesInternes& actions) {
    if (corps.is_string()) {
        if (actions.ouvrirTexte) actions.ouvrirTexte(corps.get<std::string>());
        return;
    }
    if (!corps.is_object()) return;
    auto action = json::texte(corps.value("action", Json()));
    if (!action) return;
    if (*action == "oublierFavori") {
        auto url = json::texte(corps.value("url", Json()));
        if (!url) return;
        std::erase_if(donnees.favoris, [&](const DonneesNavigateur::Favori& f) { return f.url == *url; });
        donnees.sauverFavoris();
        if (actions.rechargerAccueil) actions.rechargerAccueil();
    } else if (*action == "effacerHistorique") {
        donnees.historique.clear();
        donnees.sauverHistorique();
        if (actions.rechargerHistorique) actions.rechargerHistorique();
    }
}

}  // namespace sentrelle::navigateur
