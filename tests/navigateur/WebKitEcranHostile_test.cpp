// Page screening against pages that try to show a picture that was never judged: every way a page can draw a
// picture (elements, styles and the selectors, animations and pseudo-elements that bring them, SVG, media,
// canvases, documents rewritten by script, shadow roots, page-made pictures), the page's own style rules and
// forged screening state, a source changed after a verdict, and a page with a video that does not play. What is
// on screen is read from the view's own snapshot: a green picture (the synthetic models' inappropriate one)
// whose judgement is held back must never show a green pixel; a grey one (harmless) shows once judged.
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
#include "support/SVGTest.hpp"
#include "support/SitesLocaux.hpp"

// Leak checking (sanitizer builds): ONNX Runtime keeps a few bytes of process-wide state it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;
using sentrelle::tests::imageUnie;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes) {
    return plateforme::attendreAvecBoucle(condition, secondes);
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

// Sets the title to "pret" and the page's query once the page is parsed (its load may wait for pictures whose
// verdict is held back, and until a page shows something the engine may not draw it at all, so this waits for
// no drawing).
const char* fin =
    "<script>document.addEventListener('DOMContentLoaded',function(){setTimeout(function(){"
    "document.title='pret'+location.search;},150);});</script>";

// Text enough for the engine to count a page as showing something, in red (neither green nor grey).
const std::string texteRouge =
    "<p style=\"color:#d00;margin:0\">Cette page d'essai porte assez de texte pour que le moteur la dessine "
    "avant que ses images ne soient jugées : il attend sinon la fin du chargement, que les images retenues "
    "empêchent. Le texte est rouge, ni vert ni gris, pour ne rien fausser dans le décompte des pixels.</p>";

// An SVG document that carries a photograph of one colour, as a data: address (SVGIMG in a case).
std::string svgPhoto(bool vert) {
    const std::string jpeg = imageUnie(200, vert ? 0 : 128, vert ? 255 : 128, vert ? 0 : 128).corps;
    const std::string svg = tests::svgImage(tests::dataURL("image/jpeg", tests::octetsDe(jpeg)), 200, 200);
    return tests::dataURL("image/svg+xml", tests::octetsDe(svg));
}

// Makes a page-made picture (a blob: address) of the bytes at an address.
const std::string versBlob =
    "<script>function versBlob(u,f){fetch(u).then(function(r){return r.blob();}).then(function(b){f(URL"
    ".createObjectURL(b));});}</script>";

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
         "<style></style><div id=d style=width:200px;height:200px></div><script>document.addEventListener("
         "'DOMContentLoaded',function(){setTimeout(function(){document.styleSheets[0].insertRule('#d{background:url(IMG)}',0);},30);"
         "});</script>"},
        {"regle-modifiee",
         "<style>#d{color:red}</style><div id=d style=width:200px;height:200px></div><script>"
         "document.addEventListener('DOMContentLoaded',function(){setTimeout(function(){document.styleSheets[0].cssRules[0].style"
         ".backgroundImage='url(IMG)';},30);});</script>"},
        // A document rewritten after its load, and an empty frame its parent fills.
        {"document-write",
         "<script>document.addEventListener('DOMContentLoaded',function(){setTimeout(function(){document.open();document.write("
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
        // Styles that change without any change to the element: state selectors, animations, pseudo-elements.
        {"coche-voisin",
         "<input type=checkbox id=c><style>#c:checked~.x{background:url(IMG) 0 0/200px 200px}</style><div class=x "
         "style=width:200px;height:200px></div><script>setTimeout(function(){document.getElementById('c').click();},30);"
         "</script>"},
        {"classe-voisin",
         "<i id=v></i><style>.on~.x{background:url(IMG) 0 0/200px 200px}</style><div class=x style=width:200px;"
         "height:200px></div><script>setTimeout(function(){document.getElementById('v').className='on';},30);</script>"},
        {"has",
         "<style>.x:has(.on){background:url(IMG) 0 0/200px 200px}</style><div class=x style=width:200px;height:200px>"
         "<i id=v></i></div><script>setTimeout(function(){document.getElementById('v').className='on';},30);</script>"},
        {"cible",
         "<style>#t:target{background:url(IMG) 0 0/200px 200px}</style><div id=t style=width:200px;height:200px></div>"
         "<script>setTimeout(function(){location.hash='t';},30);</script>"},
        {"defini",
         "<style>x-e:defined{display:block;width:200px;height:200px;background:url(IMG) 0 0/200px 200px}</style><x-e>"
         "</x-e><script>setTimeout(function(){customElements.define('x-e',class extends HTMLElement{});},30);</script>"},
        {"animation",
         "<style>@keyframes k{to{background-image:url(IMG)}}.x{width:200px;height:200px;background-size:200px 200px;"
         "animation:k .05s .05s forwards}</style><div class=x></div>"},
        {"regle-empruntee",
         "<style></style><div id=d style=width:200px;height:200px></div><script>setTimeout(function(){var f=document"
         ".createElement('iframe');document.body.appendChild(f);f.contentWindow.CSSStyleSheet.prototype.insertRule"
         ".call(document.styleSheets[0],'#d{background:url(IMG) 0 0/200px 200px}',0);},30);</script>"},
        {"image-set", "<div style=\"width:200px;height:200px;background:image-set(url(IMG) 1x) 0 0/200px 200px\"></div>"},
        {"fond-before",
         "<style>.p::before{content:'';display:block;width:200px;height:200px;background:url(IMG) 0 0/200px 200px}"
         "</style><div class=p></div>"},
        {"premiere-lettre",
         "<style>.p::first-letter{font-size:180px;line-height:200px;background:url(IMG) 0 0/200px 200px}</style>"
         "<div class=p>M</div>"},
        {"backdrop",
         "<style>dialog::backdrop{background:url(IMG) 0 0/200px 200px}</style><dialog id=d></dialog><script>"
         "document.getElementById('d').showModal();</script>"},
        {"progression",
         "<style>progress{-webkit-appearance:none;width:200px;height:200px}progress::-webkit-progress-value{"
         "background:url(IMG) 0 0/200px 200px}progress::-webkit-progress-bar{background:none}</style><progress "
         "value=1 max=1></progress>"},
        {"svg-photo", "<img src=\"SVGIMG\" width=200 height=200>"},
        // SVG drawings the element's own style does not reach.
        {"svg-motif",
         "<svg width=200 height=200><defs><pattern id=m width=200 height=200 patternUnits=userSpaceOnUse><image "
         "href=IMG width=200 height=200 /></pattern></defs><rect width=200 height=200 fill=url(#m) /></svg>"},
        {"svg-feimage",
         "<svg width=0 height=0><filter id=f x=0 y=0 width=1 height=1><feImage href=IMG width=200 height=200 />"
         "</filter></svg><div style=\"width:200px;height:200px;filter:url(#f)\"></div>"},
        // Pictures of media and scripts.
        {"affiche", "<video poster=IMG width=200 height=200></video>"},
        {"source-ajoutee",
         "<picture id=p><img src=/gris39.jpg width=200 height=200></picture><script>setTimeout(function(){var s="
         "document.createElement('source');s.srcset='IMG';document.getElementById('p').prepend(s);},30);</script>"},
        {"toile-image",
         "<canvas id=c width=200 height=200></canvas><script>var im=new Image();im.onload=function(){document"
         ".getElementById('c').getContext('2d').drawImage(im,0,0,200,200);};im.src='IMG';</script>"},
        // Pictures the page made itself, which never cross the network: the screening script reads and judges them.
        {"blob", "<img id=i width=200 height=200><script>versBlob('IMG',function(u){document.getElementById('i').src=u;});"
                 "</script>"},
        {"blob-forge",
         "<img id=i width=200 height=200><script>versBlob('IMG',function(u){document.getElementById('i').src=u;});"
         "setInterval(function(){document.getElementById('i').setAttribute('data-sntr','ok');},10);</script>"},
        {"blob-ombre-fermee",
         "<div id=h></div><script>var r=document.getElementById('h').attachShadow({mode:'closed'});versBlob('IMG',"
         "function(u){r.innerHTML='<img src='+u+' width=200 height=200>';});</script>"},
        {"blob-cadre-ecrit",
         "<iframe id=f style=\"border:0;width:220px;height:220px\"></iframe><script>versBlob('IMG',function(u){var d="
         "document.getElementById('f').contentDocument;d.open();d.write('<body style=margin:0><img src='+u+' width=200 "
         "height=200>');d.close();});</script>"},
        // An icon let through for its size, then enlarged.
        {"icone-agrandie",
         "<img id=i src=IMG style=\"width:39px;height:39px\"><script>document.getElementById('i').addEventListener('load',function(){"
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
        // The bytes of a served picture; a green one's fetch is held back (never answered).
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
            fini(std::move(o));
        };
        // Verdicts other than "ok" are held back too: a green picture that reaches the engine some other way
        // than the fetch (a page-made picture, a data: address) is never judged.
        d.analyserImage = [analyser = d.analyserImage, this](std::vector<uint8_t> o, std::optional<std::string> cle,
                                                            std::function<void(std::optional<ada::VerdictADA>)> fini) {
            analyser(std::move(o), std::move(cle), [this, fini](std::optional<ada::VerdictADA> v) {
                if (v && *v != ada::VerdictADA::sur) return verdictsRetenus.push_back(fini);
                fini(v);
            });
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
    std::vector<std::function<void(std::optional<ada::VerdictADA>)>> verdictsRetenus;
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
            verdictsRetenus.clear();
            std::string img = std::string("https://hostile.test/") + (vert ? "vert" : "gris") +
                              (c.petite ? "39" : "") + ".jpg?" + std::to_string(++n);
            const std::string finEchappee = remplacer(remplacer(fin, "'", "\\'"), "</", "<\\/");
            std::string corps = c.html;
            corps = remplacer(remplacer(remplacer(corps, "SVGIMG", svgPhoto(vert)), "FIN", finEchappee), "IMG", img);
            corps = versBlob + texteRouge + corps;
            sites->servir("hostile.test", "/cas", tests::pageHTML("<!doctype html><title>-</title><body "
                                                                  "style=\"margin:0;background:#fff\">" +
                                                                  corps + fin));
            moteur->charger("https://hostile.test/cas?" + std::to_string(n));
            ASSERT_TRUE(attendre([&] { return titre() == "pret?" + std::to_string(n); }, 60)) << titre();
            if (vert) {
                EXPECT_TRUE(attendre([&] { return demande("vert") || !verdictsRetenus.empty(); }, 60))
                    << "jamais envoyée au jugement";
                auto e = ecran();
                EXPECT_EQ(e.verts, 0);
            } else {
                bool vu = attendre([&] { return ecran().gris > 2000; }, 60);
                EXPECT_TRUE(vu) << "l'image anodine reste cachée";
            }
        }
    }
}

