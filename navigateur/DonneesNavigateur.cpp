#include "navigateur/DonneesNavigateur.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "commun/Json.hpp"
#include "navigateur/URL.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::navigateur {

namespace {

constexpr const char* fichierFavoris = "favoris.json";
constexpr const char* fichierHistorique = "historique.json";
constexpr const char* fichierZooms = "zoom.json";
constexpr const char* fichierOnglets = "onglets.json";

bool estWeb(const std::string& url) { return commencePar(url, "https://") || commencePar(url, "http://"); }

std::string remplacerTout(std::string t, const std::string& motif) {
    for (size_t p; (p = t.find(motif)) != std::string::npos;) t.erase(p, motif.size());
    return t;
}

std::string sansWww(const std::string& h) { return commencePar(h, "www.") ? h.substr(4) : h; }

// Spaces and tabs only.
std::string rogner(const std::string& t) {
    size_t d = t.find_first_not_of(" \t");
    if (d == std::string::npos) return "";
    size_t f = t.find_last_not_of(" \t");
    return t.substr(d, f - d + 1);
}

std::vector<DonneesNavigateur::Favori> lireFavoris(const std::optional<std::string>& texte) {
    std::vector<DonneesNavigateur::Favori> r;
    auto j = texte ? analyserJSON(*texte) : std::nullopt;
    if (!j || !j->is_array()) return {};
    for (const auto& e : *j) {
        if (!e.is_object()) return {};
        auto t = json::champTexte(e, "titre");
        auto u = json::champTexte(e, "url");
        if (!t.valeur || !u.valeur) return {};
        r.push_back({*t.valeur, *u.valeur});
    }
    return r;
}

std::vector<DonneesNavigateur::Visite> lireHistorique(const std::optional<std::string>& texte) {
    std::vector<DonneesNavigateur::Visite> r;
    auto j = texte ? analyserJSON(*texte) : std::nullopt;
    if (!j || !j->is_array()) return {};
    for (const auto& e : *j) {
        if (!e.is_object()) return {};
        auto t = json::champTexte(e, "titre");
        auto u = json::champTexte(e, "url");
        auto d = json::champFlottant(e, "date");
        auto n = json::champEntier(e, "nombre");
        if (!t.valeur || !u.valeur || !d.valeur || !n.valeur) return {};
        r.push_back({*t.valeur, *u.valeur, *d.valeur, *n.valeur});
    }
    return r;
}

std::map<std::string, double> lireZooms(const std::optional<std::string>& texte) {
    std::map<std::string, double> r;
    auto j = texte ? analyserJSON(*texte) : std::nullopt;
    if (!j || !j->is_object()) return {};
    for (const auto& [cle, valeur] : j->items()) {
        auto f = json::flottant(valeur);
        if (!f) return {};
        r[cle] = *f;
    }
    return r;
}

std::optional<std::string> hoteDe(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    auto u = URL::analyser(*url);
    if (!u || !u->hote || u->hote->empty()) return std::nullopt;
    return u->hoteMinuscule();
}

}  // namespace

std::string hoteSansWww(const std::string& url) {
    auto u = URL::analyser(url);
    if (!u || !u->hote || u->hote->empty()) return url;
    return sansWww(*u->hote);
}

DonneesNavigateur::DonneesNavigateur(std::string dossier, std::shared_ptr<plateforme::FileSerie> file,
                                     std::function<double()> maintenant)
    : dossier_(std::move(dossier)), file_(std::move(file)), maintenant_(std::move(maintenant)) {
    if (!maintenant_) maintenant_ = [] { return plateforme::maintenant(); };
    try {
        plateforme::creerDossiers(dossier_, 0700);
    } catch (...) {
    }
    favoris = lireFavoris(lire(fichierFavoris));
    historique = lireHistorique(lire(fichierHistorique));
    zooms = lireZooms(lire(fichierZooms));
}

std::shared_ptr<DonneesNavigateur> DonneesNavigateur::creer(std::string dossier,
                                                           std::shared_ptr<plateforme::FileSerie> file,
                                                           std::function<double()> maintenant) {
    return std::shared_ptr<DonneesNavigateur>(new DonneesNavigateur(std::move(dossier), std::move(file), std::move(maintenant)));
}

