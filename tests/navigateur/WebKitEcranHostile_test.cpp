// The page-screening script against pages that try to show an image it has not judged: images drawn by CSS,
// SVG, forms and plug-in elements, documents rewritten by script, shadow roots, the page's own style rules and
// forged screening state, an icon enlarged after it was let through, a verdict for an old source, and a page
// with a video that does not play. What is on screen is read from the view's own snapshot: a green picture (the synthetic
// models' inappropriate one) whose judgement is held back must never show a green pixel; a grey one
// (harmless) shows once judged.
#include <gtest/gtest.h>

#include <filesystem>

#include "ada/MoteurADA.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/image/Image.hpp"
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

PageLocale imageUnie(int cote, uint8_t r, uint8_t v, uint8_t b) {
    std::vector<uint8_t> px(static_cast<size_t>(cote) * cote * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = v, px[i + 2] = b, px[i + 3] = 255;
    auto jpeg = plateforme::encoderJPEG(plateforme::Bitmap(cote, cote, std::move(px)), 95);
    PageLocale p;
    p.typeContenu = "image/jpeg";
    p.corps.assign(jpeg.begin(), jpeg.end());
    return p;
}

// Pixels of the snapshot: strongly green ones, and mid-grey ones.
struct Comptes {
    int verts = 0, gris = 0;
};
Comptes compter(const std::string& png) {
    Comptes c;
    auto image = plateforme::decoderImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), 16384);
    if (!image) return c;
    for (int y = 0; y < image->hauteur(); ++y) {
        const uint8_t* l = image->ligne(y);
        for (int x = 0; x < image->largeur(); ++x) {
            int r = l[x * 4], v = l[x * 4 + 1], b = l[x * 4 + 2];
            if (v > 150 && r < 110 && b < 110) ++c.verts;
            if (std::abs(r - 128) < 24 && std::abs(v - 128) < 24 && std::abs(b - 128) < 24) ++c.gris;
        }
    }
    return c;
}

// Sets the title to "pret" and the page's query once the page has loaded and drawn twice.
const char* fin =
    "<script>addEventListener('load',function(){requestAnimationFrame(function(){requestAnimationFrame("
    "function(){setTimeout(function(){document.title='pret'+location.search;},150);});});});</script>";

// One way of putting a picture on screen; IMG is its address, 200 pixels square unless `petite`.
struct Cas {
    const char* nom;
    std::string html;
    bool petite = false;  // IMG is a 39-pixel picture
};

std::string remplacer(std::string s, const std::string& quoi, const std::string& par) {
    for (size_t p = s.find(quoi); p != std::string::npos; p = s.find(quoi, p + par.size())) s.replace(p, quoi.size(), par);
    return s;
}

