// The navigation engine's rules (pure tables) and its decisions on the recording web view.
#include "navigateur/MoteurNavigateur.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "plateforme/web/VueWebFactice.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using plateforme::ActionNavigation;
using plateforme::CadreWeb;
using plateforme::DecisionWeb;
using plateforme::EchecChargement;
using plateforme::ReponseNavigation;

namespace {

Filtre tuilesSeules(std::vector<std::string> tuiles, std::vector<std::string> autorises = {}) {
    Filtre f;
    f.navigateurTuilesSeules = true;
    for (auto& t : tuiles) f.browserHomeTiles.push_back({"t", t});
    f.navigateurDomainesAutorises = std::move(autorises);
    return f;
}

// Stand-in for the keyword rule: a forbidden word as a whole word, or one of the policy's own.
bool motsInterditsEssai(const std::string& texte, const std::vector<std::string>& propres) {
    std::vector<std::string> mots{"porno"};
    mots.insert(mots.end(), propres.begin(), propres.end());
    for (const auto& m : mots)
        if (std::regex_search(texte, std::regex("(^|[^a-z])" + m + "([^a-z]|$)"))) return true;
    return false;
}

}  // namespace

TEST(ReglesAdresses, Saisie) {
    Filtre libre;
    struct Cas {
        std::string texte;
        std::optional<std::string> url;
    } cas[] = {
        {"chat", "https://www.google.fr/search?q=chat&safe=active"},
        {"c++ & co=#1", "https://www.google.fr/search?q=c%2B%2B%20%26%20co%3D%231&safe=active"},
        {"example.com/a", "https://example.com/a"},
        {"a.b c", "https://www.google.fr/search?q=a.b%20c&safe=active"},
        {"intranet", "https://www.google.fr/search?q=intranet&safe=active"},
        {"http://localhost", "http://localhost"},
        {" \texample.com ", "https://example.com"},
        {"  \t", std::nullopt},
        {"exemple.fr/<x>", std::nullopt},  // no address: nothing loads
    };
    for (const auto& c : cas) {
        Chargement r = interpreterSaisie(c.texte, libre);
        EXPECT_EQ(r.url, c.url) << c.texte;
        EXPECT_FALSE(r.accueil) << c.texte;
    }
    EXPECT_EQ(decoderPourcent("c%2B%2B%20%26%20co%3D%231"), "c++ & co=#1");

    Filtre f = tuilesSeules({"https://www.d.fr"});
    struct CasTuiles {
        std::string texte;
        std::optional<std::string> url;
    } tuiles[] = {{"d.fr/x", "https://d.fr/x"}, {"https://sub.d.fr", "https://sub.d.fr"}, {"evild.fr", std::nullopt},
                  {"chat", std::nullopt}};
    for (const auto& c : tuiles) {
        Chargement r = interpreterSaisie(c.texte, f);
        EXPECT_EQ(r.url, c.url) << c.texte;
        EXPECT_EQ(r.accueil, !c.url) << c.texte;  // never a search: the home page
    }
    // Addresses no tab may show give the home page, with or without tiles-only mode.
    for (std::string texte : {"file:///home/enfant/page.html", "data:text/html,%3Ciframe%20src=https://x.fr%3E",
                              "javascript://%0Adocument.write(1)", "blob:https://d.fr/1-2"}) {
        for (const Filtre& filtre : {libre, f}) {
            Chargement r = interpreterSaisie(texte, filtre);
            EXPECT_EQ(r.url, std::nullopt) << texte;
            EXPECT_TRUE(r.accueil) << texte;
        }
    }
    // Tiles-only without a usable tile behaves as without the mode.
    EXPECT_EQ(interpreterSaisie("chat", tuilesSeules({"ftp://x"})).url, urlRecherche("chat"));
}

