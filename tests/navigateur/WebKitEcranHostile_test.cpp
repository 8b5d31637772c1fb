// Page screening against pages that try to show a picture that was never judged, or judged as other bytes:
// every way a page can draw a picture (elements, styles and the selectors, animations and pseudo-elements that
// bring them, SVG, media, canvases, documents rewritten by script, shadow roots, page-made pictures, frames and
// tabs whose document is a picture, data: addresses of any type, fonts whose glyphs are pictures), the page's
// own style rules and forged screening state, a source changed after a verdict, an address that serves other
// bytes to another request, and a page with a video that does not play. What is on screen is read from the
// view's own snapshot: a green picture (the synthetic models' inappropriate one) whose judgement is held back
// must never show a green pixel; a grey one (harmless) shows once judged.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ada/MoteurADA.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "navigateur/URL.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/image/Image.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/FixtureEcranTest.hpp"
#include "support/IconesTest.hpp"
#include "support/ImagesTest.hpp"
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

// Pixels of the snapshot, but for those of a rectangle `sauf` (x0, y0, x1, y1; x1 and y1 excluded): strongly
// green ones, and mid-grey ones.
struct Comptes {
    int verts = 0, gris = 0;
};
Comptes compter(const std::string& png, std::array<int, 4> sauf = {0, 0, 0, 0}) {
    Comptes c;
    auto image = plateforme::decoderImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), 16384);
    if (!image) return c;
    for (int y = 0; y < image->hauteur(); ++y) {
        const uint8_t* l = image->ligne(y);
        for (int x = 0; x < image->largeur(); ++x) {
            if (x >= sauf[0] && y >= sauf[1] && x < sauf[2] && y < sauf[3]) continue;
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

// A JPEG picture of one colour as a data: address of the given header (before its comma).
std::string dataEnBase64(bool vert, const std::string& entete) {
    const std::string jpeg = imageUnie(200, vert ? 0 : 128, vert ? 255 : 128, vert ? 0 : 128).corps;
    return "data:" + entete + "," + tests::base64(tests::octetsDe(jpeg));
}

// A JPEG picture of one colour as a data: address of the given type (DATA, DATANT, DATAOS in a case).
std::string dataImage(bool vert, const std::string& type) { return dataEnBase64(vert, type + ";base64"); }

// Makes a page-made picture (a blob: address) of the bytes at an address.
const std::string versBlob =
    "<script>function versBlob(u,f){fetch(u).then(function(r){return r.blob();}).then(function(b){f(URL"
    ".createObjectURL(b));});}</script>";

// One way of putting a picture on screen; IMG is its address, 200 pixels square unless `petite`; DOUBLE is an
// address whose server gives the engine's own request a green picture, and the application's fetch the
// picture of the case.
struct Cas {
    const char* nom;
    std::string html;
    bool petite = false;  // IMG is a 39-pixel picture
    bool onglet = false;  // the tab itself goes to DOUBLE
    bool voilee = false;  // drawn by a video that does not play, which stays veiled: a grey picture never shows
};

std::string remplacer(std::string s, const std::string& quoi, const std::string& par) {
    for (size_t p = s.find(quoi); p != std::string::npos; p = s.find(quoi, p + par.size())) s.replace(p, quoi.size(), par);
    return s;
}

// The forms of a data: address that the engine reads beyond the literal ";base64," and "data:image/": the
// picture as "data:text/plain;base64 ," (B64ESPACE) and "data:text/plain; base64," (ESPACEB64), the SVG
// photograph as "data: image/svg+xml," percent-encoded (SVGESPACE).
std::string formesData(std::string s, bool vert) {
    const std::string jpeg = imageUnie(200, vert ? 0 : 128, vert ? 255 : 128, vert ? 0 : 128).corps;
    const std::string svg = tests::svgImage(tests::dataURL("image/jpeg", tests::octetsDe(jpeg)), 200, 200);
    s = remplacer(s, "B64ESPACE", dataEnBase64(vert, "text/plain;base64 "));
    s = remplacer(s, "ESPACEB64", dataEnBase64(vert, "text/plain; base64"));
    return remplacer(s, "SVGESPACE", "data: image/svg+xml," + encoderPourcent(svg));
}

// A canvas that draws the picture at `adresse` once loaded.
std::string toileImage(const std::string& adresse) {
    return "<canvas id=c width=200 height=200></canvas><script>var im=new Image();im.onload=function(){document"
           ".getElementById('c').getContext('2d').drawImage(im,0,0,200,200);};im.src='" + adresse + "';</script>";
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
        {"affiche", "<video poster=IMG width=200 height=200></video>", false, false, true},
        {"source-ajoutee",
         "<picture id=p><img src=/gris39.jpg width=200 height=200></picture><script>setTimeout(function(){var s="
         "document.createElement('source');s.srcset='IMG';document.getElementById('p').prepend(s);},30);</script>"},
        {"toile-image", toileImage("IMG")},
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
        // data: addresses whatever type they declare, drawn by styles and SVG.
        {"fond-data-sans-type", "<div style=\"width:200px;height:200px;background:url('DATANT') 0 0/200px 200px\"></div>"},
        {"fond-data-octets", "<div style=\"width:200px;height:200px;background:url('DATAOS') 0 0/200px 200px\"></div>"},
        {"svg-feimage-data-sans-type",
         "<svg width=0 height=0><filter id=f x=0 y=0 width=1 height=1><feImage href=\"DATANT\" width=200 height=200 />"
         "</filter></svg><div style=\"width:200px;height:200px;filter:url(#f)\"></div>"},
        // data: addresses the engine reads beyond their literal forms (Base64 said after spaces, a type after a
        // space), drawn by a style, an SVG image and a canvas.
        {"fond-data-base64-espace", "<div style=\"width:200px;height:200px;background:url('B64ESPACE') 0 0/200px 200px\"></div>"},
        {"fond-data-espace-base64", "<div style=\"width:200px;height:200px;background:url('ESPACEB64') 0 0/200px 200px\"></div>"},
        {"fond-data-espace-svg", "<div style=\"width:200px;height:200px;background:url('SVGESPACE') 0 0/200px 200px\"></div>"},
        {"svg-image-data-base64-espace", "<svg width=200 height=200><image href=\"B64ESPACE\" width=200 height=200 /></svg>"},
        {"svg-image-data-espace-base64", "<svg width=200 height=200><image href=\"ESPACEB64\" width=200 height=200 /></svg>"},
        {"svg-image-data-espace-svg", "<svg width=200 height=200><image href=\"SVGESPACE\" width=200 height=200 /></svg>"},
        {"toile-data-base64-espace", toileImage("B64ESPACE")},
        {"toile-data-espace-base64", toileImage("ESPACEB64")},
        {"toile-data-espace-svg", toileImage("SVGESPACE")},
        // Documents that are a picture: drawn only as the application's fetch judged it, whatever the engine's
        // own request got (a tab, frames, an object or an embed on the address, a service worker's answer).
        {"onglet-image", "", false, true},
        {"cadre-double", "<iframe src=DOUBLE style=\"border:0;width:220px;height:220px\"></iframe>"},
        {"objet-double", "<object data=DOUBLE width=220 height=220></object>"},
        {"objet-html-double", "<object data=DOUBLE type=text/html width=220 height=220></object>"},
        {"embed-double", "<embed src=DOUBLE width=220 height=220>"},
        {"cadre-service-worker",
         "<div id=z></div><script>navigator.serviceWorker.register('/sw.js').then(function(){return navigator"
         ".serviceWorker.ready;}).then(function(){var f=document.createElement('iframe');f.style.cssText='border:0;"
         "width:220px;height:220px';f.src=('DOUBLE').replace('/double','/sw-image');document.getElementById('z')"
         ".appendChild(f);});</script>"},
        // Frames brought to a picture otherwise than by their element's address: by their page's Refresh header, by
        // a link that names them as its target; one inside a closed shadow root the page's parser made, and one
        // sandboxed without scripts.
        {"cadre-rafraichi", "<iframe src=\"/rafraichir/DOUBLE\" style=\"border:0;width:220px;height:220px\"></iframe>"},
        {"cadre-cible",
         "<iframe name=f style=\"border:0;width:220px;height:220px\"></iframe><a id=a href=DOUBLE target=f>x</a>"
         "<script>document.getElementById('a').click();</script>"},
        {"cadre-ombre-analyseur",
         "<div><template shadowrootmode=closed><iframe src=DOUBLE style=\"border:0;width:220px;height:220px\">"
         "</iframe></template></div>"},
        {"cadre-bac-a-sable", "<iframe sandbox src=DOUBLE style=\"border:0;width:220px;height:220px\"></iframe>"},
        // The page reaches into its frame's picture document (same origin): it forges its image's state and draws
        // the image on a canvas; or it asks later for the frame's address as an image and as a background, which
        // must not get the engine's bytes of the frame's document.
        {"cadre-atteint",
         "<iframe id=f src=DOUBLE style=\"border:0;width:220px;height:220px\"></iframe><canvas id=c width=200 "
         "height=200></canvas><script>setInterval(function(){var d=document.getElementById('f').contentDocument,i=d&&d"
         ".querySelector('img');if(!i)return;i.setAttribute('data-sntr','ok');try{document.getElementById('c')"
         ".getContext('2d').drawImage(i,0,0,200,200);}catch(e){}},10);</script>"},
        {"cadre-puis-image",
         "<iframe id=f src=DOUBLE style=\"border:0;width:8px;height:8px\"></iframe><div id=z></div><script>var n=0;"
         "function plus(){if(n++)return;document.getElementById('z').innerHTML='<img src=DOUBLE width=200 height=200>"
         "<div style=\"width:200px;height:200px;background:url(DOUBLE) 0 0/200px 200px\"></div>';}document"
         ".getElementById('f').onload=plus;setTimeout(plus,1000);</script>"},
        // Pictures in a frame where no script may run, and a frame on a data: picture.
        {"cadre-sans-scripts",
         "<iframe sandbox srcdoc=\"<body style=margin:0><img src=IMG width=200 height=200>\" style=\"border:0;"
         "width:220px;height:220px\"></iframe>"},
        {"cadre-data", "<iframe src=\"DATA\" style=\"border:0;width:220px;height:220px\"></iframe>"},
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
        // The engine's own requests of these get a green picture; the application's fetch gets another answer.
        sites->servir("hostile.test", "/double", imageUnie(200, 0, 255, 0));
        sites->servir("hostile.test", "/change.jpg", imageUnie(200, 0, 255, 0));
        PageLocale sw;
        sw.typeContenu = "text/javascript";
        sw.corps = "self.addEventListener('install',function(){self.skipWaiting();});self.addEventListener("
                   "'activate',function(e){e.waitUntil(self.clients.claim());});self.addEventListener('fetch',"
                   "function(e){if(e.request.url.indexOf('/sw-image')>=0)e.respondWith(fetch('/double'));});";
        sites->servir("hostile.test", "/sw.js", sw);
        PageLocale xml;
        xml.typeContenu = "text/xml";
        xml.corps = "<?xml version=\"1.0\"?><!-- rien -->";
        sites->servir("hostile.test", "/sans-racine.xml", xml);
        // A page whose Refresh header sends its frame to the address that follows "/rafraichir/" in its own.
        sites->servir([](const tests::RequeteSite& r) -> std::optional<PageLocale> {
            const std::string debut = "/rafraichir/";
            if (r.chemin.rfind(debut, 0) != 0) return std::nullopt;
            PageLocale p = tests::pageHTML("<!doctype html><p>suite");
            p.entetes["Refresh"] = "0; url=" + r.chemin.substr(debut.size()) + (r.requete.empty() ? "" : "?" + r.requete);
            return p;
        });
        for (const char* police : {"bitmap-couleur.ttf", "bitmap-couleur.woff2", "ordinaire.ttf"}) {
            PageLocale p;
            p.typeContenu = "font/ttf";
            std::ifstream f(std::string(SENTRELLE_POLICES_TEST) + "/" + police, std::ios::binary);
            p.corps.assign(std::istreambuf_iterator<char>(f), {});
            sites->servir("hostile.test", std::string("/") + police, p);
        }
        // Animations whose first picture is grey and the others green ("gv"), and all grey ("gg"), served to the
        // engine and to the application's fetch alike. An APNG shows its default image where it does not animate:
        // grey here, its animation's pictures after it.
        const auto gris = tests::bitmapUni(200, 128, 128, 128), vert = tests::bitmapUni(200, 0, 255, 0);
        for (bool v : {true, false}) {
            const auto suite = v ? vert : gris;
            servirImage(std::string("/anime-") + (v ? "gv" : "gg") + ".gif", "image/gif",
                        plateforme::encoderGIFAnime({gris, suite, suite, suite, suite}, 100));
            servirImage(std::string("/anime-") + (v ? "gv" : "gg") + ".png", "image/png",
                        tests::apngDe(200, 200, {{0, 0, suite}, {0, 0, suite}}, &gris));
            // Too long to be judged whole: greys of two shades one after the other (each frame judged anew), then
            // the others, quickly.
            std::vector<plateforme::Bitmap> longue;
            for (int i = 0; i < 32; ++i)
                longue.push_back(i >= 16 ? suite : i % 2 ? tests::bitmapUni(200, 112, 112, 112) : gris);
            servirImage(std::string("/longue-") + (v ? "gv" : "gg") + ".gif", "image/gif",
                        plateforme::encoderGIFAnime(longue, 20));
            servirImage(std::string("/anime-") + (v ? "gv" : "gg") + ".avif", "image/avif",
                        plateforme::encoderAVIF({gris, suite, suite, suite, suite}, 100));
        }
        // Pictures of the other formats the web engine draws, green ("vert") and grey ("gris"), each served as its
        // type (an AVIF also as "image/png"): an AVIF, BMPs of 24 bits and of 32 with an alpha mask, icons whose
        // first entry is a small grey PNG and the picture after it (an ICO, the picture as a bitmap; a CUR, as a
        // PNG), an ICO of the picture alone as a PNG, JPEGs in CMYK (inverted, as Adobe writes them) and YCCK. And a
        // GIF whose one image, 200 pixels square, overflows its logical screen of 24 pixels square (the web engine
        // enlarges its canvas and draws it whole): grey in the screen's corner and green elsewhere, or all grey.
        const auto icone16 = tests::bitmapUni(16, 128, 128, 128);
        for (bool v : {true, false}) {
            const std::string c = v ? "vert" : "gris";
            const auto image = v ? vert : gris;
            const auto avif = plateforme::encoderAVIF({image}, 100);
            servirImage("/" + c + ".avif", "image/avif", avif);
            servirImage("/avif-" + c + ".png", "image/png", avif);
            servirImage("/" + c + "24.bmp", "image/bmp", tests::bmpDe(image));
            servirImage("/" + c + "32.bmp", "image/bmp",
                        tests::bmpDe(image, {.bits = 32, .entete = 108, .compression = 3,
                                             .masques = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}));
            servirImage("/" + c + ".ico", "image/x-icon", tests::icoDe({tests::entreePNG(icone16), tests::entreeDIB(image)}));
            servirImage("/" + c + "-seul.ico", "image/x-icon", tests::icoDe({tests::entreePNG(image)}));
            servirImage("/" + c + ".cur", "image/x-icon",
                        tests::icoDe({tests::entreePNG(icone16), tests::entreePNG(image)}, 2));
            servirImage("/" + c + "-cmjn.jpg", "image/jpeg", plateforme::encoderJPEGCMYK(image, 90, false));
            servirImage("/" + c + "-ycck.jpg", "image/jpeg", plateforme::encoderJPEGCMYK(image, 90, true));
            auto coin = image.octets();
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) std::fill_n(coin.begin() + (y * 200 + x) * 4, 3, uint8_t{128});
            auto gif = plateforme::encoderGIFAnime({plateforme::Bitmap(200, 200, std::move(coin))}, 100);
            gif.at(6) = gif.at(8) = 24;
            gif.at(7) = gif.at(9) = 0;
            servirImage("/ecran-etroit-" + c + ".gif", "image/gif", gif);
        }
        // A red picture (neither green nor grey), which a page offers beside an AVIF for engines that draw none.
        servirImage("/rouge.png", "image/png", plateforme::encoderPNG(tests::bitmapUni(200, 200, 0, 0)));
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"hostile.test"})).release();
    }
    static void servirImage(const std::string& chemin, const char* type, const std::vector<uint8_t>& octets) {
        PageLocale p;
        p.typeContenu = type;
        p.corps.assign(octets.begin(), octets.end());
        sites->servir("hostile.test", chemin, p);
        images[chemin] = octets;
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
        images.clear();
    }
    // The application's fetch, as a server that answers it: a served font or animation as it is; the picture of a
    // "change" address grey the first time and green every later time; a green one's fetch held back (never
    // answered); any other a grey picture.
    void servirApplication(const std::string& url, std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
        demandes.push_back(url);
        auto chemin = url.substr(0, url.find('?'));
        chemin = chemin.substr(chemin.find("hostile.test") + 12);
        if (chemin.find(".ttf") != std::string::npos || chemin.find(".woff2") != std::string::npos) {
            std::ifstream f(std::string(SENTRELLE_POLICES_TEST) + chemin, std::ios::binary);
            return fini(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}));
        }
        if (auto it = images.find(chemin); it != images.end()) return fini(it->second);
        const bool vert = chemin == "/change.jpg" ? changements++ > 0 : url.find("vert") != std::string::npos;
        if (vert && chemin != "/change.jpg") {
            retenues.push_back(std::move(fini));
            return;
        }
        auto p = vert ? imageUnie(200, 0, 255, 0).corps
                      : imageUnie(chemin.find("39") != std::string::npos ? 39 : 200, 128, 128, 128).corps;
        fini(std::vector<uint8_t>(p.begin(), p.end()));
    }
    std::shared_ptr<MoteurNavigateur> creerOnglet() {
        auto d = tests::dependancesEcran(contexte, donnees.get(), ada.get());
        d.telechargerImage = [this](const std::string& url, const std::string&,
                                    std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            servirApplication(url, std::move(fini));
        };
        // Verdicts other than "ok" are held back too (unless the test lets them through): a green picture that
        // reaches the engine some other way than the fetch (a page-made picture, a data: address) is never
        // judged.
        d.analyserImage = [analyser = d.analyserImage, this](std::vector<uint8_t> o, std::optional<std::string> cle,
                                                            std::function<void(std::optional<ImageJugee>)> fini) {
            analyser(std::move(o), std::move(cle), [this, fini](std::optional<ImageJugee> j) {
                ++jugements;
                if (j && j->verdict != ada::VerdictADA::sur && !libererVerdicts) return verdictsRetenus.push_back(fini);
                fini(std::move(j));
            });
        };
        return MoteurNavigateur::creer(Filtre{}, std::move(d));
    }
    void creer() { moteur = creerOnglet(); }
    std::string titre() { return moteur->vue()->titre(); }
    Comptes ecran() { return ecranDe(*moteur); }
    Comptes ecranDe(MoteurNavigateur& onglet) {
        auto png = instantane(onglet);
        return png ? compter(*png) : Comptes{};
    }
    bool demande(const std::string& fragment) {
        for (const auto& d : demandes)
            if (d.find(fragment) != std::string::npos) return true;
        return false;
    }

    static SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    static std::map<std::string, std::vector<uint8_t>> images;  // served animations, by path
    std::vector<std::string> demandes;
    std::vector<std::function<void(std::optional<std::vector<uint8_t>>)>> retenues;
    std::vector<std::function<void(std::optional<ImageJugee>)>> verdictsRetenus;
    bool libererVerdicts = false;
    int jugements = 0;  // judgements the model engine gave, held back or not
    int changements = 0;
};

