#include "navigateur/MoteurNavigateur.hpp"

#include <algorithm>

#include "ada/MoteurADA.hpp"
#include "ada/MotsInterdits.hpp"
#include "commun/Json.hpp"
#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/RelaisPage.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/FichiersUtilisateur.hpp"
#include "plateforme/base/FichiersExclusifs.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/reseau/RecuperateurImages.hpp"
#include "plateforme/reseau/Resolution.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::navigateur {

using plateforme::ActionNavigation;
using plateforme::CadreWeb;
using plateforme::DecisionWeb;
using plateforme::EchecChargement;
using plateforme::ProprieteVue;
using plateforme::ReponseNavigation;

namespace {

constexpr double delaiChargement = 60;
constexpr size_t maxTuiles = 24;

std::string rognerEspacesTabulations(const std::string& t) {
    size_t d = t.find_first_not_of(" \t");
    if (d == std::string::npos) return "";
    return t.substr(d, t.find_last_not_of(" \t") - d + 1);
}

bool estWeb(const std::string& schemaMinuscule) { return schemaMinuscule == "http" || schemaMinuscule == "https"; }

bool contient(const std::string& t, std::string_view motif) { return t.find(motif) != std::string::npos; }

// Query values as a search engine reads them: "+" is a space, then %XX decoded.
std::string valeurDecodee(const std::string& v, bool plusEnEspace) {
    std::string t = v;
    if (plusEnEspace) std::replace(t.begin(), t.end(), '+', ' ');
    return decoderPourcent(t);
}

std::string pageAccueilRemplacante() {
    return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Accueil</title></head><body>"
           "<form id=\"f\" autocomplete=\"off\"><input id=\"q\" type=\"text\" "
           "placeholder=\"Rechercher sur internet ou taper une adresse\" autofocus></form>"
           "<script>document.getElementById('f').addEventListener('submit',function(e){e.preventDefault();"
           "var t=document.getElementById('q').value.trim();"
           "if(t)window.webkit.messageHandlers.sntraccueil.postMessage(t);});</script></body></html>";
}

// A secure cookie of the whole site `domaine` and its subdomains, kept a year from `maintenant`.
plateforme::CookieWeb cookieDuSite(const char* domaine, const char* nom, const char* valeur, double maintenant) {
    plateforme::CookieWeb c;
    c.domaine = std::string(".") + domaine;
    c.chemin = "/";
    c.nom = nom;
    c.valeur = valeur;
    c.securise = true;
    c.expiration = maintenant + 31536000;
    return c;
}

}  // namespace

std::optional<std::string> normaliserDomaine(const std::string& texte) {
    std::string t = plateforme::rognerBlancs(texte);
    if (t.empty()) return std::nullopt;
    if (!contient(t, "://")) t = "https://" + t;
    auto u = URL::analyser(t);
    if (!u || !estWeb(u->schemaMinuscule()) || !u->hote || u->hote->empty()) return std::nullopt;
    std::string h = u->hoteCanonique();
    if (commencePar(h, "www.")) h = h.substr(4);
    if (!contient(h, ".")) return std::nullopt;
    return h;
}

std::set<std::string> domainesTuiles(const Filtre& filtre) {
    std::set<std::string> r;
    for (size_t i = 0; i < filtre.browserHomeTiles.size() && i < maxTuiles; ++i)
        if (auto d = normaliserDomaine(filtre.browserHomeTiles[i].url)) r.insert(*d);
    return r;
}

bool modeTuilesSeules(const Filtre& filtre) { return filtre.navigateurTuilesSeules && !domainesTuiles(filtre).empty(); }

bool adresseAutorisee(const std::string& url, const Filtre& filtre) {
    if (!filtre.navigateurTuilesSeules) return true;
    std::set<std::string> autorises = domainesTuiles(filtre);
    if (autorises.empty()) return true;
    std::string minuscule = plateforme::minusculesASCII(url);
    if (!commencePar(minuscule, "http://") && !commencePar(minuscule, "https://")) return true;
    auto u = URL::analyser(url);
    if (!u || !u->hote || u->hote->empty()) return false;
    std::string h = u->hoteCanonique();
    for (const auto& e : filtre.navigateurDomainesAutorises)
        if (auto d = normaliserDomaine(e)) autorises.insert(*d);
    for (const auto& d : autorises)
        if (h == d || finitPar(h, "." + d)) return true;
    return false;
}