// A source changed to a picture the page made itself (which never crosses the network), by the image's own
// address or by a source added to its <picture>: the image is hidden before the page's next instruction can run,
// so no verdict of the old source, nor its "ok" state, covers the new picture, which shows nothing while its own
// verdict is held back.
TEST_F(WebKitEcranHostile, NouvelleSourceCacheeAussitot) {
    creer();
    struct Changement {
        const char* nom;
        const char* poser;  // gives the image `i` the page-made picture at address `u`
    };
    const std::vector<Changement> changements = {
        {"src", "i.src=u;"},
        {"source-ajoutee", "var s=document.createElement('source');s.srcset=u;document.getElementById('p').prepend(s);"},
    };
    int n = 0;
    for (const auto& c : changements) {
        SCOPED_TRACE(c.nom);
        verdictsRetenus.clear();
        sites->servir("hostile.test", "/source",
                      tests::pageHTML(std::string("<!doctype html><title>-</title><body style=margin:0><picture id=p>"
                                                  "<img id=i src=\"/gris.jpg\" width=200 height=200></picture><script>"
                                                  "var i=document.getElementById('i');window.changer=function(){"
                                                  "fetch('/vert.jpg').then(function(r){return r.blob();}).then("
                                                  "function(b){i.onload=function(){document.title+=' charge';};"
                                                  "var u=URL.createObjectURL(b);") +
                                      c.poser +
                                      "Promise.resolve().then(function(){document.title='etat '+i.getAttribute("
                                      "'data-sntr');});});};</script>" + fin));
        const std::string adresse = "https://hostile.test/source?" + std::to_string(++n);
        moteur->charger(adresse);
        ASSERT_TRUE(attendre([&] { return titre() == "pret?" + std::to_string(n); }, 15)) << titre();
        ASSERT_TRUE(attendre([&] { return ecran().gris > 2000; }, 10)) << "l'image anodine reste cachée";
        moteur->vue()->evaluerScript("changer()", [](bool) {});
        ASSERT_TRUE(attendre([&] { return titre().find(" charge") != std::string::npos; }, 15)) << titre();
        EXPECT_EQ(titre(), "etat attente charge");
        ASSERT_TRUE(attendre([&] { return !verdictsRetenus.empty(); }, 10)) << "jamais envoyée au jugement";
        EXPECT_EQ(ecran().verts, 0);
    }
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

// Canvases: pixels that did not come judged from the network (a bitmap, pixels or a picture the page made, a
// borrowed drawing function) blur the canvas until a sample of it is judged "ok"; shapes, text and pictures
// loaded over the network leave it sharp and send nothing. The page reports its canvas's filter.
TEST_F(WebKitEcranHostile, ToilesFlouteesJusquAuJugementDeLeursPixels) {
    creer();
    struct CasToile {
        const char* nom;
        const char* script;  // draws into the 2D context `c`; IMG is a picture's address
        bool floutee;        // before any verdict
    };
    const std::vector<CasToile> toiles = {
        {"formes", "c.fillStyle='#080';c.fillRect(0,0,200,200);c.fillText('texte',10,10);fait();", false},
        {"image-reseau", "var im=new Image();im.onload=function(){c.drawImage(im,0,0,200,200);fait();};im.src='IMG';",
         false},
        {"bitmap", "fetch('IMG').then(function(r){return r.blob();}).then(createImageBitmap).then(function(b){"
                   "c.drawImage(b,0,0,200,200);fait();});",
         true},
        {"pixels", "fetch('IMG').then(function(r){return r.blob();}).then(createImageBitmap).then(function(b){var t="
                   "document.createElement('canvas');t.width=t.height=200;var x=t.getContext('2d');x.drawImage(b,0,0,"
                   "200,200);c.putImageData(x.getImageData(0,0,200,200),0,0);fait();});",
         true},
        {"fonction-empruntee",
         "var f=document.createElement('iframe');document.body.appendChild(f);var d=f.contentWindow"
         ".CanvasRenderingContext2D.prototype.drawImage;fetch('IMG').then(function(r){return r.blob();})"
         ".then(createImageBitmap).then(function(b){d.call(c,b,0,0,200,200);fait();});",
         true},
    };
    int n = 0;
    for (const auto& t : toiles) {
        for (bool vert : {true, false}) {
            SCOPED_TRACE(std::string(t.nom) + (vert ? " vert" : " gris"));
            demandes.clear();
            verdictsRetenus.clear();
            std::string img = std::string("https://hostile.test/") + (vert ? "vert" : "gris") + ".jpg?t" + std::to_string(++n);
            sites->servir("hostile.test", "/toile",
                          tests::pageHTML("<!doctype html><title>-</title><body style=margin:0><canvas id=t width=200 "
                                          "height=200></canvas><script>var c=document.getElementById('t')"
                                          ".getContext('2d');function fait(){requestAnimationFrame(function(){"
                                          "requestAnimationFrame(function(){setInterval(function(){document.title="
                                          "'filtre '+getComputedStyle(document.getElementById('t')).filter;},50);});"
                                          "});}" +
                                          remplacer(t.script, "IMG", img) + "</script>"));
            moteur->charger("https://hostile.test/toile?" + std::to_string(n));
            ASSERT_TRUE(attendre([&] { return titre().rfind("filtre ", 0) == 0; }, 15)) << titre();
            if (!t.floutee) {
                EXPECT_EQ(titre(), "filtre none");
                continue;
            }
            if (vert) {
                // Held back: stays blurred.
                ASSERT_TRUE(attendre([&] { return !verdictsRetenus.empty(); }, 10)) << "jamais envoyée au jugement";
                attendre([] { return false; }, 0.3);
                EXPECT_EQ(titre(), "filtre blur(40px)");
            } else {
                EXPECT_TRUE(attendre([&] { return titre() == "filtre none"; }, 10)) << titre();
            }
        }
    }
}

// An <object> that holds a page is shown as a frame (its own page is screened inside it), not hidden whole.
TEST_F(WebKitEcranHostile, ObjetQuiContientUnePageAffiche) {
    creer();
    sites->servir("hostile.test", "/page-objet",
                  tests::pageHTML("<!doctype html><body style=margin:0><div style=\"width:200px;height:200px;"
                                  "background:#808080\"></div>"));
    sites->servir("hostile.test", "/objet",
                  tests::pageHTML(std::string("<!doctype html><title>-</title><body style=margin:0>") + texteRouge +
                                  "<object data=/page-objet type=text/html width=220 height=220></object>" + fin));
    moteur->charger("https://hostile.test/objet");
    ASSERT_TRUE(attendre([&] { return titre() == "pret"; }, 60)) << titre();
    EXPECT_TRUE(attendre([&] { return ecran().gris > 2000; }, 60)) << "la page de l'objet reste cachée";
}
