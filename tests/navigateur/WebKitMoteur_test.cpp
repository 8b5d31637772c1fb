// The navigation engine and the ad blocker on the real web view, with stand-in sites: safe search rewritten
// on a real navigation (a host written with a trailing dot, a search sent by POST), an address holding a
// forbidden word refused before it leaves however it was typed, a third-party ad image blocked while the ad
// domain's own image loads, tiles-only mode keeping the tab on its sites, pages that are not web pages
// refused, and the view's load time-out ending with its load.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 20) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

void patienter(double secondes) {
    attendre([] { return false; }, secondes);
}

PageLocale html(std::string corps) { return tests::pageHTML(std::move(corps)); }

PageLocale png() {
    PageLocale p;
    p.typeContenu = "image/png";
    p.corps = SitesLocaux::imagePNG();
    return p;
}

class WebKitMoteur : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sites = new SitesLocaux();
        sites->servir([](const tests::RequeteSite& r) -> std::optional<PageLocale> {
            if ((r.hote == "www.google.com" || r.hote == "www.google.fr") && r.chemin == "/search")
                return html("<!doctype html><title>Résultats " + r.requete + "</title><p>résultats</p>");
            if ((r.hote == "www.bing.com" || r.hote == "www.bing.com.") && r.chemin == "/search")
                return html("<!doctype html><title>Bing " + r.requete + "</title>");
            return std::nullopt;
        });
        sites->servir("mots.test", "/porno", html("<!doctype html><title>Interdit</title>"));
        sites->servir("site-a.test", "/",
                      html("<!doctype html><title>A</title><img src=\"https://doubleclick.net/tiers.png\">"
                           "<img src=\"/propre.png\"><ins class=\"adsbygoogle\" id=\"pub\">pub</ins>"
                           "<script>addEventListener('load',function(){document.title='A '+"
                           "getComputedStyle(document.getElementById('pub')).display;});</script>"));
        sites->servir("site-a.test", "/propre.png", png());
        sites->servir("doubleclick.net", "/", html("<!doctype html><title>Régie</title><img src=\"/maison.png\">"));
        sites->servir("doubleclick.net", "/maison.png", png());
        sites->servir("doubleclick.net", "/tiers.png", png());
        sites->servir("tuile.test", "/page", html("<!doctype html><title>Tuile</title>"));
        sites->servir("ailleurs.test", "/", html("<!doctype html><title>Ailleurs</title>"));
        PageLocale lente = html("<!doctype html><title>Lente</title>");
        lente.delaiSecondes = 1;
        sites->servir("lent.test", "/", lente);
        contexte = plateforme::creerContexteWebEssai(
                       sites->optionsContexte({"www.google.com", "www.google.fr", "mots.test", "xn--mots-epa.test",
                                               "site-a.test", "doubleclick.net", "tuile.test", "ailleurs.test",
                                               "lent.test", "formulaire.test", "duckduckgo.com",
                                               "html.duckduckgo.com"}))
                       .release();
        bloqueur = new BloqueurPubs(contexte->magasinRegles());
    }
    static void TearDownTestSuite() {
        delete bloqueur;
        delete contexte;
        delete sites;
    }
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-webkit-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        donnees = DonneesNavigateur::creer(dossier, plateforme::filePrincipale());
        sites->effacerRecues();
    }
    void TearDown() override {
        moteur.reset();
        std::filesystem::remove_all(dossier);
    }

    void creer(const Filtre& f = {}) {
        MoteurNavigateur::Dependances d;
        d.file = plateforme::filePrincipale();
        d.contexte = contexte;
        d.donnees = donnees.get();
        d.bloqueur = bloqueur;
        d.motsInterdits = [](const std::string& t, const std::vector<std::string>&) {
            return std::regex_search(t, std::regex("(^|[^a-z])porno([^a-z]|$)"));
        };
        moteur = MoteurNavigateur::creer(f, std::move(d));
        moteur->surBlocage = [this](const std::string& t, const std::string&, const std::optional<std::string>& r) {
            cartes.push_back(t + "|" + r.value_or(""));
        };
    }
    std::string titre() { return moteur->vue()->titre(); }
    std::string url() { return moteur->vue()->url().value_or(""); }

    static SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    static BloqueurPubs* bloqueur;
    std::string dossier;
    std::shared_ptr<DonneesNavigateur> donnees;
    std::shared_ptr<MoteurNavigateur> moteur;
    std::vector<std::string> cartes;
};

SitesLocaux* WebKitMoteur::sites = nullptr;
plateforme::ContexteWeb* WebKitMoteur::contexte = nullptr;
BloqueurPubs* WebKitMoteur::bloqueur = nullptr;