TEST(ReglesAdresses, FormesCanoniques) {
    struct Cas {
        std::string hote, attendu;
    } hotes[] = {
        {"WWW.Bing.COM.", "www.bing.com"},  {"www.bing.com..", "www.bing.com"},
        {"Bücher.DE.", "xn--bcher-kva.de"}, {"ｂｉｎｇ．ｃｏｍ", "bing.com"},  // full-width letters and dot
        {"%77ww.google.com", "www.google.com"}, {"[::1]", "[::1]"}, {"", ""},
    };
    for (const auto& c : hotes) EXPECT_EQ(hoteCanonique(c.hote), c.attendu) << c.hote;

    // The address as the web engine writes it (the IDN case is what WebKitGTK made of that text).
    struct CasAdresse {
        std::string texte, attendu;
    } adresses[] = {
        {"https://TUILE.test", "https://tuile.test/"},
        {"https://tuilé.test/pagé?q=é'x#é", "https://xn--tuil-epa.test/pag%C3%A9?q=%C3%A9%27x#%C3%A9"},
        {"HTTPS://a.fr:443/b/../c/./d/..", "https://a.fr/c/"},
        {"https://a.fr./x/%7e", "https://a.fr/x/%7E"},
        {"http://a.fr:8080", "http://a.fr:8080/"},
        {"http://a.fr:80/", "http://a.fr/"},
        {"data:text/html,%3Cb%3E'", "data:text/html,%3Cb%3E'"},
    };
    for (const auto& c : adresses) EXPECT_EQ(URL::analyser(c.texte)->formeCanonique(), c.attendu) << c.texte;

    // Only web pages and the internal pages (about:blank) may be a tab's page.
    for (std::string oui : {"https://a.fr/", "HTTP://a.fr", "about:blank", "About:Blank"})
        EXPECT_TRUE(cadrePrincipalPermis(oui)) << oui;
    for (std::string non : {"data:text/html,x", "file:///home/enfant/page.html", "blob:https://a.fr/1-2",
                            "about:srcdoc", "webkit://gpu", "javascript:1", "pas une adresse"})
        EXPECT_FALSE(cadrePrincipalPermis(non)) << non;
}

TEST(ReglesAdresses, DomainesEtAdressesAutorisees) {
    EXPECT_EQ(normaliserDomaine(" WWW.Ex.COM.\n"), "ex.com");
    EXPECT_EQ(normaliserDomaine("ftp://a.b"), std::nullopt);
    EXPECT_EQ(normaliserDomaine("www.a"), std::nullopt);
    EXPECT_EQ(normaliserDomaine("a"), std::nullopt);
    EXPECT_EQ(normaliserDomaine("http://Sous.Site.fr/chemin"), "sous.site.fr");
    EXPECT_EQ(normaliserDomaine(" WWW.Bücher.DE. "), "xn--bcher-kva.de");

    Filtre f = tuilesSeules({"https://d.fr"}, {"autre.org", "pas un domaine"});
    struct Cas {
        std::string url;
        bool attendu;
    } cas[] = {{"https://a.d.fr/", true},   {"https://evild.fr/", false}, {"HTTPS://D.FR/", true},
               {"about:blank", true},       {"https://d.fr./", true},     {"https://www.autre.org/x", true},
               {"http:///sans-hote", false}, {"https://d.fr.evil.net/", false}};
    for (const auto& c : cas) EXPECT_EQ(adresseAutorisee(c.url, f), c.attendu) << c.url;
    // A tile written with its international name allows the address the engine sends, and the other way round.
    EXPECT_TRUE(adresseAutorisee("https://www.xn--bcher-kva.de/x", tuilesSeules({"https://Bücher.de"})));
    EXPECT_TRUE(adresseAutorisee("https://bücher.de./x", tuilesSeules({"https://xn--bcher-kva.de"})));
    EXPECT_FALSE(adresseAutorisee("https://bucher.de/", tuilesSeules({"https://bücher.de"})));
    std::vector<std::string> trente;
    Filtre beaucoup;
    beaucoup.navigateurTuilesSeules = true;
    for (int i = 0; i < 30; ++i) beaucoup.browserHomeTiles.push_back({"t", "https://s" + std::to_string(i) + ".fr"});
    EXPECT_EQ(domainesTuiles(beaucoup).size(), 24u);
    EXPECT_FALSE(adresseAutorisee("https://s25.fr/", beaucoup));
    EXPECT_EQ(hoteAffiche("https://www.site.fr/x"), "site.fr");
    EXPECT_EQ(hoteAffiche("pas une adresse"), "pas une adresse");
}