std::optional<std::string> reecrireRechercheSure(const std::string& url) {
    auto u = URL::analyser(url);
    if (!u || !u->hote || u->hote->empty()) return std::nullopt;
    std::string h = u->hoteCanonique();
    auto elements = u->elements();
    auto domaineOuSous = [&](const std::string& d) { return h == d || finitPar(h, "." + d); };
    std::string nom, valeur;
    // The path as the server reads it ("/%73earch" is "/search").
    const std::string p = decoderPourcent(u->chemin);
    if ((domaineOuSous(sites::domaineGoogle) || commencePar(h, std::string(sites::etiquetteGoogle) + ".") ||
         contient(h, "." + std::string(sites::etiquetteGoogle) + ".")) &&
        commencePar(p, "/search")) {
        nom = "safe", valeur = "active";
    } else if (domaineOuSous(sites::domaineBing) &&
               (commencePar(p, "/search") || commencePar(p, "/images/search") || commencePar(p, "/videos/search"))) {
        nom = "adlt", valeur = "strict";
    } else if (domaineOuSous(sites::domaineDuckDuckGo) &&
               std::any_of(elements.begin(), elements.end(),
                           [](const ElementRequete& e) { return decoderPourcent(e.nom) == "q"; })) {
        nom = "kp", valeur = "1";
    } else {
        return std::nullopt;
    }
    // Unchanged only when the item is there and every item of that name holds the forced value: a contrary
    // value beside it ("safe=active&safe=off") must not survive.
    bool present = false, contraire = false;
    for (const auto& e : elements) {
        if (decoderPourcent(e.nom) != nom) continue;
        present = true;
        if (!e.valeur || decoderPourcent(*e.valeur) != valeur) contraire = true;
    }
    if (present && !contraire) return std::nullopt;
    std::vector<ElementRequete> gardes;
    for (auto& e : elements)
        if (decoderPourcent(e.nom) != nom) gardes.push_back(std::move(e));
    gardes.push_back({nom, valeur});
    u->definirElements(gardes);
    return u->texte();
}

bool cadrePrincipalPermis(const std::string& url) {
    auto u = URL::analyser(url);
    if (!u) return false;
    std::string schema = u->schemaMinuscule();
    if (estWeb(schema)) return true;
    return schema == "about" && !u->hote && plateforme::minusculesASCII(u->chemin) == "blank";
}

std::string hoteAffiche(const std::string& url) {
    auto u = URL::analyser(url);
    if (!u || !u->hote || u->hote->empty()) return url;
    return commencePar(*u->hote, "www.") ? u->hote->substr(4) : *u->hote;
}

std::string texteMotsCles(const URL& url) {
    std::vector<std::string> parties{url.hote.value_or(""), decoderPourcent(url.chemin)};
    for (const auto& e : url.elements())
        if (e.valeur) parties.push_back(valeurDecodee(*e.valeur, true));
    return plateforme::joindre(parties, " ");
}

std::string urlRecherche(const std::string& texte) {
    return std::string(sites::rechercheGoogle) + "?q=" + encoderPourcent(texte) + "&safe=active";
}

Chargement interpreterSaisie(const std::string& brut, const Filtre& filtre) {
    std::string t = rognerEspacesTabulations(brut);
    if (t.empty()) return {};
    bool adresse = contient(t, ".") && !contient(t, " ");
    if (modeTuilesSeules(filtre)) {
        std::string candidate = contient(t, "://") ? t : "https://" + t;
        if (adresse && adresseAutorisee(candidate, filtre) && URL::analyser(candidate) && cadrePrincipalPermis(candidate))
            return {candidate, false};
        return {std::nullopt, true};
    }
    std::string url = contient(t, "://") ? t : adresse ? "https://" + t : urlRecherche(t);
    if (!URL::analyser(url)) return {};
    // No tab shows a page that is neither a web nor an internal one (a javascript: address would run in the
    // page shown): the home page instead.
    if (!cadrePrincipalPermis(url)) return {std::nullopt, true};
    return {url, false};
}

std::optional<ImageJugee> jugementSeul(std::optional<ada::VerdictADA> verdict) {
    if (!verdict) return std::nullopt;
    ImageJugee j;
    j.verdict = *verdict;
    return j;
}