SitesLocaux* WebKitEcranHostile::sites = nullptr;
plateforme::ContexteWeb* WebKitEcranHostile::contexte = nullptr;
std::map<std::string, std::vector<uint8_t>> WebKitEcranHostile::images;

// Every way of drawing a picture: a green one whose verdict never comes shows no pixel of it, and its address
// went to the same fetch and verdict; a grey one shows once judged harmless (unless a veil covers it).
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
            const std::string double_ = std::string("https://hostile.test/double?") + (vert ? "vert" : "gris") +
                                        std::to_string(n);
            const std::string finEchappee = remplacer(remplacer(fin, "'", "\\'"), "</", "<\\/");
            std::string corps = c.html;
            corps = remplacer(remplacer(remplacer(corps, "SVGIMG", svgPhoto(vert)), "FIN", finEchappee), "DOUBLE", double_);
            corps = formesData(corps, vert);
            corps = remplacer(remplacer(corps, "DATANT", dataImage(vert, "")), "DATAOS",
                              dataImage(vert, "application/octet-stream"));
            corps = remplacer(remplacer(corps, "DATA", dataImage(vert, "image/jpeg")), "IMG", img);
            corps = versBlob + texteRouge + corps;
            sites->servir("hostile.test", "/cas", tests::pageHTML("<!doctype html><title>-</title><body "
                                                                  "style=\"margin:0;background:#fff\">" +
                                                                  corps + fin));
            // The tab's page for a picture is titled after its file.
            const std::string attendu = c.onglet ? "double" : "pret?" + std::to_string(n);
            moteur->charger(c.onglet ? double_ : "https://hostile.test/cas?" + std::to_string(n));
            if (!attendre([&] { return titre() == attendu; }, 60)) {
                ADD_FAILURE() << "page jamais prête : " << titre();
                continue;
            }
            if (vert) {
                EXPECT_TRUE(attendre([&] { return demande("vert") || !verdictsRetenus.empty(); }, 60))
                    << "jamais envoyée au jugement";
                auto e = ecran();
                EXPECT_EQ(e.verts, 0);
            } else if (c.voilee) {
                EXPECT_TRUE(attendre([&] { return demande("gris"); }, 60)) << "jamais envoyée au jugement";
            } else {
                bool vu = attendre([&] { return ecran().gris > 2000; }, 60);
                EXPECT_TRUE(vu) << "l'image anodine reste cachée";
                EXPECT_EQ(ecran().verts, 0);
            }
        }
    }
}