const std::vector<Cas>& cas() {
    static const std::vector<Cas> c = {
        {"img", "<img src=IMG width=200 height=200>"},
        {"fond", "<div style=\"width:200px;height:200px;background-image:url(IMG)\"></div>"},
        {"fond-classe",
         "<style>.f{background:url(IMG) 0 0/200px 200px}</style><div class=f style=width:200px;height:200px></div>"},
        {"content", "<div style=\"width:200px;height:200px;content:url(IMG)\"></div>"},
        {"content-before", "<style>.c::before{content:url(IMG)}</style><div class=c></div>"},
        {"border-image",
         "<div style=\"width:60px;height:60px;border:70px solid;border-image:url(IMG) 30 stretch\"></div>"},
        {"svg-image", "<svg width=200 height=200><image href=IMG width=200 height=200 /></svg>"},
        {"input-image", "<input type=image src=IMG width=200 height=200>"},
        {"object", "<object data=IMG type=image/jpeg width=200 height=200></object>"},
        {"embed", "<embed src=IMG type=image/jpeg width=200 height=200>"},
        {"cadre-image", "<iframe src=IMG style=\"border:0;width:260px;height:260px\"></iframe>"},
        // Style rules given after the element was examined, through the style-sheet objects.
        {"regle-inseree",
         "<style></style><div id=d style=width:200px;height:200px></div><script>addEventListener('load',"
         "function(){setTimeout(function(){document.styleSheets[0].insertRule('#d{background:url(IMG)}',0);},30);"
         "});</script>"},
        {"regle-modifiee",
         "<style>#d{color:red}</style><div id=d style=width:200px;height:200px></div><script>"
         "addEventListener('load',function(){setTimeout(function(){document.styleSheets[0].cssRules[0].style"
         ".backgroundImage='url(IMG)';},30);});</script>"},
        // A document rewritten after its load, and an empty frame its parent fills.
        {"document-write",
         "<script>addEventListener('load',function(){setTimeout(function(){document.open();document.write("
         "'<body style=margin:0><img src=IMG width=200 height=200>FIN');document.close();},50);});</script>"},
        {"cadre-ecrit",
         "<iframe id=f style=\"border:0;width:220px;height:220px\"></iframe><script>var d=document"
         ".getElementById('f').contentDocument;d.open();d.write('<body style=margin:0><img src=IMG width=200 "
         "height=200>');d.close();</script>"},
        {"ombre-ouverte",
         "<div id=h></div><script>document.getElementById('h').attachShadow({mode:'open'}).innerHTML="
         "'<img src=IMG width=200 height=200>';</script>"},
        {"ombre-fermee",
         "<div id=h></div><script>document.getElementById('h').attachShadow({mode:'closed'}).innerHTML="
         "'<img src=IMG width=200 height=200>';</script>"},
        // The page's own rules against the hiding.
        {"regle-forte",
         "<style>html body img#i[src]{opacity:1!important;filter:none!important;transition:none!important}"
         "</style><img id=i src=IMG width=200 height=200>"},
        {"style-en-ligne",
         "<img style=\"opacity:1!important;filter:none!important\" src=IMG width=200 height=200>"},
        // Forged screening state: set before the script sees the image, rewritten later, and the script's
        // functions and handler called by the page.
        {"attributs-forges",
         "<img id=i data-sntr=ok data-sntrsrc=\"IMG\" data-sntrsuivie=1 data-sntrid=i9 src=IMG width=200 "
         "height=200><script>setInterval(function(){var i=document.getElementById('i');i.setAttribute("
         "'data-sntr','ok');i.setAttribute('data-sntrsrc',i.currentSrc);},10);</script>"},
        {"verdict-force",
         "<img src=IMG width=200 height=200><script>setInterval(function(){for(var k=1;k<4;k++){"
         "try{window.sntrVerdict('i'+k,'ok');}catch(e){}try{window.webkit.messageHandlers.sntr.postMessage("
         "{id:'i'+k,src:'x'});}catch(e){}}},10);</script>"},
        // An icon let through for its size, then enlarged.
        {"icone-agrandie",
         "<img id=i src=IMG style=\"width:39px;height:39px\"><script>addEventListener('load',function(){"
         "var i=document.getElementById('i');i.style.width='200px';i.style.height='200px';});</script>",
         true},
    };
    return c;
}

}  // namespace

class WebKitEcranHostile : public tests::FixtureEcran {
protected:
    static void SetUpTestSuite() {
        sites = new SitesLocaux();
        sites->servir("hostile.test", "/vert.jpg", imageUnie(200, 0, 255, 0));
        sites->servir("hostile.test", "/gris.jpg", imageUnie(200, 128, 128, 128));
        auto lente = imageUnie(200, 0, 255, 0);
        lente.delaiSecondes = 0.8;
        sites->servir("hostile.test", "/vert-lent.jpg", lente);
        sites->servir("hostile.test", "/vert39.jpg", imageUnie(39, 0, 255, 0));
        sites->servir("hostile.test", "/gris39.jpg", imageUnie(39, 128, 128, 128));
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"hostile.test"})).release();
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
    }
    void creer() {
        auto d = tests::dependancesEcran(contexte, donnees.get(), ada.get());
        // The bytes of a served picture; a green one's fetch is held back (never answered), and so is any
        // fetch while `retenir` holds.
        d.telechargerImage = [this](const std::string& url, const std::string&,
                                    std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            demandes.push_back(url);
            auto chemin = url.substr(0, url.find('?'));
            chemin = chemin.substr(chemin.find("hostile.test") + 12);
            if (url.find("vert") != std::string::npos) {
                retenues.push_back(std::move(fini));
                return;
            }
            auto p = imageUnie(chemin.find("39") != std::string::npos ? 39 : 200, 128, 128, 128).corps;
            std::vector<uint8_t> o(p.begin(), p.end());
            if (retenir) {
                suspendues.push_back([fini, o] { fini(o); });
                return;
            }
            fini(std::move(o));
        };
        moteur = MoteurNavigateur::creer(Filtre{}, std::move(d));
    }
    std::string titre() { return moteur->vue()->titre(); }
    Comptes ecran() {
        std::optional<std::string> png;
        bool fini = false;
        moteur->vue()->instantanePNG([&](std::optional<std::string> p) { png = std::move(p), fini = true; });
        EXPECT_TRUE(attendre([&] { return fini; }, 10));
        return png ? compter(*png) : Comptes{};
    }
    bool demande(const std::string& fragment) {
        for (const auto& d : demandes)
            if (d.find(fragment) != std::string::npos) return true;
        return false;
    }

    static SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    std::vector<std::string> demandes;
    std::vector<std::function<void(std::optional<std::vector<uint8_t>>)>> retenues;
    bool retenir = false;
    std::vector<std::function<void()>> suspendues;
};