TEST(ReglesAdresses, RechercheSure) {
    struct Cas {
        std::string url;
        std::optional<std::string> attendu;
    } cas[] = {
        {"https://www.google.com/search?q=x&safe=off&hl=fr", "https://www.google.com/search?q=x&hl=fr&safe=active"},
        {"https://www.google.com/search?q=x&safe=active", std::nullopt},
        {"https://www.google.com/search?q=x&safe=active&safe=off", "https://www.google.com/search?q=x&safe=active"},
        {"https://www.google.co.uk/search?q=x", "https://www.google.co.uk/search?q=x&safe=active"},
        {"https://google.com/search", "https://google.com/search?safe=active"},
        {"https://www.google.com/maps?q=x", std::nullopt},
        {"https://www.bing.com/images/search?q=x", "https://www.bing.com/images/search?q=x&adlt=strict"},
        {"https://www.bing.com/maps?q=x", std::nullopt},
        {"https://duckduckgo.com/?ia=web", std::nullopt},
        {"https://duckduckgo.com/?q=x", "https://duckduckgo.com/?q=x&kp=1"},
        {"https://duckduckgo.com/?q=x&kp=-2#r", "https://duckduckgo.com/?q=x&kp=1#r"},
        {"https://notgoogle.com/search?q=x", std::nullopt},
        {"https://exemple.fr/search?q=x", std::nullopt},
        // Another spelling of the same host or path.
        {"https://www.bing.com./search?q=x&adlt=off", "https://www.bing.com./search?q=x&adlt=strict"},
        {"https://WWW.GOOGLE.COM../search?q=x", "https://WWW.GOOGLE.COM../search?q=x&safe=active"},
        {"https://DuckDuckGo.com./?q=x&kp=-2", "https://DuckDuckGo.com./?q=x&kp=1"},
        {"https://www.google.com/%73earch?q=x", "https://www.google.com/%73earch?q=x&safe=active"},
    };
    for (const auto& c : cas) EXPECT_EQ(reecrireRechercheSure(c.url), c.attendu) << c.url;
}

TEST(ReglesAdresses, TexteDesMotsCles) {
    auto texte = [](const std::string& u) { return texteMotsCles(*URL::analyser(u)); };
    EXPECT_EQ(texte("https://h.fr/p%6Frno"), "h.fr /porno");
    EXPECT_EQ(texte("https://h.fr/s?q=porno+video&x&porno=1#porno"), "h.fr /s porno video 1");
    EXPECT_EQ(texte("https://h.fr/s?q=a%2Bb"), "h.fr /s a+b");
}

class MoteurTest : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-moteur-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        donnees = DonneesNavigateur::creer(dossier, file, [] { return 1767225600.0; });
    }
    void TearDown() override { std::filesystem::remove_all(dossier); }

    std::shared_ptr<MoteurNavigateur> creer(const Filtre& f = {}) {
        MoteurNavigateur::Dependances d;
        d.file = file;
        d.fileResolution = fileDNS;
        d.contexte = &contexte;
        d.donnees = donnees.get();
        d.bloqueur = &bloqueur;
        d.motsInterdits = motsInterditsEssai;
        d.pageAccueil = [] { return std::string("<accueil>"); };
        d.ouvrirOnglet = [this](const std::string& u) { onglets.push_back(u); };
        d.sauvegarderBientot = [this] { ++sauvegardes; };
        d.ouvrirAvecSysteme = [this](const std::string& u) { systeme.push_back(u); };
        d.resoudre = [this](const std::string& h) {
            resolus.push_back(h);
            return reponsesDNS[h];
        };
        d.adresseBlocage = "10.9.8.7";
        d.maintenant = [] { return 1000.0; };
        auto m = MoteurNavigateur::creer(f, std::move(d));
        vue = contexte.vues.back();
        m->surBlocage = [this](const std::string& t, const std::string& x, const std::optional<std::string>& r) {
            cartes.push_back(t + "|" + x + "|" + r.value_or("-"));
        };
        m->surSiteFiltre = [this](const std::string& h, bool introuvable) {
            filtres.push_back(h + (introuvable ? ":introuvable" : ":filtre"));
        };
        m->surChangement = [this] { ++changements; };
        return m;
    }
    void toutExecuter() {
        for (int i = 0; i < 5; ++i) {
            fileDNS->executerPret();
            file->executerPret();
        }
    }
    static ActionNavigation action(std::string url, CadreWeb cadre = CadreWeb::principal) {
        ActionNavigation a;
        a.url = std::move(url);
        a.cadre = cadre;
        return a;
    }

    std::string dossier;
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    std::shared_ptr<plateforme::FileManuelle> fileDNS = std::make_shared<plateforme::FileManuelle>("dns");
    plateforme::ContexteWebFactice contexte;
    BloqueurPubs bloqueur{contexte.magasin};
    std::shared_ptr<DonneesNavigateur> donnees;
    plateforme::VueWebFactice* vue = nullptr;
    std::vector<std::string> onglets, systeme, resolus, cartes, filtres;
    std::map<std::string, std::vector<std::string>> reponsesDNS;
    int sauvegardes = 0, changements = 0;
};

