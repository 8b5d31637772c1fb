#include "navigateur/BloqueurPubs.hpp"

#include <algorithm>

#include "socle/Journal.hpp"

namespace sentrelle::navigateur {

BloqueurPubs::BloqueurPubs(plateforme::MagasinRegles& magasin, Reglage reglage,
                           std::function<void(const std::string&)> journal)
    : magasin_(magasin), reglage_(std::move(reglage)), journal_(std::move(journal)) {
    if (!journal_) journal_ = [](const std::string& t) { agent::journal(t); };
}

BloqueurPubs::Reglage BloqueurPubs::reglageDans(std::shared_ptr<plateforme::Preferences> preferences) {
    Reglage r;
    r.lire = [preferences]() -> std::optional<Json> {
        auto b = preferences->booleen(cleReglage);
        if (!b) return std::nullopt;
        return Json(*b);
    };
    r.ecrire = [preferences](bool actif) { preferences->definirBooleen(cleReglage, actif); };
    return r;
}

const std::vector<std::string>& BloqueurPubs::domaines() {
    static const std::vector<std::string> d = {
        "doubleclick.net",    "googlesyndication.com", "googleadservices.com", "google-analytics.com",
        "googletagmanager.com", "googletagservices.com", "adservice.google.com", "2mdn.net",
        "adnxs.com",          "adsrvr.org",            "amazon-adsystem.com",  "criteo.com",
        "criteo.net",         "taboola.com",           "outbrain.com",         "scorecardresearch.com",
        "quantserve.com",     "rubiconproject.com",    "pubmatic.com",         "openx.net",
        "casalemedia.com",    "advertising.com",       "smartadserver.com",    "teads.tv",
        "moatads.com",        "adform.net",            "bidswitch.net",        "mathtag.com",
        "serving-sys.com",    "yieldmo.com",           "3lift.com",            "sharethrough.com",
        "media.net",          "zedo.com",              "revcontent.com",       "mgid.com",
        "adroll.com",         "hotjar.com",            "adsafeprotected.com",  "doubleverify.com",
        "contextweb.com",     "indexww.com",           "lijit.com",            "sovrn.com",
        "spotxchange.com",    "adition.com",           "exoclick.com",         "popads.net",
        "propellerads.com",   "juicyads.com",          "trafficjunky.net",
    };
    return d;
}

const std::vector<std::string>& BloqueurPubs::selecteurs() {
    static const std::vector<std::string> s = {
        "ins.adsbygoogle",
        ".adsbygoogle",
        "[id^='google_ads_iframe']",
        "[id^='div-gpt-ad']",
        "iframe[src*='" + domaines().front() + "']",
        ".taboola",
        "[id^='taboola-']",
        ".OUTBRAIN",
    };
    return s;
}

std::string BloqueurPubs::echapperRegex(std::string_view texte) {
    static const std::string_view meta = "\\^$.|?*+()[]{}";
    std::string r;
    for (char c : texte) {
        if (meta.find(c) != std::string_view::npos) r += '\\';
        r += c;
    }
    return r;
}

Json BloqueurPubs::regleDomaine(const std::string& domaine) {
    Json declencheur = Json::object();
    declencheur["url-filter"] = "^https?://([^/]+\\.)?" + echapperRegex(domaine) + "[/:]";
    declencheur["load-type"] = Json::array({"third-party"});
    Json regle = Json::object();
    regle["trigger"] = declencheur;
    regle["action"] = Json{{"type", "block"}};
    return regle;
}

std::string BloqueurPubs::reglesJSON() {
    try {
        Json regles = Json::array();
        for (const auto& d : domaines()) regles.push_back(regleDomaine(d));
        std::string selecteur;
        for (const auto& s : selecteurs()) selecteur += (selecteur.empty() ? "" : ", ") + s;
        Json masque = Json::object();
        masque["trigger"] = Json{{"url-filter", ".*"}};
        masque["action"] = Json{{"type", "css-display-none"}, {"selector", selecteur}};
        regles.push_back(masque);
        return regles.dump();
    } catch (...) {
        return "[]";
    }
}

bool BloqueurPubs::estActif() const {
    std::optional<Json> v = reglage_.lire ? reglage_.lire() : etat_->reglageMemoire;
    if (!v) return true;
    return json::booleen(*v).value_or(true);
}

void BloqueurPubs::installer(const std::shared_ptr<plateforme::VueWeb>& vue) {
    if (!vue || !estActif()) return;
    if (etat_->liste) {
        vue->ajouterListeRegles(etat_->liste);
        return;
    }
    // At most one waiting install per view: toggling off and on during a compilation must not add it twice.
    bool dejaEnAttente = std::any_of(etat_->enAttente.begin(), etat_->enAttente.end(),
                                     [&](const std::weak_ptr<plateforme::VueWeb>& w) { return w.lock() == vue; });
    if (!dejaEnAttente) etat_->enAttente.push_back(vue);
    if (etat_->compilationEnCours) return;
    etat_->compilationEnCours = true;
    std::weak_ptr<Etat> faible = etat_;
    magasin_.compiler(identifiantListe, reglesJSON(),
                      [this, faible](std::shared_ptr<plateforme::ListeRegles> liste, const std::string& erreur) {
                          auto etat = faible.lock();
                          if (!etat) return;
                          if (!liste) journal_("bloqueur de pubs : " + erreur);
                          etat->liste = liste;
                          etat->compilationEnCours = false;
                          auto enAttente = std::move(etat->enAttente);
                          etat->enAttente.clear();
                          // The setting may have been turned off while the list compiled.
                          if (!liste || !estActif()) return;
                          for (auto& w : enAttente)
                              if (auto v = w.lock()) v->ajouterListeRegles(liste);
                      });
}

bool BloqueurPubs::basculer(const std::vector<std::shared_ptr<plateforme::VueWeb>>& vues) {
    bool nouveau = !estActif();
    if (reglage_.ecrire) reglage_.ecrire(nouveau);
    else etat_->reglageMemoire = Json(nouveau);
    for (const auto& v : vues) {
        if (!v) continue;
        if (etat_->liste) v->retirerListeRegles(etat_->liste);
        installer(v);
        v->recharger();
    }
    return estActif();
}

}  // namespace sentrelle::navigateur