AnalyseImage analyseurImages(ada::MoteurADA& moteur, std::shared_ptr<plateforme::FileSerie> file,
                             std::function<uintptr_t()> page) {
    return [&moteur, file = std::move(file), page = std::move(page)](
               std::vector<uint8_t> octets, std::optional<std::string> cle,
               std::function<void(std::optional<ImageJugee>)> fini) {
        if (cle) return moteur.jugerImagePage(std::move(octets), page(), file, std::move(fini));
        moteur.analyser(std::move(octets), false, file,
                        [fini = std::move(fini)](std::optional<ada::VerdictADA> v) { fini(jugementSeul(v)); });
    };
}

// ---------------------------------------------------------------------------------------------------------

MoteurNavigateur::MoteurNavigateur(const Filtre& filtre, Dependances d) : reglages_(filtre), deps_(std::move(d)) {
    if (!deps_.motsInterdits)
        deps_.motsInterdits = [](const std::string& texte, const std::vector<std::string>& mots) {
            return ada::contientMotsInterdits(texte, ada::normaliserListe(mots));
        };
    if (!deps_.pageAccueil) deps_.pageAccueil = pageAccueilRemplacante;
    if (!deps_.resoudre)
        deps_.resoudre = [](const std::string& hote) {
            auto r = plateforme::adressesNumeriques(hote, plateforme::FamilleAdresse::ipv4);
            auto v6 = plateforme::adressesNumeriques(hote, plateforme::FamilleAdresse::ipv6);
            r.insert(r.end(), v6.begin(), v6.end());
            return r;
        };
    if (!deps_.fileResolution) {
        static std::shared_ptr<plateforme::FileSerie> commune = plateforme::creerFileSerie("navigateur.dns");
        deps_.fileResolution = commune;
    }
    if (!deps_.maintenant) deps_.maintenant = [] { return plateforme::maintenant(); };
    if (!deps_.analyserImage)
        deps_.analyserImage = analyseurImages(ada::MoteurADA::partage(), deps_.file,
                                              [this] { return plateforme::clePage(this, vue_->url()); });
    if (!deps_.instantaneZone) deps_.instantaneZone = instantaneZoneVue;
    if (deps_.dossierTemporaire.empty()) deps_.dossierTemporaire = plateforme::dossierTemporaireUtilisateur();
    if (deps_.dossierTelechargements.empty())
        deps_.dossierTelechargements = plateforme::dossierTelechargementsUtilisateur();
    const bool telechargerImageFourni = static_cast<bool>(deps_.telechargerImage);
    // The application's image fetch for this tab: the view's user agent, the tab's current page.
    auto requeteImage = [this](const std::string& url, const std::string& referent) {
        plateforme::RequeteImage q;
        q.url = url;
        q.referent = referent;
        q.agentUtilisateur = vue_->lireAgentUtilisateur();
        q.page = plateforme::clePage(this, vue_->url());
        return q;
    };
    if (!deps_.telechargerImage)
        deps_.telechargerImage = [this, requeteImage](const std::string& url, const std::string& referent,
                                                      std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            plateforme::recupererImageWeb(requeteImage(url, referent), deps_.file, std::move(fini));
        };
    if (!deps_.recevoirImage && telechargerImageFourni)
        deps_.recevoirImage = [this](const plateforme::DemandeImage& d,
                                     std::function<void(std::optional<plateforme::ReponseImage>)> fini) {
            deps_.telechargerImage(d.url, d.referent, [fini](std::optional<std::vector<uint8_t>> o) {
                if (!o) return fini(std::nullopt);
                plateforme::ReponseImage r;
                r.octets = std::move(*o);
                fini(std::move(r));
            });
        };
    if (!deps_.recevoirImage)
        deps_.recevoirImage = [this, requeteImage](const plateforme::DemandeImage& d,
                                                   std::function<void(std::optional<plateforme::ReponseImage>)> fini) {
            plateforme::RequeteImage q = requeteImage(d.url, d.referent);
            q.origine = d.origine;
            plateforme::recupererImageWebEntetes(std::move(q), deps_.file, [fini](std::optional<plateforme::ImageRecue> r) {
                if (!r) return fini(std::nullopt);
                plateforme::ReponseImage rep;
                rep.octets = std::move(r->corps);
                if (r->typeContenu.rfind("image/", 0) == 0) rep.typeMime = r->typeContenu;
                rep.accesOrigine = r->accesOrigine;
                rep.accesIdentifiants = r->accesIdentifiants;
                fini(std::move(rep));
            });
        };
}