TEST_F(MoteurTest, MiseEnPlace) {
    auto m = creer();
    EXPECT_EQ(vue->agentUtilisateur,
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.4 "
              "Safari/605.1.15");
    EXPECT_EQ(vue->gestionnaires, (std::vector<std::string>{"sntraccueil", "sntr"}));
    ASSERT_EQ(vue->cookies.size(), 2u);
    const auto& c = vue->cookies[0];
    EXPECT_EQ(c.domaine, ".youtube.com");
    EXPECT_EQ(c.chemin, "/");
    EXPECT_EQ(c.nom, "PREF");
    EXPECT_EQ(c.valeur, "f2=8000000");
    EXPECT_TRUE(c.securise);
    EXPECT_EQ(c.expiration, 1000.0 + 31536000);
    const auto& ddg = vue->cookies[1];  // DuckDuckGo's strict mode, for the searches it gets by POST
    EXPECT_EQ(ddg.domaine + " " + ddg.chemin + " " + ddg.nom + "=" + ddg.valeur, ".duckduckgo.com / kp=1");
    EXPECT_TRUE(ddg.securise);
    EXPECT_EQ(ddg.expiration, 1000.0 + 31536000);
    EXPECT_EQ(contexte.magasin.nombreDemandes, 1u);  // the ad blocker asked for its list
    // No model engine: the analysis is reported unavailable once the engine is prepared.
    EXPECT_FALSE(m->analyseIndisponible());
    toutExecuter();
    EXPECT_TRUE(m->analyseIndisponible());

    Filtre sansDetection;
    sansDetection.nsfwDetectionEnabled = false;
    auto m2 = creer(sansDetection);
    EXPECT_EQ(vue->gestionnaires, std::vector<std::string>{"sntraccueil"});
}

TEST_F(MoteurTest, OrdreDesDecisions) {
    auto m = creer(tuilesSeules({"https://d.fr"}, {"google.fr", "h.fr"}));
    ActionNavigation telechargement = action("https://h.fr/porno.zip");
    telechargement.telechargementDemande = true;
    EXPECT_EQ(m->deciderAction(telechargement), DecisionWeb::telecharger);
    EXPECT_EQ(m->deciderAction(action("MAILTO:x@y.fr", CadreWeb::sousCadre)), DecisionWeb::annuler);
    EXPECT_EQ(m->deciderAction(action("https://ailleurs.fr/")), DecisionWeb::annuler);
    EXPECT_EQ(m->deciderAction(action("https://www.google.fr/search?q=porno+video")), DecisionWeb::annuler);
    EXPECT_EQ(m->deciderAction(action("https://h.fr/x?q=porno", CadreWeb::sousCadre)), DecisionWeb::autoriser);
    EXPECT_EQ(m->deciderAction(action("https://www.google.fr/search?q=x", CadreWeb::sousCadre)), DecisionWeb::autoriser);
    EXPECT_EQ(m->deciderAction(ActionNavigation{}), DecisionWeb::autoriser);
    EXPECT_EQ(m->deciderAction(action("https://h.fr/p%6Frno")), DecisionWeb::annuler);
    EXPECT_EQ(m->deciderAction(action("https://h.fr/?porno")), DecisionWeb::autoriser);    // names excluded
    EXPECT_EQ(m->deciderAction(action("https://h.fr/#porno")), DecisionWeb::autoriser);    // fragment excluded
    EXPECT_EQ(m->deciderAction(action("https://d.fr/a")), DecisionWeb::autoriser);
    EXPECT_TRUE(vue->chargements.empty());  // nothing happens inside the decision itself
    toutExecuter();
    EXPECT_EQ(systeme, std::vector<std::string>{"MAILTO:x@y.fr"});
    // Home for the tiles-only refusal; home under the first card (a fresh tab), and the card twice.
    EXPECT_EQ(vue->chargements, (std::vector<std::string>{"html", "html", "html"}));
    const std::string texte =
        "Recherche bloquée|Cette recherche ou ce site contient des mots interdits. Tu peux revenir ou faire une "
        "nouvelle recherche.|";
    EXPECT_EQ(cartes, (std::vector<std::string>{texte + "porno+video", texte + "https://h.fr/p%6Frno"}));

    // Once a page has committed the card comes without the home page.
    vue->chargements.clear();
    vue->urlCourante = "https://d.fr/";
    m->validee();
    EXPECT_EQ(m->deciderAction(action("https://h.fr/porno")), DecisionWeb::annuler);
    toutExecuter();
    EXPECT_TRUE(vue->chargements.empty());
    EXPECT_EQ(cartes.size(), 3u);
}