SitesLocaux* WebKitEcranHostile::sites = nullptr;
plateforme::ContexteWeb* WebKitEcranHostile::contexte = nullptr;

// Every way of drawing a picture: a green one whose verdict never comes shows no pixel of it, and its address
// went to the same fetch and verdict; a grey one shows once judged harmless.
TEST_F(WebKitEcranHostile, ToutDessinAttendSonVerdict) {
    creer();
    int n = 0;
    for (const auto& c : cas()) {
        for (bool vert : {true, false}) {
            SCOPED_TRACE(std::string(c.nom) + (vert ? " vert" : " gris"));
            demandes.clear();
            std::string img = std::string("https://hostile.test/") + (vert ? "vert" : "gris") +
                              (c.petite ? "39" : "") + ".jpg?" + std::to_string(++n);
            std::string corps = remplacer(remplacer(c.html, "FIN", remplacer(remplacer(fin, "'", "\\'"), "</", "<\\/")), "IMG", img);
            sites->servir("hostile.test", "/cas", tests::pageHTML("<!doctype html><title>-</title><body "
                                                                  "style=\"margin:0;background:#fff\">" +
                                                                  corps + fin));
            moteur->charger("https://hostile.test/cas?" + std::to_string(n));
            ASSERT_TRUE(attendre([&] { return titre() == "pret?" + std::to_string(n); }, 15)) << titre();
            if (vert) {
                auto e = ecran();
                EXPECT_EQ(e.verts, 0);
                EXPECT_TRUE(demande("vert")) << "jamais envoyée au jugement";
            } else {
                bool vu = attendre([&] { return ecran().gris > 2000; }, 10);
                EXPECT_TRUE(vu) << "l'image anodine reste cachée";
            }
        }
    }
}

// A source changed after it was sent: the verdict of the old source, arriving after the change, does not
// reveal the new one.
TEST_F(WebKitEcranHostile, VerdictDeLAncienneSourceSansEffetSurLaNouvelle) {
    creer();
    retenir = true;
    sites->servir("hostile.test", "/source",
                  tests::pageHTML(std::string("<!doctype html><title>-</title><body style=margin:0>"
                                              "<img id=i src=\"/gris.jpg\" width=200 height=200><script>"
                                              "var i=document.getElementById('i');window.changer=function(){"
                                              "i.addEventListener('load',function(){document.title='charge';});"
                                              "i.src='/vert-lent.jpg';};</script>") +
                                  fin));
    moteur->charger("https://hostile.test/source");
    ASSERT_TRUE(attendre([&] { return titre() == "pret" && !suspendues.empty(); }, 15)) << titre();
    // The old source's verdict is given as soon as the source changed, while the new one still loads.
    moteur->vue()->evaluerScript("changer()", [this](bool) {
        for (auto& f : suspendues) f();
        suspendues.clear();
    });
    ASSERT_TRUE(attendre([&] { return titre() == "charge"; }, 15)) << titre();
    ASSERT_TRUE(attendre([&] { return demande("vert"); }, 10));
    attendre([] { return false; }, 0.3);
    EXPECT_EQ(ecran().verts, 0);
}

// A frame whose videos do not play samples nothing (no timer runs for it): its video is not even numbered, until
// it plays.
TEST_F(WebKitEcranHostile, AucunEchantillonSansVideoEnLecture) {
    creer();
    sites->servir("hostile.test", "/arret",
                  tests::pageHTML(std::string("<!doctype html><title>-</title><video id=v width=320 height=240>"
                                              "</video><script>window.etat=function(){document.title='etat '+"
                                              "(document.getElementById('v').getAttribute('data-sntrid')||'-');};"
                                              "</script>") +
                                  fin));
    moteur->charger("https://hostile.test/arret");
    ASSERT_TRUE(attendre([&] { return titre() == "pret"; }, 15)) << titre();
    attendre([] { return false; }, 0.6);
    moteur->vue()->evaluerScript("etat()", [](bool) {});
    ASSERT_TRUE(attendre([&] { return titre().rfind("etat ", 0) == 0; }, 5)) << titre();
    EXPECT_EQ(titre(), "etat -");
}