std::shared_ptr<MoteurNavigateur> MoteurNavigateur::creer(const Filtre& filtre, Dependances d) {
    std::shared_ptr<MoteurNavigateur> m(new MoteurNavigateur(filtre, std::move(d)));
    m->initialiser();
    return m;
}

MoteurNavigateur::~MoteurNavigateur() {
    if (vue_) vue_->definirDelegue(nullptr);
    // Downloads still being received leave no temporary folder behind.
    for (const auto& [id, destination] : destinations_)
        plateforme::supprimerArborescence(destination.first.substr(0, destination.first.find_last_of('/')));
}

void MoteurNavigateur::initialiser() {
    vue_ = std::shared_ptr<plateforme::VueWeb>(deps_.contexte->creerVue());
    vue_->definirAgentUtilisateur(sites::agentUtilisateur);
    vue_->definirDelegue(this);
    vue_->ajouterGestionnaire("sntraccueil");
    if (deps_.bloqueur) deps_.bloqueur->installer(vue_);
    cookieModeRestreint();
    cookiesRechercheSure();
    vue_->filtrerImages(reglages_.nsfwDetectionEnabled);
    if (reglages_.nsfwDetectionEnabled) {
        vue_->ajouterGestionnaire("sntr", mondeEcranPage);
        if (!deps_.scriptPage.empty()) {
            vue_->ajouterFeuilleUtilisateur(feuilleEcranPage());
            // In every new global object as it is made; and at document start, which also reaches the frames
            // sandboxed without scripts, where the engine reports no new global object. It runs once in each.
            vue_->definirScriptMondePage(scriptSignauxPage());
            vue_->ajouterScriptUtilisateur(scriptSignauxPage());
            vue_->ajouterScriptUtilisateur(deps_.scriptPage, mondeEcranPage);
        }
        plusTard([](MoteurNavigateur& m) {
            if (!m.deps_.preparerAnalyse) {
                m.analyseIndisponible_ = true;
                m.changer();
                return;
            }
            std::weak_ptr<MoteurNavigateur> faible = m.weak_from_this();
            m.deps_.preparerAnalyse(m.reglages_.nsfwLevel, m.reglages_.nsfwExplicitThreshold, [faible](bool charges) {
                if (auto moi = faible.lock()) {
                    moi->analyseIndisponible_ = !charges;
                    moi->changer();
                }
            });
        });
    }
}

void MoteurNavigateur::plusTard(std::function<void(MoteurNavigateur&)> effet) {
    std::weak_ptr<MoteurNavigateur> faible = weak_from_this();
    deps_.file->async([faible, effet = std::move(effet)] {
        if (auto moi = faible.lock()) effet(*moi);
    });
}

void MoteurNavigateur::changer() {
    if (surChangement) surChangement();
}

void MoteurNavigateur::charger(const std::string& texte) {
    Chargement c = interpreterSaisie(texte, reglages_);
    if (c.accueil) chargerAccueil();
    else if (c.url) chargerAdresse(*c.url);
}

void MoteurNavigateur::chargerAdresse(const std::string& url) {
    auto u = URL::analyser(url);
    chargementDemande_ = u ? u->formeCanonique() : url;
    vue_->chargerURL(url, delaiChargement);
}

void MoteurNavigateur::chargerAccueil() {
    chargementDemande_.reset();
    vue_->chargerHTML(deps_.pageAccueil());
}

void MoteurNavigateur::cookiesRechercheSure() {
    // DuckDuckGo keeps its settings in cookies named as its address items: the light pages, which send their
    // searches by POST with no item in the address, are held to the strict mode by it.
    vue_->definirCookie(cookieDuSite(sites::domaineDuckDuckGo, "kp", "1", deps_.maintenant()));
}

void MoteurNavigateur::cookieModeRestreint() {
    vue_->definirCookie(cookieDuSite(sites::domaineYouTube, "PREF", "f2=8000000", deps_.maintenant()));
}