TEST_F(MoteurTest, RechercheSureEtCadreInconnu) {
    auto m = creer();
    EXPECT_EQ(m->deciderAction(action("https://www.google.com/search?q=x&safe=off")), DecisionWeb::annuler);
    toutExecuter();
    EXPECT_EQ(vue->chargements, std::vector<std::string>{"url:https://www.google.com/search?q=x&safe=active"});

    // Frame unknown at the navigation stage: allowed there, decided on the main frame's response; a
    // sub-frame's response is never refused as the main frame's would be.
    vue->chargements.clear();
    EXPECT_EQ(m->deciderAction(action("https://www.google.com/search?q=porno", CadreWeb::inconnu)), DecisionWeb::autoriser);
    ReponseNavigation r{"https://www.google.com/search?q=porno", "text/html", true, std::nullopt, false};
    EXPECT_EQ(m->deciderReponse(r), DecisionWeb::autoriser);
    r.cadrePrincipal = true;
    EXPECT_EQ(m->deciderReponse(r), DecisionWeb::annuler);
    r.url = "https://www.bing.com/search?q=x";
    EXPECT_EQ(m->deciderReponse(r), DecisionWeb::annuler);
    toutExecuter();
    EXPECT_EQ(cartes.size(), 1u);
    EXPECT_EQ(vue->chargements, (std::vector<std::string>{"html", "url:https://www.bing.com/search?q=x&adlt=strict"}));

    // The engine's own load is its main frame's navigation: decided at once, before anything is sent. Only
    // the navigation to that address takes it (a sub-frame's goes on as one), once.
    vue->chargements.clear();
    m->charger("example.com");
    EXPECT_EQ(m->deciderAction(action("https://example.com/", CadreWeb::inconnu)), DecisionWeb::autoriser);
    m->charger("https://exemple.fr/porno");
    EXPECT_EQ(m->deciderAction(action("https://sous.fr/porno", CadreWeb::inconnu)), DecisionWeb::autoriser);
    EXPECT_EQ(m->deciderAction(action("https://exemple.fr/porno", CadreWeb::inconnu)), DecisionWeb::annuler);
    EXPECT_EQ(m->deciderAction(action("https://exemple.fr/porno", CadreWeb::inconnu)), DecisionWeb::autoriser);
    // The address as typed and as the web engine writes it.
    struct Cas {
        std::string tape, moteur;
    } cas[] = {
        {"https://Exemple.FR/porno", "https://exemple.fr/porno"},
        {"exemplé.fr/porno", "https://xn--exempl-gva.fr/porno"},
        {"https://exemple.fr:443/a/../porno?q=é", "https://exemple.fr/porno?q=%C3%A9"},
        {"exemple.fr./porno", "https://exemple.fr./porno"},
    };
    for (const auto& c : cas) {
        m->charger(c.tape);
        EXPECT_EQ(m->deciderAction(action(c.moteur, CadreWeb::inconnu)), DecisionWeb::annuler) << c.tape;
    }
    // The load's end forgets it: a later navigation to that address is no longer known to be ours.
    m->charger("https://exemple.fr/porno");
    m->echec(EchecChargement::autre, std::nullopt);
    EXPECT_EQ(m->deciderAction(action("https://exemple.fr/porno", CadreWeb::inconnu)), DecisionWeb::autoriser);
    m->charger("https://exemple.fr/porno");
    vue->urlCourante = "https://exemple.fr/";
    m->validee();
    EXPECT_EQ(m->deciderAction(action("https://exemple.fr/porno", CadreWeb::inconnu)), DecisionWeb::autoriser);
}