TEST_F(WebKitMoteur, RechercheSureEtMotsInterdits) {
    creer();
    moteur->charger("https://www.google.com/search?q=chat&safe=off");
    ASSERT_TRUE(attendre([&] { return !moteur->vue()->chargement() && commencePar(titre(), "Résultats"); }));
    EXPECT_EQ(url(), "https://www.google.com/search?q=chat&safe=active");
    EXPECT_EQ(titre(), "Résultats q=chat&safe=active");
    EXPECT_EQ(moteur->adresseCourante(), "https://www.google.com/search?q=chat&safe=active");
    ASSERT_FALSE(donnees->historique.empty());
    EXPECT_EQ(donnees->historique[0].url, "https://www.google.com/search?q=chat&safe=active");

    moteur->charger("mots.test/porno");
    ASSERT_TRUE(attendre([&] { return !cartes.empty(); }));
    patienter(0.5);
    EXPECT_EQ(cartes, std::vector<std::string>{"Recherche bloquée|https://mots.test/porno"});
    EXPECT_NE(titre(), "Interdit");
    EXPECT_FALSE(sites->aRecu("mots.test", "/porno"));  // a typed address is decided before it leaves
    EXPECT_EQ(url(), "https://www.google.com/search?q=chat&safe=active");
}

TEST_F(WebKitMoteur, PublicitesBloqueesChezLesAutres) {
    Filtre f;
    f.nsfwDetectionEnabled = false;  // the pictures go to their sites as they are
    creer(f);
    ASSERT_TRUE(attendre([&] { return bloqueur->liste() != nullptr; }));
    moteur->charger("site-a.test");
    ASSERT_TRUE(attendre([&] { return commencePar(titre(), "A "); }));
    EXPECT_EQ(titre(), "A none");  // the ad container is hidden
    EXPECT_TRUE(sites->aRecu("site-a.test", "/propre.png"));
    EXPECT_FALSE(sites->aRecu("doubleclick.net", "/tiers.png"));

    moteur->charger("doubleclick.net");
    ASSERT_TRUE(attendre([&] { return titre() == "Régie" && !moteur->vue()->chargement(); }));
    EXPECT_TRUE(sites->aRecu("doubleclick.net", "/maison.png"));  // first-party loads are not blocked
}

TEST_F(WebKitMoteur, TuilesSeules) {
    Filtre f;
    f.navigateurTuilesSeules = true;
    f.browserHomeTiles = {{"Tuile", "https://tuile.test/"}};
    creer(f);
    moteur->charger("ailleurs.test");
    ASSERT_TRUE(attendre([&] { return titre() == "Accueil"; }));
    EXPECT_EQ(url(), "about:blank");
    moteur->charger("tuile.test/page");
    ASSERT_TRUE(attendre([&] { return titre() == "Tuile"; }));
    moteur->vue()->evaluerScript("location.href = 'https://ailleurs.test/'", nullptr);
    ASSERT_TRUE(attendre([&] { return titre() == "Accueil"; }));
    patienter(0.3);
    EXPECT_EQ(titre(), "Accueil");
    EXPECT_EQ(url(), "about:blank");
}

TEST_F(WebKitMoteur, PagesNiWebNiInternesRefusees) {
    // Each holds a sub-frame that no main-frame test would see: none is shown, the sub-frame never loads.
    creer();
    moteur->charger("data:text/html,%3Ctitle%3EDATA%3C/title%3E%3Ciframe%20src=https://ailleurs.test/%3E%3C/iframe%3E");
    ASSERT_TRUE(attendre([&] { return titre() == "Accueil"; }));
    std::string fichier = dossier + "/page.html";
    std::ofstream(fichier) << "<title>FICHIER</title><iframe src=\"https://ailleurs.test/\"></iframe>";
    moteur->charger("tuile.test/page");
    ASSERT_TRUE(attendre([&] { return titre() == "Tuile"; }));
    moteur->charger("file://" + fichier);
    ASSERT_TRUE(attendre([&] { return titre() == "Accueil"; }));
    // A page sends the tab to a document of its own making.
    moteur->charger("tuile.test/page");
    ASSERT_TRUE(attendre([&] { return titre() == "Tuile"; }));
    moteur->vue()->evaluerScript(
        "location.href = URL.createObjectURL(new Blob(['<title>BLOB</title><iframe src=\"https://ailleurs.test/\">"
        "</iframe>'], {type: 'text/html'}))",
        nullptr);
    ASSERT_TRUE(attendre([&] { return titre() == "Accueil"; }));
    patienter(0.3);
    EXPECT_EQ(url(), "about:blank");
    EXPECT_FALSE(sites->aRecu("ailleurs.test", "/"));
}

TEST_F(WebKitMoteur, RechercheSureSurUnHoteAPointFinal) {
    creer();
    moteur->charger("http://www.bing.com./search?q=chat&adlt=off");
    ASSERT_TRUE(attendre([&] { return commencePar(titre(), "Bing "); }));
    EXPECT_EQ(titre(), "Bing q=chat&adlt=strict");
    for (const auto& r : sites->recues()) EXPECT_EQ(r.requete.find("adlt=off"), std::string::npos) << r.hote;
}

