// What a page still sees of its pictures once every one of them comes through the application's own scheme,
// judged: in the real engine, with a grey (harmless) picture fetched through the stand-in sites with their real
// headers. A canvas stays readable where a plain browser leaves it readable and tainted where it taints it; a
// cross-origin load follows the picture server's own access headers; the page reads the original addresses;
// and the engine does not ask again for a picture its memory cache holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Image.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/reseau/RecuperateurImages.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/FixtureEcranTest.hpp"
#include "support/MoteurEcranTest.hpp"
#include "support/SitesLocaux.hpp"

// Leak checking (sanitizer builds): ONNX Runtime keeps a few bytes of process-wide state it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

PageLocale imageGrise() { return tests::imageUnie(200, 128, 128, 128); }

std::vector<std::string> mots(const std::string& s) {
    std::istringstream e(s);
    std::vector<std::string> r;
    for (std::string m; e >> m;) r.push_back(m);
    return r;
}

}  // namespace

class WebKitImagesReseau : public tests::FixtureEcran {
protected:
    static void SetUpTestSuite() {
        sites = new SitesLocaux();
        sites->servir("page.test", "/gris.jpg", imageGrise());
        sites->servir("autre.test", "/ferme.jpg", imageGrise());
        auto ouverte = imageGrise();
        ouverte.entetes["Access-Control-Allow-Origin"] = "https://page.test";
        sites->servir("autre.test", "/ouvert.jpg", ouverte);
        ca = sites->dossier() + "/ca.pem";
        std::ofstream(ca) << sites->certificatPEM();
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"page.test", "autre.test"})).release();
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
    }
    // A screened view whose pictures are fetched through the stand-in sites, every fetch noted: those of the
    // engine's requests (with the server's headers) and those of the page script's messages.
    void creer() {
        auto d = tests::dependancesEcran(contexte, donnees.get(), ada.get());
        d.recevoirImage = [this](const plateforme::DemandeImage& dm,
                                 std::function<void(std::optional<plateforme::ReponseImage>)> fini) {
            demandes.push_back(dm);
            auto q = tests::requeteImageSites(*sites, dm.url, dm.referent, ca);
            q.origine = dm.origine;
            plateforme::recupererImageWebEntetes(std::move(q), plateforme::filePrincipale(),
                                                 [fini](std::optional<plateforme::ImageRecue> r) {
                                                     if (!r) return fini(std::nullopt);
                                                     plateforme::ReponseImage rep;
                                                     rep.octets = std::move(r->corps);
                                                     if (r->typeContenu.rfind("image/", 0) == 0)
                                                         rep.typeMime = r->typeContenu;
                                                     rep.accesOrigine = r->accesOrigine;
                                                     rep.accesIdentifiants = r->accesIdentifiants;
                                                     fini(std::move(rep));
                                                 });
        };
        d.telechargerImage = [this](const std::string& url, const std::string& referent,
                                    std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            telechargees.push_back(url);
            plateforme::recupererImageWeb(tests::requeteImageSites(*sites, url, referent, ca),
                                          plateforme::filePrincipale(), std::move(fini));
        };
        moteur = MoteurNavigateur::creer(Filtre{}, std::move(d));
    }
    std::string titre() { return moteur->vue()->titre(); }
    // Loads a page of page.test whose script ends with fin(result), and returns that result (one other than
    // `avant`).
    std::string charger(const std::string& chemin, const std::string& corps, const std::string& avant = "") {
        sites->servir("page.test", chemin,
                      tests::pageHTML("<!doctype html><title>-</title><script>function fin(t){document.title='fin '+"
                                      "location.pathname+' '+t;}</script><body>" +
                                      corps));
        moteur->charger("https://page.test" + chemin);
        const std::string debut = "fin " + chemin + " ";
        std::string r;
        bool fini = attendre(
            [&] {
                auto t = titre();
                if (t.rfind(debut, 0) != 0 || t.substr(debut.size()) == avant) return false;
                r = t.substr(debut.size());
                return true;
            },
            20);
        EXPECT_TRUE(fini) << chemin << " : " << titre();
        return r;
    }
    int fetches(const std::string& url) const {
        int n = 0;
        for (const auto& d : demandes) n += d.url == url;
        for (const auto& t : telechargees) n += t == url;
        return n;
    }

    static SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    static std::string ca;
    std::vector<plateforme::DemandeImage> demandes;
    std::vector<std::string> telechargees;
};

SitesLocaux* WebKitImagesReseau::sites = nullptr;
plateforme::ContexteWeb* WebKitImagesReseau::contexte = nullptr;
std::string WebKitImagesReseau::ca;