DonneesNavigateur& DonneesNavigateur::partage() {
    static std::shared_ptr<DonneesNavigateur> instance = creer(dossierParDefaut(), plateforme::filePrincipale());
    return *instance;
}

std::string DonneesNavigateur::dossierParDefaut() {
    std::string maison;
    if (const char* h = std::getenv("HOME"); h && *h) maison = h;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) maison = pw->pw_dir;
    return maison + "/Library/Application Support/Sentrelle Navigateur";
}

void DonneesNavigateur::ecrire(const std::string& nomFichier, const std::string& texte) {
    try {
        plateforme::ecrireFichierAtomique(dossier_ + "/" + nomFichier, texte, 0600);
    } catch (...) {
        // The browser's own files fail silently: the data stays in memory.
    }
}

std::optional<std::string> DonneesNavigateur::lire(const std::string& nomFichier) const {
    try {
        return plateforme::lireFichier(dossier_ + "/" + nomFichier);
    } catch (...) {
        return std::nullopt;
    }
}

void DonneesNavigateur::sauverFavoris() {
    Json j = Json::array();
    for (const auto& f : favoris) j.push_back(Json{{"titre", f.titre}, {"url", f.url}});
    ecrire(fichierFavoris, ecrireJSON(j));
}

void DonneesNavigateur::sauverHistorique() {
    Json j = Json::array();
    for (const auto& v : historique)
        j.push_back(Json{{"titre", v.titre}, {"url", v.url}, {"date", v.date}, {"nombre", v.nombre}});
    ecrire(fichierHistorique, ecrireJSON(j));
}

void DonneesNavigateur::sauverZooms() {
    Json j = Json::object();
    for (const auto& [h, f] : zooms) j[h] = f;
    ecrire(fichierZooms, ecrireJSON(j));
}

void DonneesNavigateur::sauverTexte(const std::vector<std::string>& textes, const std::string& nomFichier) {
    ecrire(nomFichier, ecrireJSON(json::tableau(textes)));
}

bool DonneesNavigateur::basculerFavori(const std::string& titre, const std::string& url) {
    if (!estWeb(url)) return false;
    auto it = std::find_if(favoris.begin(), favoris.end(), [&](const Favori& f) { return f.url == url; });
    if (it != favoris.end()) {
        favoris.erase(it);
        sauverFavoris();
        return false;
    }
    favoris.push_back({titre.empty() ? hoteSansWww(url) : plateforme::couperUTF8(plateforme::reparerUTF8(titre), 120), url});
    sauverFavoris();
    return true;
}

void DonneesNavigateur::noterVisite(const std::string& titre, const std::string& url) {
    if (!estWeb(url)) return;
    std::string coupe = plateforme::couperUTF8(plateforme::reparerUTF8(titre), 200);
    auto it = std::find_if(historique.begin(), historique.end(), [&](const Visite& v) { return v.url == url; });
    if (it != historique.end()) {
        Visite v = *it;
        historique.erase(it);
        v.date = maintenant_();
        v.nombre += 1;
        if (!titre.empty()) v.titre = coupe;
        historique.insert(historique.begin(), std::move(v));
    } else {
        historique.insert(historique.begin(), Visite{coupe, url, maintenant_(), 1});
        if (historique.size() > maxHistorique) historique.resize(maxHistorique);
    }
    planifierSauvegarde();
}

void DonneesNavigateur::majTitre(const std::string& titre, const std::string& url) {
    if (titre.empty()) return;
    auto it = std::find_if(historique.begin(), historique.end(), [&](const Visite& v) { return v.url == url; });
    if (it == historique.end() || it->titre == titre) return;
    std::string coupe = plateforme::couperUTF8(plateforme::reparerUTF8(titre), 200);
    if (it->titre == coupe) return;
    it->titre = coupe;
    planifierSauvegarde();
}

void DonneesNavigateur::planifierSauvegarde() {
    uint64_t generation = ++generationSauvegarde_;
    std::weak_ptr<DonneesNavigateur> faible = weak_from_this();
    file_->apres(delaiSauvegarde, [faible, generation] {
        auto moi = faible.lock();
        if (!moi || moi->generationSauvegarde_ != generation) return;
        moi->sauverHistorique();
    });
}