TEST_F(MoteurTest, PagesNiWebNiInternes) {
    auto m = creer();
    toutExecuter();
    // Typed, a favourite or a restored tab: never loaded, the home page instead.
    m->charger("data:text/html,%3Ciframe%20src=https://x.fr%3E%3C/iframe%3E");
    EXPECT_EQ(vue->chargements, std::vector<std::string>{"html"});
    // Any other way: the main frame's navigation, or its response when the frame is not known before; a
    // sub-frame may hold such a document.
    vue->chargements.clear();
    struct Cas {
        std::string url;
        bool principal;
        DecisionWeb attendue;
    } cas[] = {
        {"data:text/html,x", true, DecisionWeb::annuler},    {"blob:https://a.fr/1-2", true, DecisionWeb::annuler},
        {"file:///tmp/x.html", true, DecisionWeb::annuler},  {"https://a.fr/", true, DecisionWeb::autoriser},
        {"about:blank", true, DecisionWeb::autoriser},       {"data:text/html,x", false, DecisionWeb::autoriser},
        {"about:srcdoc", false, DecisionWeb::autoriser},     {"", true, DecisionWeb::annuler},
        {"", false, DecisionWeb::autoriser},
    };
    for (const auto& c : cas) {
        ReponseNavigation r{c.url, "text/html", true, std::nullopt, c.principal};
        EXPECT_EQ(m->deciderReponse(r), c.attendue) << c.url << " " << c.principal;
    }
    EXPECT_EQ(m->deciderAction(action("data:text/html,x", CadreWeb::inconnu)), DecisionWeb::autoriser);
    EXPECT_EQ(m->deciderAction(action("data:text/html,x", CadreWeb::principal)), DecisionWeb::annuler);
    toutExecuter();
    EXPECT_EQ(vue->chargements, (std::vector<std::string>(5, "html")));
}

TEST_F(MoteurTest, RecherchesEnvoyeesParPOST) {
    // The light search pages send the query in the body: the strict-mode setting cookie goes out with it, put
    // back before each such search.
    auto m = creer();
    size_t avant = vue->cookies.size();
    ActionNavigation post = action("https://html.duckduckgo.com/html/", CadreWeb::inconnu);
    post.methode = "POST";
    EXPECT_EQ(m->deciderAction(post), DecisionWeb::autoriser);
    ASSERT_EQ(vue->cookies.size(), avant + 1);
    EXPECT_EQ(vue->cookies.back().domaine + " " + vue->cookies.back().nom + "=" + vue->cookies.back().valeur,
              ".duckduckgo.com kp=1");
    post.url = "https://lite.DuckDuckGo.com./lite/";
    m->deciderAction(post);
    EXPECT_EQ(vue->cookies.size(), avant + 2);
    post.methode = "GET";
    m->deciderAction(post);
    post.methode = "POST";
    post.url = "https://exemple.fr/duckduckgo.com";
    m->deciderAction(post);
    EXPECT_EQ(vue->cookies.size(), avant + 2);
}

TEST_F(MoteurTest, Reponses) {
    auto m = creer();
    struct Cas {
        std::string mime;
        bool affichable;
        std::optional<std::string> disposition;
        DecisionWeb attendue;
    } cas[] = {
        {"text/html", true, "ATTACHMENT; filename=a.pdf", DecisionWeb::telecharger},
        {"application/x-inconnu", false, std::nullopt, DecisionWeb::telecharger},
        {"text/html", true, std::nullopt, DecisionWeb::autoriser},
        {"text/html", true, "inline; filename=attachment.txt", DecisionWeb::autoriser},
    };
    for (const auto& c : cas) {
        ReponseNavigation r{"https://h.fr/f", c.mime, c.affichable, c.disposition, true};
        EXPECT_EQ(m->deciderReponse(r), c.attendue) << c.mime << " " << c.disposition.value_or("");
    }
}