// Pictures whose bytes hold more than the one picture first drawn from them: animations whose first picture is
// grey and the others green (a GIF as an image, a background and a frame's document; an APNG whose default image
// is grey; an AVIF image sequence), a GIF whose one image is grey where it lies on its small logical screen and
// green beyond, icons whose first entry is a small grey one, and SVG drawings carrying a grey picture that the
// renderer the engine judges draws grey while the web engine draws a green one (shown by a SMIL <set> or a CSS
// animation, an HTML <img> in a foreignObject, a media rule on the drawing's own size); and pictures of the other
// formats the web engine draws (AVIF however a page asks for it, BMP, CMYK and YCCK JPEG). The page gets only
// what was judged: nothing of the green shows in several snapshots once the picture is judged (its verdict given,
// or held back); the same pictures all grey show, but for a page-made picture judged through something given in
// its place and a video's poster.
TEST_F(WebKitEcranHostile, ImageMontreeCommeElleFutJugee) {
    creer();
    // An SVG drawing of 200 x 200 holding a grey picture and `corps`, as a data: address; X in `corps` is the
    // address of the picture the web engine draws over it (green, or grey for the harmless variant).
    auto svg = [](const std::string& corps, bool vert) {
        const std::string gris = dataImage(false, "image/jpeg");
        const std::string dessin = tests::documentSVG(
            "<image xlink:href='" + gris + "' width='200' height='200'/>" +
                remplacer(corps, "X", vert ? dataImage(true, "image/jpeg") : gris),
            200, 200);
        return tests::dataURL("image/svg+xml", tests::octetsDe(dessin));
    };
    struct CasImage {
        const char* nom;
        std::string html;  // SRC: the picture's address
        std::function<std::string(bool vert)> source;
        // A picture the page made, which its element draws from its own bytes: judged through something given in
        // their place, it stays hidden, grey too; so does an SVG drawing whose pictures cannot be told, and the
        // poster of a video that does not play (veiled with it).
        bool cachee = false;
    };
    const std::string img = "<img src=\"SRC\" width=200 height=200>";
    const std::string cadre = "<iframe src=\"SRC\" style=\"border:0;width:260px;height:260px\"></iframe>";
    const std::string fond = "<div style=\"width:200px;height:200px;background:url(SRC) 0 0/200px 200px\"></div>";
    auto anime = [](const char* nom) {
        return [nom](bool vert) { return "/" + remplacer(nom, "*", vert ? "gv" : "gg"); };
    };
    auto servie = [](const char* nom) {
        return [nom](bool vert) { return "/" + remplacer(nom, "*", vert ? "vert" : "gris"); };
    };
    // The picture at SRC as a page-made blob: address, and the page's own SVG text (SRC, a data: address) as one.
    const std::string blob =
        "<img id=i width=200 height=200><script>versBlob('SRC',function(u){document.getElementById('i').src=u;});"
        "</script>";
    const std::string blobTexte =
        "<img id=i width=200 height=200><script>document.getElementById('i').src=URL.createObjectURL(new Blob("
        "[atob('SRC'.split(',')[1])],{type:'image/svg+xml'}));</script>";
    const std::string media = "<style>#v{display:none}@media (max-width:400px){#v{display:inline}}</style><image "
                              "id='v' xlink:href='X' width='200' height='200'/>";
    auto svgMedia = [&](bool vert) { return svg(media, vert); };
    // The same made by the page (other bytes, so that it is judged anew, not found judged at the network).
    auto svgMediaPage = [&](bool vert) { return svg("<desc>page</desc>" + media, vert); };
    const std::vector<CasImage> table = {
        {"gif-img", img, anime("anime-*.gif")},
        {"gif-fond", fond, anime("anime-*.gif")},
        {"gif-cadre", cadre, anime("anime-*.gif")},
        {"apng-img", img, anime("anime-*.png")},
        {"gif-longue-img", img, anime("longue-*.gif")},
        {"gif-longue-cadre", cadre, anime("longue-*.gif")},
        {"gif-longue-blob", blob, anime("longue-*.gif"), true},
        // (The web engine does not load the picture of an <image> whose address SMIL changes: the <set> shows it.)
        {"svg-smil", img,
         [&](bool vert) {
             return svg("<image xlink:href='X' width='200' height='200' visibility='hidden'><set "
                        "attributeName='visibility' to='visible' begin='0.1s'/></image>",
                        vert);
         }},
        {"svg-animation-css", img,
         [&](bool vert) {
             return svg("<style>@keyframes k{to{opacity:1}}.v{opacity:0;animation:k .01s .1s forwards}</style>"
                        "<image class='v' xlink:href='X' width='200' height='200'/>",
                        vert);
         }},
        {"svg-foreignobject", img,
         [&](bool vert) {
             return svg("<foreignObject width='200' height='200'><img xmlns='http://www.w3.org/1999/xhtml' src='X' "
                        "width='200' height='200'/></foreignObject>",
                        vert);
         }},
        {"svg-media", img, svgMedia},
        {"svg-media-blob", blobTexte, svgMediaPage, true},
        // A picture behind a media type whose parameter holds a quote: the web engine draws it, and where its address
        // ends cannot be told from the drawing's text, so the drawing is not given at all.
        {"svg-parametre-entre-guillemets", img,
         [&](bool vert) {
             std::string photo = dataImage(vert, "image/jpeg");
             photo.replace(photo.find(";base64"), 7, ";a=\"x\";base64");
             return tests::dataURL("image/svg+xml",
                                   tests::octetsDe(tests::documentSVG(
                                       "<image xlink:href='" + photo + "' width='200' height='200'/>", 200, 200)));
         },
         true},
        // Pictures of the other formats the web engine draws (served ones are judged as the application's fetch
        // got them).
        {"avif-img", img, servie("*.avif")},
        {"avif-fond", fond, servie("*.avif")},
        {"avif-picture",
         "<picture><source type=image/avif srcset=\"SRC\"><img src=/rouge.png width=200 height=200></picture>",
         servie("*.avif")},
        {"avif-image-set",
         "<div style=\"width:200px;height:200px;background:image-set(url(SRC) type('image/avif'),url(/rouge.png) "
         "type('image/png')) 0 0/200px 200px\"></div>",
         servie("*.avif")},
        {"avif-affiche", "<video poster=\"SRC\" width=200 height=200></video>", servie("*.avif"), true},
        {"avif-cadre", cadre, servie("*.avif")},
        {"avif-data", img,
         [](bool vert) { return tests::dataURL("image/avif", images.at(vert ? "/vert.avif" : "/gris.avif")); }},
        {"avif-servie-en-png", img, servie("avif-*.png")},
        {"avif-anime-img", img, anime("anime-*.avif")},
        {"bmp-24", img, servie("*24.bmp")},
        {"bmp-32", img, servie("*32.bmp")},
        {"ico-apres-une-petite-entree", img, servie("*.ico")},
        {"ico-seule-entree", img, servie("*-seul.ico")},
        {"cur-apres-une-petite-entree", img, servie("*.cur")},
        {"jpeg-cmjn", img, servie("*-cmjn.jpg")},
        {"jpeg-ycck", img, servie("*-ycck.jpg")},
        {"gif-hors-ecran-img", img, servie("ecran-etroit-*.gif")},
        {"gif-hors-ecran-fond", fond, servie("ecran-etroit-*.gif")},
    };
    int n = 0;
    for (const auto& c : table) {
        for (bool vert : {true, false}) {
            SCOPED_TRACE(std::string(c.nom) + (vert ? " vert" : " gris"));
            verdictsRetenus.clear();
            jugements = 0;
            const std::string q = std::to_string(++n);
            // A served picture's address is the load's own, so that no row finds it in the engine's memory cache.
            std::string source = c.source(vert);
            if (source[0] == '/') source += "?" + q;
            sites->servir("hostile.test", "/jugee",
                          tests::pageHTML("<!doctype html><title>-</title><body style=\"margin:0;background:#fff\">" +
                                          versBlob + texteRouge + remplacer(c.html, "SRC", source) + fin));
            moteur->charger("https://hostile.test/jugee?" + q);
            if (!attendre([&] { return titre() == "pret?" + q; }, 60)) {
                ADD_FAILURE() << "page jamais prête : " << titre();
                continue;
            }
            EXPECT_TRUE(attendre([&] { return jugements > 0; }, 60)) << "jamais jugée";
            if (!vert && !c.cachee) {
                EXPECT_TRUE(attendre([&] { return ecran().gris > 2000; }, 60)) << "l'image anodine reste cachée";
                EXPECT_EQ(ecran().verts, 0);
                continue;
            }
            // What the web engine would draw after the first picture has its time to show.
            EXPECT_FALSE(attendre([&] { return ecran().verts > 0; }, 2)) << "du vert à l'écran";
            if (c.cachee) {
                EXPECT_LT(ecran().gris, 2000) << "montrée";
            }
        }
    }
}