std::vector<DonneesNavigateur::Suggestion> DonneesNavigateur::suggestions(const std::string& saisie, size_t limite) const {
    std::string requete = plateforme::minusculesUnicode(rogner(saisie));
    if (requete.empty()) return {};
    auto cle = [](const std::string& url) {
        std::string k = plateforme::minusculesUnicode(url);
        k = remplacerTout(k, "https://");
        k = remplacerTout(k, "http://");
        return remplacerTout(k, "www.");
    };
    auto correspond = [&](const std::string& url, const std::string& titre) {
        return cle(url).find(requete) != std::string::npos ||
               plateforme::minusculesUnicode(titre).find(requete) != std::string::npos;
    };
    std::vector<Suggestion> r;
    std::vector<std::string> offertes;
    auto offerte = [&](const std::string& url) { return std::find(offertes.begin(), offertes.end(), url) != offertes.end(); };
    for (const auto& f : favoris) {
        if (!correspond(f.url, f.titre) || offerte(f.url)) continue;
        offertes.push_back(f.url);
        r.push_back({f.titre, f.url, true});
    }
    struct Candidate {
        const Visite* v;
        bool prefixe;
    };
    std::vector<Candidate> visites;
    for (const auto& v : historique) {
        if (!correspond(v.url, v.titre)) continue;
        auto u = URL::analyser(v.url);
        std::string hote = (u && u->hote && !u->hote->empty()) ? sansWww(u->hoteMinuscule()) : plateforme::minusculesUnicode(v.url);
        visites.push_back({&v, commencePar(hote, requete)});
    }
    std::stable_sort(visites.begin(), visites.end(), [](const Candidate& a, const Candidate& b) {
        if (a.prefixe != b.prefixe) return a.prefixe;
        if (a.v->nombre != b.v->nombre) return a.v->nombre > b.v->nombre;
        return a.v->date > b.v->date;
    });
    for (const auto& c : visites) {
        if (r.size() >= limite) break;
        if (offerte(c.v->url)) continue;
        offertes.push_back(c.v->url);
        r.push_back({c.v->titre.empty() ? hoteSansWww(c.v->url) : c.v->titre, c.v->url, false});
    }
    if (r.size() > limite) r.resize(limite);
    return r;
}

void DonneesNavigateur::sauverOnglets(const std::vector<std::string>& urls) {
    std::vector<std::string> web;
    for (const auto& u : urls)
        if (estWeb(u)) web.push_back(u);
    if (web.size() > maxOnglets) web.erase(web.begin(), web.end() - static_cast<std::ptrdiff_t>(maxOnglets));
    sauverTexte(web, fichierOnglets);
}

std::vector<std::string> DonneesNavigateur::ongletsSauves() const {
    auto texte = lire(fichierOnglets);
    auto j = texte ? analyserJSON(*texte) : std::nullopt;
    if (!j) return {};
    auto liste = json::listeTextes(*j);
    if (!liste) return {};
    std::vector<std::string> r;
    for (auto& u : *liste)
        if (estWeb(u)) r.push_back(std::move(u));
    return r;
}

void DonneesNavigateur::noterOngletFerme(const std::string& url) {
    if (!estWeb(url)) return;
    fermes.push_back(url);
    if (fermes.size() > maxFermes) fermes.erase(fermes.begin());
}

double DonneesNavigateur::zoom(const std::optional<std::string>& url) const {
    auto h = hoteDe(url);
    if (!h) return 1.0;
    auto it = zooms.find(*h);
    if (it == zooms.end() || !std::isfinite(it->second)) return 1.0;
    return std::clamp(it->second, 0.5, 3.0);
}

void DonneesNavigateur::definirZoom(const std::optional<std::string>& url, double facteur) {
    auto h = hoteDe(url);
    if (!h) return;
    if (std::fabs(facteur - 1.0) < 0.01) zooms.erase(*h);
    else zooms[*h] = facteur;
    sauverZooms();
}

}  // namespace sentrelle::navigateur