TEST_F(WebKitMoteur, RechercheEnvoyeeParPOST) {
    sites->servir("duckduckgo.com", "/settings",
                  html("<!doctype html><script>document.cookie = 'kp=-2; domain=.duckduckgo.com; path=/; secure';"
                       "document.title = 'Réglé';</script>"));
    sites->servir("formulaire.test", "/",
                  html("<!doctype html><title>Formulaire</title><form id=\"f\" method=\"post\" "
                       "action=\"https://html.duckduckgo.com/html/\"><input name=\"q\" value=\"chat\"></form>"));
    sites->servir("html.duckduckgo.com", "/html/", html("<!doctype html><title>Résultats DDG</title>"));
    creer();
    // The engine's settings page turns safe search off, as the user may.
    moteur->charger("https://duckduckgo.com/settings");
    ASSERT_TRUE(attendre([&] { return titre() == "Réglé"; }));
    moteur->charger("formulaire.test");
    ASSERT_TRUE(attendre([&] { return titre() == "Formulaire"; }));
    moteur->vue()->evaluerScript("document.getElementById('f').submit()", nullptr);
    ASSERT_TRUE(attendre([&] { return titre() == "Résultats DDG"; }));
    auto recues = sites->recues();
    auto r = std::find_if(recues.begin(), recues.end(),
                          [](const tests::RequeteSite& q) { return q.hote == "html.duckduckgo.com"; });
    ASSERT_NE(r, recues.end());
    EXPECT_EQ(r->methode, "POST");
    EXPECT_EQ(r->corps, "q=chat");
    EXPECT_TRUE(std::regex_search(r->cookies, std::regex("(^|; )kp=1(;|$)"))) << r->cookies;
    EXPECT_EQ(r->cookies.find("kp=-2"), std::string::npos) << r->cookies;
}

TEST_F(WebKitMoteur, AdresseTapeeDecideeAvantDePartir) {
    // However it is typed, the engine's own load is known when the web engine rewrites it.
    creer();
    moteur->charger("tuile.test/page");
    ASSERT_TRUE(attendre([&] { return titre() == "Tuile"; }));
    for (std::string tape : {"https://MOTS.test/porno", "motsé.test/porno", "https://mots.test:443/x/../porno"}) {
        cartes.clear();
        moteur->charger(tape);
        ASSERT_TRUE(attendre([&] { return !cartes.empty(); })) << tape;
    }
    patienter(0.3);
    EXPECT_FALSE(sites->aRecu("mots.test", "/porno"));
    EXPECT_FALSE(sites->aRecu("xn--mots-epa.test", "/porno"));
    EXPECT_EQ(titre(), "Tuile");
}

// Records what a view reports; refuses the navigations to an address holding "refus".
struct DelegueEssai : plateforme::DelegueVue {
    std::vector<std::string> echecs;
    int refus = 0;
    plateforme::DecisionWeb deciderAction(const plateforme::ActionNavigation& a) override {
        bool refuse = a.url && a.url->find("refus") != std::string::npos;
        if (refuse) ++refus;
        return refuse ? plateforme::DecisionWeb::annuler : plateforme::DecisionWeb::autoriser;
    }
    void echec(plateforme::EchecChargement t, const std::optional<std::string>& u) override {
        echecs.push_back((t == plateforme::EchecChargement::delaiDepasse ? "délai " : "échec ") + u.value_or(""));
    }
};

TEST_F(WebKitMoteur, DelaiDeChargementFiniAvecSonChargement) {
    // Three timed loads that end otherwise than by a commit: refused before starting on a view showing a page,
    // failed on an untrusted certificate, stopped. None is reported as timed out afterwards. The refusal and
    // the certificate's failure come from the web engine's other processes: the time-out leaves them a margin
    // no slow machine reaches, and the test waits for both before waiting past it.
    constexpr double delai = 10;
    DelegueEssai delegues[3];  // outlive the views
    std::unique_ptr<plateforme::VueWeb> vues[3];
    for (int i = 0; i < 3; ++i) {
        vues[i] = contexte->creerVue();
        vues[i]->definirDelegue(&delegues[i]);
    }
    vues[0]->chargerURL("https://tuile.test/page");
    ASSERT_TRUE(attendre([&] { return vues[0]->titre() == "Tuile" && !vues[0]->chargement(); }));
    vues[0]->chargerURL("https://tuile.test/refus", delai);
    vues[1]->chargerURL("https://non-fiable.test/", delai);
    vues[2]->chargerURL("https://lent.test/", delai);
    vues[2]->arreter();
    auto debut = std::chrono::steady_clock::now();  // every time-out started before
    ASSERT_TRUE(attendre([&] { return delegues[0].refus > 0 && !delegues[1].echecs.empty(); }, 2 * delai))
        << delegues[0].refus << " refus, " << delegues[1].echecs.size() << " échecs";
    // Past the time-outs.
    patienter(delai + 0.5 - std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
    EXPECT_EQ(delegues[0].echecs, std::vector<std::string>{});
    EXPECT_EQ(delegues[1].echecs, std::vector<std::string>{"échec https://non-fiable.test/"});
    EXPECT_EQ(delegues[2].echecs, std::vector<std::string>{});
    EXPECT_EQ(vues[0]->titre(), "Tuile");
}

}  // namespace
