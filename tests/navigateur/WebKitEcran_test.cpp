// The page-screening script in the real web view, with stand-in sites and a fake model engine that judges an
// image by its address: images hidden until judged, small icons shown at once, late insertion and srcset
// changes re-examined, and verdicts delivered to the frame that posted them (a cross-site iframe whose ids
// collide with the main frame's).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/MoteurEcranTest.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 20) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

PageLocale html(std::string corps) { return tests::pageHTML(std::move(corps)); }

PageLocale svg(int cote) {
    PageLocale p;
    p.typeContenu = "image/svg+xml";
    p.corps = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(cote) + "\" height=\"" +
              std::to_string(cote) + "\"><rect width=\"100%\" height=\"100%\" fill=\"#c33\"/></svg>";
    return p;
}

// Writes the states of the page's images into the title, with the iframe's states it receives.
const char* rapport =
    "<script>var cadre='';addEventListener('message',function(e){cadre=e.data;});"
    "setInterval(function(){var s=[];document.querySelectorAll('img').forEach(function(i){"
    "s.push(i.id+'='+(i.getAttribute('data-sntr')||'-')+':'+getComputedStyle(i).opacity);});"
    "document.title=s.join(' ')+' | '+cadre;},50);</script>";

}  // namespace

class WebKitEcran : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sites = new SitesLocaux();
        sites->servir("site-a.test", "/",
                      html(std::string("<!doctype html><title>A</title><img id=grand src=\"/grand.svg\">"
                                       "<img id=icone src=\"/icone.svg\">"
                                       "<iframe src=\"https://site-b.test/cadre\" width=300 height=300></iframe>"
                                       "<picture><source id=src srcset=\"/grand.svg?0\"><img id=pic "
                                       "src=\"/grand.svg?0\"></picture>"
                                       "<script>setTimeout(function(){document.getElementById('src')"
                                       ".srcset='/grand.svg?1';},800);</script>"
                                       "<script>setTimeout(function(){var i=new Image();i.id='tard';"
                                       "i.src='/douteux.svg';document.body.appendChild(i);},300);</script>") +
                           rapport));
        sites->servir("site-a.test", "/grand.svg", svg(200));
        sites->servir("site-a.test", "/douteux.svg", svg(200));
        sites->servir("site-a.test", "/icone.svg", svg(32));
        sites->servir("site-b.test", "/cadre",
                      html("<!doctype html><img id=b src=\"/b.svg\"><script>setInterval(function(){"
                           "var i=document.getElementById('b');parent.postMessage('b='+"
                           "(i.getAttribute('data-sntr')||'-'),'*');},50);</script>"));
        sites->servir("site-b.test", "/b.svg", svg(200));
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"site-a.test", "site-b.test"})).release();
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
    }
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-ecran-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        donnees = DonneesNavigateur::creer(dossier, plateforme::filePrincipale());
    }
    void TearDown() override {
        moteur.reset();
        std::filesystem::remove_all(dossier);
    }

    void creer() {
        auto d = tests::dependancesEcran(contexte, donnees.get());
        d.preparerAnalyse = [](const std::string&, double, std::function<void(bool)> fini) { fini(true); };
        // The stand-in engine: the verdict is the one the picture's address names.
        d.telechargerImage = [this](const std::string& url, const std::string&,
                                    std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            demandes.push_back(url);
            auto p = svg(url.find("icone") != std::string::npos ? 32 : 200).corps;
            std::vector<uint8_t> o(p.begin(), p.end());
            if (url == "https://site-a.test/grand.svg" && retenir) {
                retenue = [fini, o] { fini(o); };
                return;
            }
            fini(std::move(o));
        };
        d.analyserImage = [](std::vector<uint8_t>, std::optional<std::string> cle,
                             std::function<void(std::optional<ImageJugee>)> fini) {
            const std::string url = cle.value_or("");
            std::string v = url.find("douteux") != std::string::npos       ? "douteux"
                            : url.find("site-b.test") != std::string::npos ? "ok"
                            : url.find("icone") != std::string::npos       ? "ok"
                            : url.find("?1") != std::string::npos          ? "ok"
                                                                           : "bloque";
            if (url.find("grand.svg?0") != std::string::npos) v = "douteux";
            fini(jugementSeul(ada::verdictDepuisTexte(v)));
        };
        moteur = MoteurNavigateur::creer(Filtre{}, std::move(d));
    }
    std::string titre() { return moteur->vue()->titre(); }

    static SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    std::string dossier;
    std::shared_ptr<DonneesNavigateur> donnees;
    std::shared_ptr<MoteurNavigateur> moteur;
    std::vector<std::string> demandes;
    bool retenir = true;
    std::function<void()> retenue;
};

SitesLocaux* WebKitEcran::sites = nullptr;
plateforme::ContexteWeb* WebKitEcran::contexte = nullptr;

TEST_F(WebKitEcran, ImagesJugeesDansLeurPropreCadre) {
    creer();
    moteur->charger("https://site-a.test/");
    // The main frame's large image is judged inappropriate (blurred, shown), the icon is shown without a
    // message, the late image is doubtful, the picture's image is re-sent when its source's srcset changes, and
    // the iframe's own "i1" is revealed in the iframe without touching the main frame's "i1".
    ASSERT_TRUE(attendre([&] { return retenue && titre().find("grand=attente:0 ") == 0; }, 15)) << titre();
    retenir = false;
    retenue();
    const std::string attendu =
        "grand=bloque:1 icone=ok:1 pic=ok:1 tard=douteux:1 | b=ok";
    bool vu = attendre([&] { return titre() == attendu; }, 15);
    EXPECT_TRUE(vu) << titre();
    EXPECT_EQ(moteur->imagesMasquees(), 1);
}