// The page reads its pictures as a plain browser lets it: a same-origin picture and a cross-origin one its
// server opens to the page leave a canvas readable (and show the real picture, not a rendition); a cross-origin
// request the server does not open fails; a cross-origin picture loaded without one draws but taints the
// canvas. The page reads the pictures' original addresses, and the engine asks nothing again for a picture it
// keeps in memory when its page loads a second time.
TEST_F(WebKitImagesReseau, LaPageVoitSesImagesCommeSansFiltre) {
    creer();
    const std::string lire =
        "<script>function lire(i){var c=document.createElement('canvas');c.width=c.height=8;var x=c.getContext('2d');"
        "x.drawImage(i,0,0,8,8);try{var d=x.getImageData(4,4,1,1).data;fin('lisible '+("
        "Math.abs(d[0]-128)<12&&Math.abs(d[1]-128)<12&&Math.abs(d[2]-128)<12?'gris':d[0]+','+d[1]+','+d[2]));}"
        "catch(e){fin('illisible '+e.name);}}</script>";
    struct Cas {
        const char* nom;
        const char* attributs;
        const char* image;
        const char* attendu;
        bool origine;  // the request carries the page's Origin
    };
    const Cas table[] = {
        {"meme-origine", "", "https://page.test/gris.jpg", "lisible gris", false},
        {"autre-origine-ouverte", "crossorigin=anonymous", "https://autre.test/ouvert.jpg", "lisible gris", true},
        {"autre-origine-fermee", "crossorigin=anonymous", "https://autre.test/ferme.jpg", "erreur", true},
        {"autre-origine-sans-cors", "", "https://autre.test/ferme.jpg", "illisible SecurityError", false},
    };
    int n = 0;
    for (const auto& c : table) {
        SCOPED_TRACE(c.nom);
        demandes.clear();
        std::string image = std::string(c.image) + "?" + std::to_string(++n);
        EXPECT_EQ(charger("/toile" + std::to_string(n),
                          lire + "<img " + c.attributs + " onload=lire(this) onerror=\"fin('erreur')\" src=\"" +
                              image + "\" width=200 height=200>"),
                  c.attendu);
        ASSERT_EQ(demandes.size(), 1u);
        EXPECT_EQ(demandes[0].url, image);
        EXPECT_EQ(demandes[0].origine, c.origine ? "https://page.test" : "");
    }

    {
        SCOPED_TRACE("adresses");
        auto t = charger("/adresses",
                         "<img id=i src=/gris.jpg?img width=200 height=200><div id=d style=\"width:200px;height:200px;"
                         "background-image:url(/gris.jpg?fond)\"></div><script>addEventListener('load',function(){var r=["
                         "document.getElementById('i').currentSrc,getComputedStyle(document.getElementById('d'))"
                         ".backgroundImage];performance.getEntriesByType('resource').forEach(function(e){r.push(e.name);});"
                         "fin(r.join(' '));});</script>");
        EXPECT_EQ(t.find("sntr-image"), std::string::npos) << t;
        auto m = mots(t);
        ASSERT_GE(m.size(), 2u) << t;
        EXPECT_EQ(m[0], "https://page.test/gris.jpg?img");
        EXPECT_EQ(m[1], "url(\"https://page.test/gris.jpg?fond\")");
        std::vector<std::string> entrees(m.begin() + 2, m.end());
        EXPECT_THAT(entrees, ::testing::IsSupersetOf({"https://page.test/gris.jpg?img", "https://page.test/gris.jpg?fond"}))
            << t;
    }

    {
        SCOPED_TRACE("cache");
        // The title, once the picture is judged and shown, names the document (each load its own).
        const std::string corps =
            "<img id=i src=/gris.jpg?cache width=200 height=200><script>addEventListener('load',function(){"
            "(function voir(){if(document.getElementById('i').getAttribute('data-sntr')==='ok')fin('ok '+"
            "performance.timeOrigin);else requestAnimationFrame(voir);})();});</script>";
        auto premier = charger("/cache", corps);
        ASSERT_EQ(premier.rfind("ok ", 0), 0u) << premier;
        int avant = fetches("https://page.test/gris.jpg?cache");
        EXPECT_GE(avant, 1);
        auto second = charger("/cache", corps, premier);
        ASSERT_EQ(second.rfind("ok ", 0), 0u) << second;
        // WebKit's memory cache holds the picture: the engine asks nothing again, and the image element's
        // message finds the verdict the tab already has (no fetch of its own).
        int demandesCache = 0;
        for (const auto& d : demandes) demandesCache += d.url == "https://page.test/gris.jpg?cache";
        EXPECT_EQ(demandesCache, 1);
        EXPECT_EQ(fetches("https://page.test/gris.jpg?cache"), avant);
    }
}