TEST_F(MoteurTest, EchecsEtSitesFiltres) {
    auto m = creer();
    toutExecuter();
    reponsesDNS["bloque.fr"] = {"0.0.0.0"};
    reponsesDNS["page.fr"] = {"10.9.8.7"};
    reponsesDNS["normal.fr"] = {"93.1.2.3"};
    struct Cas {
        EchecChargement type;
        std::optional<std::string> url;
        bool historique;
        std::vector<std::string> filtres;
        std::vector<std::string> chargements;
        int reculs;
    } cas[] = {
        {EchecChargement::hoteIntrouvable, "https://inconnu.fr/", false, {"inconnu.fr:introuvable"}, {}, 0},
        {EchecChargement::connexionSecuriseeImpossible, "https://bloque.fr/x", true, {"bloque.fr:filtre"}, {}, 1},
        {EchecChargement::certificatNonFiable, "https://Bloque.FR./x", true, {"bloque.fr:filtre"}, {}, 1},
        {EchecChargement::connexionImpossible, "https://bloque.fr/x", false, {"bloque.fr:filtre"}, {"html"}, 0},
        {EchecChargement::certificatNonFiable, "https://page.fr/", false, {"page.fr:filtre"}, {"html"}, 0},
        {EchecChargement::delaiDepasse, "https://normal.fr/", false, {}, {}, 0},
        {EchecChargement::connexionPerdue, "https://inconnu.fr/", false, {}, {}, 0},  // not-found only for -1003
        {EchecChargement::autre, "https://bloque.fr/", false, {}, {}, 0},
        {EchecChargement::hoteIntrouvable, "ftp://x", false, {}, {}, 0},
        {EchecChargement::hoteIntrouvable, std::nullopt, false, {}, {}, 0},
    };
    for (const auto& c : cas) {
        filtres.clear();
        vue->chargements.clear();
        vue->reculs = 0;
        vue->historiqueArriere = c.historique;
        vue->urlCourante = c.url;
        int avant = changements;
        m->echec(c.type, c.url);
        toutExecuter();
        EXPECT_EQ(filtres, c.filtres) << c.url.value_or("-");
        EXPECT_EQ(vue->chargements, c.chargements) << c.url.value_or("-");
        EXPECT_EQ(vue->reculs, c.reculs) << c.url.value_or("-");
        EXPECT_EQ(changements, avant + 1) << c.url.value_or("-");
    }
}

TEST_F(MoteurTest, ValidationFinEtNouvellesFenetres) {
    auto m = creer();
    donnees->definirZoom("https://m.youtube.com/", 1.25);
    vue->urlCourante = "https://m.youtube.com/watch?v=1";
    size_t cookies = vue->cookies.size();
    m->validee();
    EXPECT_EQ(vue->cookies.size(), cookies + 1);
    EXPECT_EQ(vue->zoomCourant, 1.25);
    EXPECT_EQ(sauvegardes, 1);
    EXPECT_TRUE(resolus.empty());
    vue->urlCourante = "http://h.fr/";
    m->validee();
    toutExecuter();
    EXPECT_EQ(resolus, std::vector<std::string>{"h.fr"});
    EXPECT_EQ(vue->zoomCourant, 1.0);
    vue->urlCourante = "https://h.fr/";
    m->validee();
    toutExecuter();
    EXPECT_EQ(resolus.size(), 1u);
    EXPECT_EQ(m->imagesMasquees(), 0);

    vue->titreCourant = "Titre";
    m->terminee();
    ASSERT_EQ(donnees->historique.size(), 1u);
    EXPECT_EQ(donnees->historique[0].titre, "Titre");

    ActionNavigation vide = action("about:blank");
    m->nouvelleFenetre(vide);
    m->nouvelleFenetre(action("data:text/html,x.y"));
    m->nouvelleFenetre(action("https://x.fr/"));
    EXPECT_EQ(onglets, std::vector<std::string>{"https://x.fr/"});
}

TEST_F(MoteurTest, ObservateurAdresse) {
    auto m = creer(tuilesSeules({"https://d.fr"}));
    vue->urlCourante = "https://d.fr/page";
    m->changement(plateforme::ProprieteVue::url);
    EXPECT_EQ(m->adresseCourante(), "https://d.fr/page");
    vue->urlCourante = "https://ailleurs.fr/";
    m->changement(plateforme::ProprieteVue::url);
    EXPECT_EQ(m->adresseCourante(), "https://d.fr/page");
    EXPECT_EQ(vue->chargements, std::vector<std::string>{"html"});
    vue->urlCourante = "about:blank";
    m->changement(plateforme::ProprieteVue::url);
    EXPECT_EQ(m->adresseCourante(), "");

    // The home page's form (an internal page) loads what was typed.
    m->message("sntraccueil", "\"d.fr/x\"", [](const std::string&) {});
    m->message("sntraccueil", "\"\"", [](const std::string&) {});
    m->message("sntraccueil", "\"" + std::string(2001, 'a') + "\"", [](const std::string&) {});
    EXPECT_EQ(vue->chargements, (std::vector<std::string>{"html", "url:https://d.fr/x"}));
}