bool MoteurNavigateur::refuserCadrePrincipal(const std::string& url) {
    // Only web pages and this browser's own pages are shown: a data:, file: or blob: page would hold
    // sub-frames that no main-frame test ever sees.
    if (!cadrePrincipalPermis(url)) {
        plusTard([](MoteurNavigateur& m) { m.chargerAccueil(); });
        return true;
    }
    auto u = URL::analyser(url);
    if (!u || !estWeb(u->schemaMinuscule())) return false;
    std::string absolue = u->texte();
    if (!adresseAutorisee(absolue, reglages_)) {
        plusTard([](MoteurNavigateur& m) { m.chargerAccueil(); });
        return true;
    }
    if (reglages_.keywordFilterEnabled && deps_.motsInterdits(texteMotsCles(*u), reglages_.customBlockedKeywords)) {
        std::string recherche = absolue;
        for (const auto& e : u->elements())
            if (decoderPourcent(e.nom) == "q" && e.valeur) {
                recherche = valeurDecodee(*e.valeur, false);
                break;
            }
        bool onglet = !dejaValidee_;
        plusTard([recherche, onglet](MoteurNavigateur& m) {
            if (onglet) m.chargerAccueil();
            if (m.surBlocage)
                m.surBlocage("Recherche bloquée",
                             "Cette recherche ou ce site contient des mots interdits. Tu peux revenir ou faire une "
                             "nouvelle recherche.",
                             recherche);
        });
        return true;
    }
    if (auto sure = reecrireRechercheSure(absolue)) {
        plusTard([sure = *sure](MoteurNavigateur& m) { m.chargerAdresse(sure); });
        return true;
    }
    return false;
}

DecisionWeb MoteurNavigateur::deciderAction(const ActionNavigation& a) {
    if (a.telechargementDemande) return DecisionWeb::telecharger;
    if (!a.url) return DecisionWeb::autoriser;
    auto u = URL::analyser(*a.url);
    // The navigation to the address of one of our own loads (as the engine writes it) is that load.
    bool demandee = chargementDemande_ && u && u->formeCanonique() == *chargementDemande_;
    if (demandee) chargementDemande_.reset();
    std::string schema = u ? u->schemaMinuscule() : "";
    if (schema == "tel" || schema == "mailto" || schema == "sms" || schema == "facetime") {
        std::string url = *a.url;
        plusTard([url](MoteurNavigateur& m) {
            if (m.deps_.ouvrirAvecSysteme) m.deps_.ouvrirAvecSysteme(url);
        });
        return DecisionWeb::annuler;
    }
    if (u && plateforme::minusculesASCII(a.methode) == "post" && u->hote &&
        finitPar("." + u->hoteCanonique(), std::string(".") + sites::domaineDuckDuckGo))
        cookiesRechercheSure();  // put back before the search leaves, should a page have changed it
    CadreWeb cadre = a.cadre;
    if (cadre == CadreWeb::inconnu && demandee) cadre = CadreWeb::principal;
    // A sub-frame is never refused as the main frame would be. When the frame is not known yet, the
    // main-frame tests run again on the response, which tells it (the refused page never shows).
    if (cadre == CadreWeb::principal && refuserCadrePrincipal(*a.url)) return DecisionWeb::annuler;
    return DecisionWeb::autoriser;
}

DecisionWeb MoteurNavigateur::deciderReponse(const ReponseNavigation& r) {
    if (r.cadrePrincipal && refuserCadrePrincipal(r.url)) return DecisionWeb::annuler;
    if (!r.affichable) return DecisionWeb::telecharger;
    if (commencePar(plateforme::minusculesASCII(r.contentDisposition.value_or("")), "attachment"))
        return DecisionWeb::telecharger;
    return DecisionWeb::autoriser;
}

void MoteurNavigateur::nouvelleFenetre(const ActionNavigation& a) {
    // Only absolute web addresses open, as they are: window.open('about:blank') is no web search.
    if (!a.url) return;
    auto u = URL::analyser(*a.url);
    if (!u || !estWeb(u->schemaMinuscule()) || !u->hote || u->hote->empty()) return;
    if (deps_.ouvrirOnglet) deps_.ouvrirOnglet(u->texte());
}

void MoteurNavigateur::validee() {
    dejaValidee_ = true;
    chargementDemande_.reset();
    passages_.clear();
    auto url = vue_->url();
    if (deps_.donnees) vue_->definirZoom(deps_.donnees->zoom(url));
    if (deps_.sauvegarderBientot) deps_.sauvegarderBientot();
    auto u = url ? URL::analyser(*url) : std::nullopt;
    if (u && u->hote && !u->hote->empty()) {
        if (contient(u->hoteCanonique(), std::string(sites::etiquetteYouTube) + ".")) cookieModeRestreint();
        if (u->schema == "http") verifierSiteFiltre(u->hoteCanonique(), false);
    }
    positifsPage_ = 0;
    imagesMasquees_ = 0;
    ++page_;
    bloqueesReseau_.clear();
    changer();
}