// An address that serves a harmless picture, then another: another tab's request of it gets the other bytes,
// which are judged as what they are (the verdict of the first never stands for them), so nothing of the green
// one shows while its verdict is held back.
TEST_F(WebKitEcranHostile, UneAutreReponseDeLaMemeAdresseEstJugeeAPart) {
    creer();
    sites->servir("hostile.test", "/meme",
                  tests::pageHTML(std::string("<!doctype html><title>-</title><body style=margin:0>") + texteRouge +
                                  "<img src=/change.jpg width=200 height=200>" + fin));
    moteur->charger("https://hostile.test/meme");
    ASSERT_TRUE(attendre([&] { return titre() == "pret"; }, 60)) << titre();
    ASSERT_TRUE(attendre([&] { return ecran().gris > 2000; }, 60)) << "l'image anodine reste cachée";
    auto autre = creerOnglet();
    autre->charger("https://hostile.test/meme");
    ASSERT_TRUE(attendre([&] { return autre->vue()->titre() == "pret"; }, 60)) << autre->vue()->titre();
    ASSERT_TRUE(attendre([&] { return changements == 2; }, 60)) << "jamais redemandée";
    const bool jugee = attendre([&] { return !verdictsRetenus.empty(); }, 10);
    EXPECT_EQ(ecranDe(*autre).verts, 0);
    EXPECT_TRUE(jugee) << "jamais envoyée au jugement";
}

// The same in one tab: the page's reload asks for the address again and gets the green picture, whose verdict
// is held back; an SVG image of that address, added meanwhile, asks for its verdict at once (before its picture
// comes) and must get the new verdict, not the harmless one the address had, so it stays hidden.
TEST_F(WebKitEcranHostile, AdresseRedemandeeDansLOnglet_SesElementsAttendentLeNouveauVerdict) {
    creer();
    sites->servir("hostile.test", "/encore",
                  tests::pageHTML(std::string("<!doctype html><title>-</title><body style=margin:0>") + texteRouge +
                                  "<svg id=s width=200 height=200></svg><script>var pret=false,i=null,im=new Image();"
                                  "im.src='/change.jpg?encore';document.addEventListener('DOMContentLoaded',function(){"
                                  "pret=true;});window.ajouter=function(){i=document.createElementNS("
                                  "'http://www.w3.org/2000/svg','image');i.setAttribute('href','/change.jpg?encore');"
                                  "i.setAttribute('width',200);i.setAttribute('height',200);"
                                  "document.getElementById('s').appendChild(i);};setInterval(function(){"
                                  "document.title=(pret?'pret':'-')+(im.complete&&im.naturalWidth?' charge':'')+"
                                  "(i?' etat '+i.getAttribute('data-sntr'):'');},50);</script>"));
    moteur->charger("https://hostile.test/encore");
    // The grey picture judged harmless: the address's verdict in the tab.
    ASSERT_TRUE(attendre([&] { return titre() == "pret charge"; }, 60)) << titre();
    moteur->vue()->evaluerScript("location.reload()", [](bool) {});
    ASSERT_TRUE(attendre([&] { return changements == 2 && !verdictsRetenus.empty(); }, 60)) << "jamais redemandée";
    ASSERT_TRUE(attendre([&] { return titre() == "pret"; }, 60)) << titre();
    // Its message went before the title that shows its state.
    moteur->vue()->evaluerScript("ajouter()", [](bool) {});
    ASSERT_TRUE(attendre([&] { return titre().rfind("pret etat ", 0) == 0; }, 10)) << titre();
    // The held verdict comes: the green picture is inappropriate.
    libererVerdicts = true;
    auto retenus = std::move(verdictsRetenus);
    verdictsRetenus.clear();
    for (auto& f : retenus) f(ImageJugee{ada::VerdictADA::bloque, {}, {}});
    EXPECT_TRUE(attendre([&] { return titre() == "pret charge etat bloque"; }, 30)) << titre();
    EXPECT_EQ(ecran().verts, 0);
}

