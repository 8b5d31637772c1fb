// The navigation engine and the ad blocker on the real web view, with stand-in sites: safe search rewritten
// on a real navigation, an address holding a forbidden word refused, a third-party ad image blocked while the
// ad domain's own image loads, and tiles-only mode keeping the tab on its sites.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/FilePrincipale.hpp"
#include "plateforme/VueWebEssai.hpp"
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
        contexte = plateforme::creerContexteWebEssai(
                       sites->optionsContexte({"www.google.com", "www.google.fr", "mots.test", "site-a.test",
                                               "doubleclick.net", "tuile.test", "ailleurs.test"}))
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
    creer();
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

}  // namespace