void MoteurNavigateur::terminee() {
    if (auto url = vue_->url(); url && deps_.donnees) deps_.donnees->noterVisite(vue_->titre(), *url);
    changer();
}

void MoteurNavigateur::echec(EchecChargement type, const std::optional<std::string>& urlEchec) {
    chargementDemande_.reset();
    auto u = urlEchec ? URL::analyser(*urlEchec) : std::nullopt;
    if (type == EchecChargement::autre || !u || !estWeb(u->schemaMinuscule()) || !u->hote || u->hote->empty()) {
        changer();
        return;
    }
    verifierSiteFiltre(u->hoteCanonique(), type == EchecChargement::hoteIntrouvable);
}

void MoteurNavigateur::verifierSiteFiltre(const std::string& hote, bool introuvable) {
    // The lookup runs off the main queue; the task keeps the engine alive until it is done.
    auto moi = shared_from_this();
    deps_.fileResolution->async([moi, hote, introuvable] {
        std::vector<std::string> adresses = moi->deps_.resoudre(hote);
        moi->deps_.file->async([moi, hote, introuvable, adresses] {
            bool bloque = std::any_of(adresses.begin(), adresses.end(), [&](const std::string& a) {
                return a == "0.0.0.0" || a == "::" || a == moi->deps_.adresseBlocage;
            });
            if (bloque) {
                auto courante = moi->vue_->url();
                auto u = courante ? URL::analyser(*courante) : std::nullopt;
                if (u && u->hote && u->hoteCanonique() == hoteCanonique(hote)) {
                    if (moi->vue_->peutReculer()) moi->vue_->reculer();
                    else moi->chargerAccueil();
                }
                if (moi->surSiteFiltre) moi->surSiteFiltre(hote, false);
            } else if (adresses.empty() && introuvable) {
                if (moi->surSiteFiltre) moi->surSiteFiltre(hote, true);
            }
            moi->changer();
        });
    });
}

void MoteurNavigateur::fermetureDemandee() {
    // Closing may let this engine go: the callback runs from a copy and nothing of the engine is used after it.
    if (auto f = surFermetureDemandee) f();
}

void MoteurNavigateur::changement(ProprieteVue p) {
    switch (p) {
        case ProprieteVue::progression:
        case ProprieteVue::chargement:
            plusTard([](MoteurNavigateur& m) { m.changer(); });
            break;
        case ProprieteVue::titre:
            if (deps_.donnees) deps_.donnees->majTitre(vue_->titre(), vue_->url().value_or(""));
            changer();
            break;
        case ProprieteVue::url: {
            std::string url = vue_->url().value_or("");
            if (url == "about:blank") url.clear();
            if (!url.empty() && !adresseAutorisee(url, reglages_)) {
                // An in-page address change no navigation decision saw.
                chargerAccueil();
                return;
            }
            adresseCourante_ = url;
            changer();
            break;
        }
    }
}

void MoteurNavigateur::message(const std::string& gestionnaire, const std::string& corpsJSON,
                               std::function<void(const std::string&)> repondre) {
    if (gestionnaire == "sntr") {
        auto m = lireMessagePage(corpsJSON);
        if (!m) return;
        if (m->video) analyserVideoPage(m->id, m->src, m->zone, std::move(repondre));
        else analyserImagePage(m->id, *m->src, std::move(repondre));
        return;
    }
    // The home page's search form; the home and history pages' other actions come with those pages.
    if (gestionnaire != "sntraccueil" || !adresseCourante_.empty()) return;
    if (deps_.messageAccueil) {
        deps_.messageAccueil(corpsJSON);
        return;
    }
    auto j = analyserJSON(corpsJSON);
    if (!j || !j->is_string()) return;
    std::string texte = j->get<std::string>();
    if (texte.empty() || texte.size() > 2000 * 4 || plateforme::couperUTF8(texte, 2001) != plateforme::couperUTF8(texte, 2000))
        return;
    charger(texte);
}

std::vector<std::string> MoteurNavigateur::menuContextuel(std::vector<std::string> elements) {
    std::erase_if(elements, [](const std::string& e) {
        return e == "WKMenuItemIdentifierCopyImage" || e == "WKMenuItemIdentifierShareMenu";
    });
    return elements;
}

}  // namespace sentrelle::navigateur