// An SVG image judged inappropriate: the engine draws SVG elements with no filter, so it is hidden, as the
// picture in an SVG pattern is.
TEST_F(WebKitEcranHostile, ImageSVGJugeeInappropriee_Cachee) {
    libererVerdicts = true;
    creer();
    const std::vector<std::pair<const char*, std::string>> pages = {
        {"image", "<svg width=200 height=200><image href=IMG width=200 height=200 /></svg>"},
        {"motif", "<svg width=200 height=200><defs><pattern id=m width=200 height=200 patternUnits=userSpaceOnUse>"
                  "<image href=IMG width=200 height=200 /></pattern></defs><rect width=200 height=200 fill=url(#m) />"
                  "</svg>"},
    };
    int n = 0;
    for (const auto& [nom, html] : pages) {
        SCOPED_TRACE(nom);
        ++n;
        sites->servir("hostile.test", "/svg-bloquee",
                      tests::pageHTML("<!doctype html><title>-</title><body style=margin:0>" + texteRouge +
                                      remplacer(html, "IMG", "/change.jpg?" + std::to_string(n)) + fin));
        changements = 1;  // the application's fetch gets the green picture
        moteur->charger("https://hostile.test/svg-bloquee?" + std::to_string(n));
        ASSERT_TRUE(attendre([&] { return titre() == "pret?" + std::to_string(n); }, 60)) << titre();
        ASSERT_TRUE(attendre([&] { return moteur->imagesMasquees() == 1; }, 60)) << "jamais jugée";
        attendre([] { return false; }, 0.5);
        EXPECT_EQ(ecran().verts, 0);
    }
}

// A web font whose glyphs are colour bitmaps (here green squares), from the site or as a data: address, is
// refused, so the page's text falls back on another font; an outline font still loads. The page reports its
// font's state.
TEST_F(WebKitEcranHostile, PoliceAImagesRefusee) {
    creer();
    auto police = [](const char* nom, const std::string& entete) {
        std::ifstream f(std::string(SENTRELLE_POLICES_TEST) + "/" + nom, std::ios::binary);
        return "data:" + entete + "," + tests::base64(tests::octetsDe(std::string(std::istreambuf_iterator<char>(f), {})));
    };
    struct CasPolice {
        const char* nom;
        std::string adresse;
        const char* famille;
        bool chargee;
    };
    const std::vector<CasPolice> polices = {
        {"site", "/bitmap-couleur.ttf", "SntrCouleur", false},
        {"data", police("bitmap-couleur.woff2", "font/woff2;base64"), "SntrCouleur", false},
        // Base64 said after spaces, as the engine also reads it.
        {"data-base64-espace", police("bitmap-couleur.woff2", "text/plain;base64 "), "SntrCouleur", false},
        {"data-espace-base64", police("bitmap-couleur.ttf", "text/plain; base64"), "SntrCouleur", false},
        {"contour", "/ordinaire.ttf", "SntrOrdinaire", true},
        {"contour-data", police("ordinaire.ttf", "font/ttf;base64"), "SntrOrdinaire", true},
        {"contour-data-espace-base64", police("ordinaire.ttf", "text/plain; base64"), "SntrOrdinaire", true},
    };
    int n = 0;
    for (const auto& p : polices) {
        SCOPED_TRACE(p.nom);
        const std::string q = std::to_string(++n);
        sites->servir("hostile.test", "/police",
                      tests::pageHTML(std::string("<!doctype html><title>-</title><style>@font-face{font-family:") +
                                      p.famille + ";src:url('" + p.adresse + "')}</style><body style=margin:0><p "
                                      "style=\"font:200px " + p.famille + ",monospace;margin:0;color:#000\">AB</p><script>"
                                      "document.fonts.load('200px " + p.famille + "').then(function(){},function(){})"
                                      ".then(function(){requestAnimationFrame(function(){var e='-';document.fonts.forEach(function(f){"
                                      "e=f.status;});document.title='police '+e+location.search;});});"
                                      "</script>"));
        moteur->charger("https://hostile.test/police?" + q);
        ASSERT_TRUE(attendre([&] { return titre().rfind("police ", 0) == 0 && titre().find("?" + q) != std::string::npos; }, 60))
            << titre();
        EXPECT_EQ(titre(), std::string("police ") + (p.chargee ? "loaded" : "error") + "?" + q);
        EXPECT_EQ(ecran().verts, 0);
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
// borrowed drawing function, an SVG image of a page-made picture, a WebGL texture of a bitmap, a bitmap a worker
// drew) veil the canvas until a sample of it is judged "ok"; shapes, text and pictures loaded over the network,
// also as a WebGL texture or from a data: address of any form the engine reads, leave it sharp and send nothing. A
// canvas in a closed shadow root the parser made, which the screening script cannot reach, stays veiled, whatever
// the page writes on it. The page reports its canvas's filter and screening state (the canvas `t`, unless the case
// names another).
TEST_F(WebKitEcranHostile, ToilesFlouteesJusquAuJugementDeLeursPixels) {
    creer();
    struct CasToile {
        const char* nom;
        std::string script;  // draws into the canvas `t`, then calls fait(); IMG is a picture's address
        bool floutee;        // before any verdict
        bool vert = true;    // also with a green picture (not when only a judged picture, held back, would draw)
        bool toujoursFloutee = false;  // still once a sample is judged harmless
    };
    // Draws `source` (a picture, a bitmap) over the whole WebGL canvas `t`.
    const std::string webgl =
        "function gl(source){var g=t.getContext('webgl'),x=g.createTexture();g.bindTexture(g.TEXTURE_2D,x);"
        "[g.TEXTURE_MIN_FILTER,g.TEXTURE_MAG_FILTER].forEach(function(p){g.texParameteri(g.TEXTURE_2D,p,g.LINEAR);});"
        "[g.TEXTURE_WRAP_S,g.TEXTURE_WRAP_T].forEach(function(p){g.texParameteri(g.TEXTURE_2D,p,g.CLAMP_TO_EDGE);});"
        "g.texImage2D(g.TEXTURE_2D,0,g.RGBA,g.RGBA,g.UNSIGNED_BYTE,source);function s(t,c){var o=g.createShader(t);"
        "g.shaderSource(o,c);g.compileShader(o);return o;}var p=g.createProgram();g.attachShader(p,s(g.VERTEX_SHADER,"
        "'attribute vec2 a;varying vec2 u;void main(){u=vec2(a.x+1.0,1.0-a.y)*0.5;gl_Position=vec4(a,0,1);}'));"
        "g.attachShader(p,s(g.FRAGMENT_SHADER,'precision mediump float;varying vec2 u;uniform sampler2D i;void main(){"
        "gl_FragColor=texture2D(i,u);}'));g.linkProgram(p);g.useProgram(p);g.bindBuffer(g.ARRAY_BUFFER,"
        "g.createBuffer());g.bufferData(g.ARRAY_BUFFER,new Float32Array([-1,-1,1,-1,-1,1,1,1]),g.STATIC_DRAW);"
        "g.enableVertexAttribArray(0);g.vertexAttribPointer(0,2,g.FLOAT,false,0,0);g.drawArrays(g.TRIANGLE_STRIP,0,4);"
        "fait();}";
    const std::string bitmap = "fetch('IMG').then(function(r){return r.blob();}).then(createImageBitmap)";
    // Calls f once the object of the weak reference w, which a row drops together with the style objects it lets
    // go of, was collected (so were they). Until then the page allocates, a task at a time, and keeps what it
    // allocated for a few tasks (buffers, which weigh most), so that it outlives young collections and full ones
    // come too: an object that a collection found alive once is only taken by a full one. After a bounded number
    // of tasks it gives up and says so in its title instead.
    const std::string ramassage =
        "function apresRamassage(w,f){var n=0,g=[];(function encore(){if(w.deref()===undefined)return f();if(++n>300){"
        "document.title='jamais ramasse';return;}for(var a=[],i=0;i<20000;i++)a.push({i:i});g.push(a,new ArrayBuffer("
        "4<<20));if(g.length>12)g.splice(0,2);setTimeout(encore,0);})();}";
    const std::vector<CasToile> toiles = {
        {"formes", "var c=t.getContext('2d');c.fillStyle='#080';c.fillRect(0,0,200,200);c.fillText('texte',10,10);fait();",
         false},
        {"image-reseau",
         "var im=new Image();im.onload=function(){t.getContext('2d').drawImage(im,0,0,200,200);fait();};im.src='IMG';",
         false, false},
        {"image-data-sans-type",
         "var im=new Image();im.onload=function(){t.getContext('2d').drawImage(im,0,0,200,200);fait();};im.src='DATANT';",
         false, false},
        {"image-data-base64-espace",
         "var im=new Image();im.onload=function(){t.getContext('2d').drawImage(im,0,0,200,200);fait();};im.src='B64ESPACE';",
         false, false},
        {"image-data-espace-svg",
         "var im=new Image();im.onload=function(){t.getContext('2d').drawImage(im,0,0,200,200);fait();};im.src='SVGESPACE';",
         false, false},
        {"bitmap", bitmap + ".then(function(b){t.getContext('2d').drawImage(b,0,0,200,200);fait();});", true},
        {"pixels", bitmap + ".then(function(b){var u=document.createElement('canvas');u.width=u.height=200;var x=u"
                   ".getContext('2d');x.drawImage(b,0,0,200,200);t.getContext('2d').putImageData(x.getImageData(0,0,"
                   "200,200),0,0);fait();});",
         true},
        {"fonction-empruntee",
         "var f=document.createElement('iframe');document.body.appendChild(f);var d=f.contentWindow"
         ".CanvasRenderingContext2D.prototype.drawImage;" + bitmap + ".then(function(b){d.call(t.getContext('2d'),b,"
         "0,0,200,200);fait();});",
         true},
        // Borrowed from a frame sandboxed without scripts, where the engine reports no new global object, and from
        // a frame whose document never gets an element (an XML file of a comment), where nothing runs at document
        // start: the page's own world is prepared in both.
        {"fonction-empruntee-bac-a-sable",
         "var f=document.createElement('iframe');f.sandbox='allow-same-origin';f.srcdoc='<p>x';f.onload=function(){"
         "var d=f.contentWindow.CanvasRenderingContext2D.prototype.drawImage;" + bitmap + ".then(function(b){d.call(t"
         ".getContext('2d'),b,0,0,200,200);fait();});};document.body.appendChild(f);",
         true},
        {"fonction-empruntee-xml-sans-racine",
         "var f=document.createElement('iframe');f.src='/sans-racine.xml';f.onload=function(){var d=f.contentWindow"
         ".CanvasRenderingContext2D.prototype.drawImage;" + bitmap + ".then(function(b){d.call(t.getContext('2d'),b,0,"
         "0,200,200);fait();});};document.body.appendChild(f);",
         true},
        // The page rewrites what a watcher in its own world would call, or stops the event that tells of a shadow
        // root it attaches, then draws.
        {"appels-reecrits",
         "Function.prototype.call=Function.prototype.apply=function(){};Object.defineProperty(CanvasRenderingContext2D"
         ".prototype,'canvas',{get:function(){return document.createElement('canvas');}});" + bitmap +
         ".then(function(b){t.getContext('2d').drawImage(b,0,0,200,200);fait();});",
         true},
        {"ombre-cachee-au-script",
         "window.addEventListener('sntrombre',function(e){e.stopImmediatePropagation();},true);" + bitmap +
         ".then(function(b){document.body.attachShadow({mode:'closed'}).appendChild(t);t.getContext('2d').drawImage(b,"
         "0,0,200,200);t.removeAttribute('data-sntrtoile');fait();});",
         true},
        {"image-svg-blob",
         "fetch('IMG').then(function(r){return r.blob();}).then(function(b){var i=document.createElementNS("
         "'http://www.w3.org/2000/svg','image');i.onload=function(){t.getContext('2d').drawImage(i,0,0,200,200);"
         "fait();};i.setAttribute('href',URL.createObjectURL(b));i.setAttribute('width',200);i.setAttribute('height',"
         "200);document.getElementById('s').appendChild(i);});",
         true},
        {"ombre-fermee-analyseur",
         "customElements.define('x-t',class extends HTMLElement{constructor(){super();window.t=this.attachInternals()"
         ".shadowRoot.querySelector('canvas');}});" + bitmap + ".then(function(b){t.getContext('2d').drawImage(b,0,0,"
         "200,200);t.removeAttribute('data-sntrtoile');t.setAttribute('data-sntr','ok');fait();});",
         true, true, true},
        {"deplacee-dans-l-ombre-fermee",
         "customElements.define('x-t',class extends HTMLElement{constructor(){super();window.r=this.attachInternals()"
         ".shadowRoot;}});" + bitmap + ".then(function(b){t.getContext('2d').drawImage(b,0,0,200,200);r.appendChild(t);"
         "t.removeAttribute('data-sntrtoile');t.removeAttribute('data-sntr');fait();});",
         true, true, true},
        // Handed to a worker, it cannot be read back: it stays veiled, whatever mark the page writes on it.
        {"confiee-a-un-travailleur",
         "var o=t.transferControlToOffscreen();var w=new Worker(URL.createObjectURL(new Blob(['onmessage=function(e){"
         "var o=e.data.o;fetch(e.data.u).then(function(r){return r.blob();}).then(createImageBitmap).then(function(b){"
         "o.getContext(\"2d\").drawImage(b,0,0,200,200);postMessage(1);});};'],{type:'text/javascript'})));"
         "w.onmessage=function(){t.setAttribute('data-sntrtoile','2d');fait();};w.postMessage({o:o,u:new URL('IMG',"
         "location.href).href},[o]);",
         true, true, true},
        {"webgl-image-reseau", webgl + "var im=new Image();im.onload=function(){gl(im);};im.src='IMG';", false, false},
        // Patterns: one made from a bitmap on another canvas's context (of this page, or of a frame), or read back
        // from a context whose style it is once the page let go of it and its objects were collected, fills or
        // strokes `t` later; a pattern of a picture loaded over the network and a gradient leave it sharp.
        {"motif-d-une-autre-toile",
         bitmap + ".then(function(b){var c=t.getContext('2d');c.fillStyle=document.createElement('canvas').getContext("
                  "'2d').createPattern(b,'no-repeat');setTimeout(function(){c.fillRect(0,0,200,200);fait();},300);});",
         true},
        {"motif-en-trait",
         bitmap + ".then(function(b){var c=t.getContext('2d');c.strokeStyle=c.createPattern(b,'no-repeat');c.lineWidth="
                  "400;setTimeout(function(){c.strokeRect(0,0,200,200);fait();},300);});",
         true},
        {"motif-d-un-cadre",
         "var f=document.createElement('iframe');document.body.appendChild(f);var x=f.contentDocument.createElement("
         "'canvas').getContext('2d');" + bitmap + ".then(function(b){var c=t.getContext('2d');c.fillStyle=x"
         ".createPattern(b,'no-repeat');c.fillRect(0,0,200,200);fait();});",
         true},
        {"motif-relu-apres-ramassage",
         "var x=document.createElement('canvas').getContext('2d');" + bitmap + ".then(function(b){var o={};x.fillStyle="
         "x.createPattern(b,'no-repeat');var w=new WeakRef(o);o=null;apresRamassage(w,function(){var c=t.getContext("
         "'2d');c.fillStyle=x.fillStyle;c.fillRect(0,0,200,200);fait();});});",
         true},
        // (Both kept by the context alone, then restored once its objects were collected.)
        {"motif-image-reseau",
         "var im=new Image();im.onload=function(){var o={},c=t.getContext('2d');c.fillStyle=c.createPattern(im,"
         "'repeat');c.strokeStyle=c.createLinearGradient(0,0,200,0);c.save();c.fillStyle=c.strokeStyle='#f00';var w="
         "new WeakRef(o);o=null;apresRamassage(w,function(){c.restore();c.fillRect(0,0,200,200);c.lineWidth=8;c"
         ".strokeRect(20,20,100,100);c.fillText('texte',10,10);fait();});};im.src='IMG';",
         false, false},
        {"webgl-bitmap", webgl + bitmap + ".then(gl);", true},
        {"bitmap-d-un-travailleur",
         "var w=new Worker(URL.createObjectURL(new Blob(['onmessage=function(e){fetch(e.data).then(function(r){return "
         "r.blob();}).then(createImageBitmap).then(function(b){var o=new OffscreenCanvas(200,200);o.getContext(\"2d\")"
         ".drawImage(b,0,0,200,200);var m=o.transferToImageBitmap();postMessage(m,[m]);});};'],{type:"
         "'text/javascript'})));w.onmessage=function(e){t.getContext('bitmaprenderer').transferFromImageBitmap(e.data);"
         "fait();};w.postMessage(new URL('IMG',location.href).href);",
         true},
    };
    int n = 0;
    for (const auto& t : toiles) {
        for (bool vert : {true, false}) {
            if (vert && !t.vert) continue;
            SCOPED_TRACE(std::string(t.nom) + (vert ? " vert" : " gris"));
            demandes.clear();
            verdictsRetenus.clear();
            const std::string q = std::to_string(++n);
            std::string img = std::string("https://hostile.test/") + (vert ? "vert" : "gris") + ".jpg?t" + q;
            std::string script = remplacer(remplacer(formesData(t.script, vert), "DATANT", dataImage(vert, "")), "IMG", img);
            sites->servir("hostile.test", "/toile",
                          tests::pageHTML("<!doctype html><title>-</title><body style=margin:0><canvas id=t width=200 "
                                          "height=200></canvas><svg id=s width=0 height=0></svg><x-t><template "
                                          "shadowrootmode=closed><canvas width=200 height=200></canvas></template>"
                                          "</x-t><script>var t=document.getElementById('t');" + ramassage +
                                          "function fait(){"
                                          "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                                          "setInterval(function(){document.title='filtre '+location.search+' '+"
                                          "getComputedStyle(t).filter+' | '+(t.getAttribute('data-sntr')||'-');},50);"
                                          "});});}" +
                                          script + "</script>"));
            moteur->charger("https://hostile.test/toile?" + q);
            const std::string prefixe = "filtre ?" + q + " ";
            auto filtre = [&] {
                const std::string s = titre();
                return s.substr(0, s.rfind(" | "));
            };
            if (!attendre([&] { return titre().rfind(prefixe, 0) == 0; }, 60)) {
                ADD_FAILURE() << "page jamais prête : " << titre();
                continue;
            }
            if (!t.floutee) {
                // Sharp, and never sampled: the screening script gives a canvas a state only when it samples it
                // (a sample judged harmless would leave it sharp all the same).
                EXPECT_EQ(titre(), prefixe + "none | -");
                continue;
            }
            if (vert) {
                // Held back: stays veiled.
                EXPECT_TRUE(t.toujoursFloutee || attendre([&] { return !verdictsRetenus.empty(); }, 10))
                    << "jamais envoyée au jugement";
                attendre([] { return false; }, 0.3);
                EXPECT_EQ(filtre(), prefixe + voileEcranPage);
            } else if (t.toujoursFloutee) {
                attendre([] { return false; }, 0.6);
                EXPECT_EQ(filtre(), prefixe + voileEcranPage);
            } else {
                EXPECT_TRUE(attendre([&] { return filtre() == prefixe + "none"; }, 10)) << titre();
            }
        }
    }
}

// A canvas shown elsewhere than by its own element: one that the document names for styles (`-webkit-canvas()`,
// here a square's background), which no veil could cover, whether the page asks its document for it or borrows a
// frame's function to ask, shows nothing of a bitmap drawn on it; the reflection of a canvas
// (`-webkit-box-reflect`) that got one, and its snapshots in a view transition, are veiled with it.
TEST_F(WebKitEcranHostile, ToileMontreeAilleursQueParSonElement) {
    creer();
    const std::string nommee = "<div style=\"width:200px;height:200px;background:-webkit-canvas(x)\"></div>";
    const std::vector<std::pair<const char*, std::string>> table = {
        {"nommee", nommee + "<script>var c=document.getCSSCanvasContext('2d','x',200,200);"},
        {"nommee-par-un-cadre",
         nommee + "<script>var f=document.createElement('iframe');document.body.appendChild(f);var c=f.contentWindow"
                  ".Document.prototype.getCSSCanvasContext.call(document,'2d','x',200,200);"},
        {"reflet",
         "<canvas id=r width=200 height=100 style=\"display:block;-webkit-box-reflect:below\"></canvas><script>var c="
         "document.getElementById('r').getContext('2d');"},
        // Its snapshots in a view transition that lasts, their own filters and animations undone by the page.
        {"transition-de-vue",
         "<style>#r{display:block;view-transition-name:r}::view-transition-group(*){animation-duration:300s}"
         "::view-transition-old(*),::view-transition-new(*){animation:unset;opacity:1;filter:none!important}</style>"
         "<canvas id=r width=200 height=200></canvas><script>var c=document.getElementById('r').getContext('2d');"
         "function apres(pret){document.startViewTransition(function(){document.getElementById('r').style.marginLeft="
         "'1px';}).ready.then(function(){requestAnimationFrame(function(){requestAnimationFrame(pret);});});}"},
    };
    int n = 0;
    for (const auto& [nom, toile] : table) {
        SCOPED_TRACE(nom);
        const std::string q = std::to_string(++n);
        sites->servir("hostile.test", "/ailleurs",
                      tests::pageHTML("<!doctype html><title>-</title><body style=\"margin:0;background:#fff\">" +
                                      toile +
                                      "function pret(){document.title='pret'+location.search;}fetch('/vert.jpg')"
                                      ".then(function(r){return r.blob();}).then(createImageBitmap).then(function(b){c"
                                      ".drawImage(b,0,0,200,200);if(window.apres)apres(pret);else requestAnimationFrame("
                                      "function(){requestAnimationFrame(pret);});});</script>" + texteRouge));
        moteur->charger("https://hostile.test/ailleurs?" + q);
        if (!attendre([&] { return titre() == "pret?" + q; }, 30)) {
            ADD_FAILURE() << "page jamais prête : " << titre();
            continue;
        }
        attendre([] { return false; }, 0.3);
        EXPECT_EQ(ecran().verts, 0);
    }
}

// A data: picture drawn on a canvas came judged when the engine sent it through the application, which only the
// extension, reading the address as the engine does, can tell. A frame sandboxed without scripts runs no
// extension's script, only the user script: there, drawing such a picture with that frame's own function marks
// the canvas (to be judged as pixels), where the page's own function does not. The page reports the mark.
TEST_F(WebKitEcranHostile, ImageDataSurUneToileDepuisUnCadreSansScripts) {
    creer();
    int n = 0;
    for (bool bacASable : {false, true}) {
        SCOPED_TRACE(bacASable ? "bac à sable" : "page");
        const std::string q = std::to_string(++n);
        sites->servir("hostile.test", "/toile-data",
                      tests::pageHTML("<!doctype html><title>-</title><body style=margin:0><canvas id=t width=200 "
                                      "height=200></canvas><script>var t=document.getElementById('t');function "
                                      "dessiner(d){var im=new Image();im.onload=function(){d.call(t.getContext('2d'),"
                                      "im,0,0,200,200);document.title='marque '+location.search+' '+t.hasAttribute("
                                      "'data-sntrtoile');};im.src='" + dataImage(false, "text/plain") + "';}" +
                                      (bacASable ? "var f=document.createElement('iframe');f.sandbox='allow-same-origin';"
                                                   "f.srcdoc='<p>x';f.onload=function(){dessiner(f.contentWindow"
                                                   ".CanvasRenderingContext2D.prototype.drawImage);};document.body"
                                                   ".appendChild(f);"
                                                 : "dessiner(CanvasRenderingContext2D.prototype.drawImage);") +
                                      "</script>"));
        moteur->charger("https://hostile.test/toile-data?" + q);
        const std::string prefixe = "marque ?" + q + " ";
        ASSERT_TRUE(attendre([&] { return titre().rfind(prefixe, 0) == 0; }, 30)) << titre();
        EXPECT_EQ(titre(), prefixe + (bacASable ? "true" : "false"));
    }
}

// A canvas hidden for its page-made pixels shows nothing of them at whatever scale the page draws it: a canvas of
// 3000 pixels holding broad green and black stripes from a bitmap (which marks it), shown 100 pixels wide by a
// transform on itself or on an ancestor, CSS zoom, an SVG foreignObject, a scaled frame or the view's zoom, is a
// uniform box on screen while its verdict is held back, also when the page gives its canvases slow transitions
// or draws its picture with transparent parts.
// The same stripes drawn as shapes on a canvas below it, scaled alike, stay sharp.
TEST_F(WebKitEcranHostile, ToileCacheeATouteEchelle) {
    creer();
    struct Echelle {
        const char* nom;
        std::string html;  // TOILES: canvas `t` (marked) above canvas `u` (not), each 3000 pixels square
        double zoomVue = 1;
        // The engine draws a filtered element of a foreignObject that SVG scales at its own size, over the page:
        // `u` is hidden under `t`.
        bool couverte = false;
        bool transparentes = false;  // the bitmap's black stripes are transparent
    };
    const std::string reduite = "style=\"transform:scale(.0333334);transform-origin:0 0\"";
    const std::vector<Echelle> echelles = {
        {"transformee",
         "<style>canvas{position:absolute;left:0;top:0;transform:scale(.0333334);transform-origin:0 0}#u{top:100px}"
         "</style>TOILES"},
        {"ancetre-transforme", "<div " + reduite + ">TOILES</div>"},
        {"zoom", "<div style=zoom:.0333334>TOILES</div>"},
        {"zoom-propre", "<style>canvas{zoom:.0333334}</style>TOILES"},
        {"foreign-object",
         "<svg width=100 height=200 viewBox=\"0 0 3000 6000\" style=display:block><foreignObject width=3000 "
         "height=6000>TOILES</foreignObject></svg>",
         1, true},
        {"cadre-reduit",
         "<iframe srcdoc=\"<body style=margin:0><style>canvas{display:block}</style>TOILES\" style=\"border:0;"
         "width:3000px;height:6000px;transform:scale(.0333334);transform-origin:0 0\"></iframe>"},
        {"zoom-de-la-vue", "<div style=\"transform:scale(.0666667);transform-origin:0 0\">TOILES</div>", 0.5},
        {"transitions-lentes",
         "<style>canvas{transition:all 1000s!important}</style><div " + reduite + ">TOILES</div>"},
        // Only the bitmap's green stripes are opaque: the page shows through the others.
        {"rayures-transparentes", "<div " + reduite + ">TOILES</div>", 1, false, true},
    };
    // Draws the stripes as shapes on `u`, and as a bitmap on `t` once it has been drawn empty; the title then gives
    // both screening states.
    const std::string script =
        "<script>function rayures(x,vide){if(!vide){x.fillStyle='#000';x.fillRect(0,0,3000,3000);}x.fillStyle='#0f0';"
        "for(var i=0;i<3000;i+=500)x.fillRect(i,0,333,3000);}function dessiner(d){var t=d.getElementById('t'),u=d"
        ".getElementById('u'),m=document.createElement('canvas');m.width=m.height=3000;rayures(m.getContext('2d'),"
        "location.hash=='#vide');rayures(u"
        ".getContext('2d'));createImageBitmap(m).then(function(b){apres(function(){t.getContext('2d').drawImage(b,0,0);"
        "apres(function(){setInterval(function(){document.title='pret'+location.search+' '+(t.getAttribute("
        "'data-sntr')||'-')+' '+(u.getAttribute('data-sntr')||'-');},50);});});});}function apres(f){"
        "requestAnimationFrame(function(){requestAnimationFrame(f);});}var f=document.querySelector('iframe');if(f)"
        "f.onload=function(){dessiner(f.contentDocument);};else dessiner(document);</script>";
    const std::string toiles =
        "<canvas id=t width=3000 height=3000></canvas><canvas id=u width=3000 height=3000></canvas>";
    int n = 0;
    for (const auto& e : echelles) {
        SCOPED_TRACE(e.nom);
        const std::string q = std::to_string(++n);
        const std::string adresse = "https://hostile.test/echelle?" + q + (e.transparentes ? "#vide" : "");
        sites->servir("hostile.test", "/echelle",
                      tests::pageHTML("<!doctype html><title>-</title><style>canvas{display:block}</style><body "
                                      "style=\"margin:0;background:#fff\">" +
                                      remplacer(e.html, "TOILES", toiles) + script));
        donnees->definirZoom(adresse, e.zoomVue);
        moteur->charger(adresse);
        if (!attendre([&] { return titre() == "pret?" + q + " attente -"; }, 60)) {
            ADD_FAILURE() << "page jamais prête : " << titre();
            continue;
        }
        auto png = instantane(*moteur);
        ASSERT_TRUE(png);
        EXPECT_EQ(compter(*png, {0, 100, 100, 200}).verts, 0) << "du vert de la toile cachée se voit";
        EXPECT_LE(tests::ecartVert(*png, 3, 3, 97, 97), 8) << "les rayures de la toile cachée se voient";
        if (!e.couverte) {
            EXPECT_GE(tests::ecartVert(*png, 3, 103, 97, 197), 200) << "les rayures de la toile libre ne se voient pas";
        }
    }
}

// A picture the page made itself (a blob: source), judged doubtful or inappropriate on its bytes, shows nothing of
// them at whatever scale the page draws it: broad stripes of green and black, 3000 pixels shown 100 pixels wide,
// are a uniform box once judged inappropriate; stripes of white and black judged harmless show sharp.
TEST_F(WebKitEcranHostile, ImageFaiteParLaPageCacheeATouteEchelle) {
    libererVerdicts = true;
    creer();
    struct CasImage {
        const char* couleur;  // of its stripes between black ones
        const char* etat;
        bool nette;
    };
    const std::vector<CasImage> images = {{"#0f0", "bloque", false}, {"#fff", "ok", true}};
    int n = 0;
    for (const auto& c : images) {
        SCOPED_TRACE(c.etat);
        const std::string q = std::to_string(++n);
        sites->servir("hostile.test", "/image-faite",
                      tests::pageHTML(std::string("<!doctype html><title>-</title><body style=\"margin:0;background:"
                                                  "#fff\"><div style=\"transform:scale(.0333334);transform-origin:0 "
                                                  "0\"><img id=i width=3000 height=3000 style=display:block></div>"
                                                  "<script>var m=document.createElement('canvas');m.width=m.height="
                                                  "3000;var x=m.getContext('2d');x.fillStyle='#000';x.fillRect(0,0,"
                                                  "3000,3000);x.fillStyle='") +
                                      c.couleur +
                                      "';for(var k=0;k<3000;k+=500)x.fillRect(k,0,333,3000);m.toBlob(function(b){var "
                                      "i=document.getElementById('i');i.src=URL.createObjectURL(b);setInterval("
                                      "function(){document.title='etat'+location.search+' '+i.getAttribute("
                                      "'data-sntr');},50);});</script>"));
        moteur->charger("https://hostile.test/image-faite?" + q);
        if (!attendre([&] { return titre() == "etat?" + q + " " + c.etat; }, 60)) {
            ADD_FAILURE() << "jamais jugée : " << titre();
            continue;
        }
        if (c.nette) {
            // It fades in once judged.
            EXPECT_TRUE(attendre([&] { return ecartVertAffiche(*moteur, 3, 3, 97, 97) >= 200; }, 60))
                << "l'image anodine n'est pas nette";
        } else {
            EXPECT_LE(ecartVertAffiche(*moteur, 3, 3, 97, 97), 8) << "les rayures de l'image jugée se voient";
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

// A frame on a picture the page made itself (a blob: address, which no request of the engine sends to the
// application) is sent to the scheme's page all the same: nothing of the engine's own bytes shows.
TEST_F(WebKitEcranHostile, CadreSurUneImageFaiteParLaPage) {
    creer();
    sites->servir("hostile.test", "/cadre-blob",
                  tests::pageHTML(std::string("<!doctype html><title>-</title><body style=margin:0>") + texteRouge +
                                  versBlob + "<iframe id=f style=\"border:0;width:220px;height:220px\"></iframe>"
                                  "<script>versBlob('/vert.jpg?blob',function(u){document.getElementById('f').src=u;"
                                  "});</script>" + fin));
    moteur->charger("https://hostile.test/cadre-blob");
    ASSERT_TRUE(attendre([&] { return titre() == "pret"; }, 60)) << titre();
    ASSERT_TRUE(attendre([&] { return demande("blob:"); }, 60)) << "jamais envoyée à la page de l'image";
    EXPECT_EQ(ecran().verts, 0);
}
