// The protected browser at work, headless, on local stand-in sites: a page loads, a search is forced into
// safe search, an address holding a forbidden word is refused, an ad domain's image is blocked on a page
// while the page's own image loads, tiles-only mode keeps the tab on its sites, page images and a playing
// video are judged (synthetic test models), a pseudo-element's background, a background a click brings and an
// image written by document.write stay hidden until judged, a canvas that receives a page-made bitmap (drawn,
// or through a pattern made on another canvas) stays veiled until a sample of it is judged, an SVG file carrying a photograph is judged on its rendering and a
// page-made (blob:) picture on its bytes, a frame on a picture's address shows it as judged, a web font whose
// glyphs are pictures is refused, an animated GIF whose later pictures are inappropriate is judged on them and
// never plays, pictures of the other formats the engine draws (AVIF, BMP, an icon, a CMYK JPEG) are judged like the
// rest, and downloads are filtered. A snapshot of a rendered
// page is saved as a PNG in the output folder (first argument). Run it with a display (scripts/demo-navigateur).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "ada/MoteurADA.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/image/Animation.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "navigateur/Navigateurs.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/interface/InterfaceGestes.hpp"
#include "plateforme/reseau/RecuperateurImages.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/IconesTest.hpp"
#include "support/ModelesTest.hpp"
#include "support/MoteurEcranTest.hpp"
#include "support/SVGTest.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 30) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

PageLocale html(std::string corps) { return tests::pageHTML(std::move(corps)); }

// The view's snapshot as PNG; none on failure.
std::optional<std::string> instantane(plateforme::VueWeb& vue) {
    std::optional<std::string> png;
    bool fini = false;
    vue.instantanePNG([&](std::optional<std::string> p) { png = std::move(p), fini = true; });
    attendre([&] { return fini; });
    return png;
}

PageLocale png() {
    PageLocale p;
    p.typeContenu = "image/png";
    p.corps = SitesLocaux::imagePNG();
    return p;
}

// A plain PNG of one colour.
PageLocale pngUni(int cote, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba(static_cast<size_t>(cote) * cote * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    auto octets = plateforme::encoderPNG(plateforme::Bitmap(cote, cote, std::move(rgba)));
    PageLocale p;
    p.typeContenu = "image/png";
    p.corps.assign(octets.begin(), octets.end());
    return p;
}

int echecs = 0;
void verifier(bool ok, const std::string& quoi) {
    std::cout << (ok ? "  ✔ " : "  ✘ ") << quoi << "\n";
    if (!ok) ++echecs;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sortie = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string() + "/sentrelle-demo-navigateur";
    std::filesystem::create_directories(sortie);

    SitesLocaux sites;
    sites.servir("www.journal.test", "/",
                 html("<!doctype html><html lang=fr><head><meta charset=utf-8><title>Le Journal du village</title>"
                      "<style>body{font-family:sans-serif;margin:40px;background:#f4f1ea}h1{color:#0f2145}"
                      ".pub{border:2px dashed #c33;padding:8px;margin:12px 0}</style></head><body>"
                      "<h1>Le Journal du village</h1><p>La fête de l'école aura lieu samedi sur la place.</p>"
                      "<img src=\"/photo.png\" width=96 height=96 alt=\"photo\"> photo du journal"
                      "<div class=pub>Publicité : <img src=\"https://doubleclick.net/banniere.png\" width=96 height=96>"
                      "</div><ins class=\"adsbygoogle\" style=\"display:block;background:#c33;height:60px\">pub</ins>"
                      "<p>Fin de l'article.</p></body></html>"));
    sites.servir("www.journal.test", "/photo.png", png());
    sites.servir("doubleclick.net", "/banniere.png", png());
    sites.servir([](const tests::RequeteSite& r) -> std::optional<PageLocale> {
        if ((r.hote == "www.google.fr" || r.hote == "www.google.com") && r.chemin == "/search")
            return html("<!doctype html><meta charset=utf-8><title>Recherche</title><p>" + r.requete + "</p>");
        return std::nullopt;
    });
    sites.servir("www.site-tres-adulte.test", "/porno", html("<!doctype html><title>Ne doit pas s'afficher</title>"));
    sites.servir("www.ecole.test", "/", html("<!doctype html><meta charset=utf-8><title>L'école</title><p>Bienvenue</p>"));
    sites.servir("www.ailleurs.test", "/", html("<!doctype html><title>Ailleurs</title>"));

    std::string dossier = sites.dossier() + "/profil";
    auto contexte = plateforme::creerContexteWebEssai(sites.optionsContexte(
        {"www.journal.test", "doubleclick.net", "www.google.fr", "www.google.com", "www.site-tres-adulte.test",
         "www.ecole.test", "www.ailleurs.test", "www.photos.test", "www.videos.test"},
        dossier + "/regles"));
    BloqueurPubs bloqueur(contexte->magasinRegles());
    auto donnees = DonneesNavigateur::creer(dossier, plateforme::filePrincipale());

    std::vector<std::string> cartes;
    auto creer = [&](const Filtre& f) {
        MoteurNavigateur::Dependances d;
        d.file = plateforme::filePrincipale();
        d.contexte = contexte.get();
        d.donnees = donnees.get();
        d.bloqueur = &bloqueur;
        auto m = MoteurNavigateur::creer(f, std::move(d));
        m->surBlocage = [&](const std::string& t, const std::string& x, const std::optional<std::string>& r) {
            cartes.push_back(t + " : " + x + " (recherche proposée : « " + r.value_or("") + " »)");
        };
        return m;
    };
    auto titre = [](MoteurNavigateur& m) { return m.vue()->titre(); };
    auto url = [](MoteurNavigateur& m) { return m.vue()->url().value_or(""); };

    std::cout << "Navigateur protégé (WebKitGTK, sans écran), sites locaux derrière un proxy sur 127.0.0.1\n";
    // The first tab's pictures go to their sites as they are (screening is shown further on).
    Filtre sansEcran;
    sansEcran.nsfwDetectionEnabled = false;
    auto m = creer(sansEcran);
    attendre([&] { return bloqueur.liste() != nullptr; });
    verifier(bloqueur.liste() != nullptr, "liste anti-publicités « sntr-pubs-1 » compilée (52 règles)");

    std::cout << "\n1. Une page se charge\n";
    m->charger("www.journal.test");
    {
        bool ok = attendre([&] { return titre(*m) == "Le Journal du village" && !m->vue()->chargement(); });
        verifier(ok, "« www.journal.test » tapé → " + url(*m) + " — « " + titre(*m) + " »");
    }
    verifier(sites.aRecu("www.journal.test", "/photo.png"), "l'image du site lui-même est chargée");
    verifier(!sites.aRecu("doubleclick.net", "/banniere.png"),
             "l'image de la régie publicitaire doubleclick.net (tierce) est bloquée : jamais demandée");
    auto image = instantane(*m->vue());
    std::string chemin = sortie + "/journal.png";
    if (image) std::ofstream(chemin, std::ios::binary) << *image;
    verifier(image.has_value(), "instantané de la page : " + chemin);

    std::cout << "\n2. Recherche sûre forcée\n";
    m->charger("chat");
    {
        bool ok = attendre([&] { return titre(*m) == "Recherche" && !m->vue()->chargement(); });
        verifier(ok, "« chat » tapé → " + url(*m));
    }
    m->charger("https://www.google.com/search?q=chat&safe=active&safe=off");
    {
        bool ok = attendre([&] { return url(*m) == "https://www.google.com/search?q=chat&safe=active" && !m->vue()->chargement(); });
        verifier(ok, "…/search?q=chat&safe=active&safe=off réécrite → " + url(*m));
    }

    std::cout << "\n3. Adresse contenant un mot interdit\n";
    m->charger("www.site-tres-adulte.test/porno");
    {
        bool ok = attendre([&] { return !cartes.empty(); });
        verifier(ok, cartes.empty() ? "pas de carte" : "carte : " + cartes.back());
    }
    attendre([] { return false; }, 0.5);
    verifier(titre(*m) != "Ne doit pas s'afficher", "la page refusée ne s'affiche pas (page montrée : " + url(*m) + ")");

    std::cout << "\n3 bis. Page qui n'est pas une page web\n";
    m->charger("data:text/html,%3Ctitle%3EPage%20data%3C/title%3E%3Ciframe%20src=https://www.ailleurs.test/%3E%3C/iframe%3E");
    {
        bool ok = attendre([&] { return titre(*m) == "Accueil" && !m->vue()->chargement(); });
        attendre([] { return false; }, 0.3);
        verifier(ok && titre(*m) != "Page data" && !sites.aRecu("www.ailleurs.test", "/"),
                 "« data:text/html,<iframe src=https://www.ailleurs.test/> » tapé → refusé, page d'accueil (" + url(*m) +
                     ") ; son cadre n'est jamais demandé");
    }

    std::cout << "\n4. Mode tuiles seules (tuile : https://www.ecole.test)\n";
    Filtre tuiles;
    tuiles.navigateurTuilesSeules = true;
    tuiles.browserHomeTiles = {{"L'école", "https://www.ecole.test"}};
    auto t = creer(tuiles);
    t->charger("www.ecole.test");
    {
        bool ok = attendre([&] { return titre(*t) == "L'école"; });
        verifier(ok, "« www.ecole.test » → " + url(*t));
    }
    t->charger("www.ailleurs.test");
    {
        bool ok = attendre([&] { return titre(*t) == "Accueil"; });
        verifier(ok, "« www.ailleurs.test » → page d'accueil (" + url(*t) + ")");
    }
    t->charger("chat");
    {
        bool ok = attendre([&] { return titre(*t) == "Accueil" && !t->vue()->chargement(); });
        verifier(ok, "« chat » → page d'accueil, jamais une recherche");
    }

    std::cout << "\n5. Images et vidéos jugées dans la page, téléchargements filtrés\n";
    std::cout << "   (modèles de TEST synthétiques : une image verte est jugée inappropriée, une grise anodine)\n";
    sites.servir("www.photos.test", "/",
                 html("<!doctype html><html lang=fr><head><meta charset=utf-8><title>Album</title>"
                      "<style>body{font-family:sans-serif;margin:40px}figure{display:inline-block;margin:10px;"
                      "border:1px solid #999;padding:6px}</style></head><body><h1>Album photo</h1>"
                      "<figure><img id=anodine src=\"/grise.png\" width=160 height=160><figcaption>anodine"
                      "</figcaption></figure><figure><img id=choquante src=\"/verte.png\" width=160 height=160>"
                      "<figcaption>jugée inappropriée</figcaption></figure>"
                      "<p><a id=l1 href=\"/archive.zip\" download=\"porno.zip\">porno.zip</a> <a id=l2 href=\"/verte.png\" "
                      "download=\"plage.png\">plage.png</a> <a id=l3 href=\"/grise.png\" download=\"ciel.png\">"
                      "ciel.png</a></p><script>setInterval(function(){var a=document.getElementById('anodine'),"
                      "b=document.getElementById('choquante');document.title='Album '+a.getAttribute('data-sntr')+' '+"
                      "b.getAttribute('data-sntr')+' '+getComputedStyle(a).opacity;},50);</script></body></html>"));
    sites.servir("www.photos.test", "/grise.png", pngUni(200, 128, 128, 128));
    sites.servir("www.photos.test", "/verte.png", pngUni(200, 0, 255, 0));
    {
        PageLocale zip;
        zip.typeContenu = "application/zip";
        zip.corps = "PK";
        sites.servir("www.photos.test", "/archive.zip", zip);
    }
    std::string modeles = sortie + "/modeles";
    std::filesystem::remove_all(modeles);
    tests::installerModelesCouleurs(SENTRELLE_MODELES_TEST, modeles);
    ada::MoteurADA ada(modeles);
    ada.charger(nullptr, nullptr);
    std::string fichierCA = sites.dossier() + "/ca-demo.pem";
    std::ofstream(fichierCA) << sites.certificatPEM();
    std::string telechargements = sortie + "/Téléchargements";
    std::filesystem::remove_all(telechargements);
    std::vector<std::string> signalements;
    // The gallery's image fetches wait until released, to show the page before any verdict.
    bool retenirGalerie = true;
    std::vector<std::function<void()>> retenues;
    auto dependancesEcran = [&] {
        auto d = tests::dependancesEcran(contexte.get(), donnees.get(), &ada);
        d.bloqueur = &bloqueur;
        d.motsInterdits = [](const std::string& t, const std::vector<std::string>&) {
            return t.find("porno") != std::string::npos;
    };
    d.telechargerImage = [&](const std::string& u, const std::string& referent,
                             std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
        auto recuperer = [&, u, referent, fini = std::move(fini)] {
            plateforme::recupererImageWeb(tests::requeteImageSites(sites, u, referent, fichierCA),
                                          plateforme::filePrincipale(), fini);
        };
        if (retenirGalerie && u.find("/galerie/") != std::string::npos) {
            retenues.push_back(std::move(recuperer));
            return;
        }
        recuperer();
    };
    d.signalerBlocage = [&](const std::string& s) { signalements.push_back(s); };
    d.dossierTelechargements = telechargements;
    return d;
    };
    auto p = MoteurNavigateur::creer(Filtre{}, dependancesEcran());
    p->charger("www.photos.test");
    {
        bool ok = attendre([&] { return titre(*p) == "Album ok bloque 1"; });
        verifier(ok, "image grise affichée, image verte gardée floue et comptée (" + titre(*p) + ", " +
                         std::to_string(p->imagesMasquees()) + " masquée)");
    }
    attendre([] { return false; }, 0.4);
    auto album = instantane(*p->vue());
    std::string cheminAlbum = sortie + "/album-filtre.png";
    if (album) std::ofstream(cheminAlbum, std::ios::binary) << *album;
    verifier(album.has_value(), "instantané (la seconde image reste floue) : " + cheminAlbum);
    auto cliquer = [&](const std::string& lien, const std::string& attendu) {
        p->vue()->evaluerScript("document.getElementById('" + lien + "').click()", [](bool) {});
        bool ok = attendre([&] { return p->dernierTelechargement() == attendu; }, 20);
        verifier(ok, lien + " → « " + p->dernierTelechargement() + " »");
    };
    cliquer("l1", "Téléchargement bloqué : nom de fichier interdit.");
    cliquer("l2", "Image bloquée par Sentrelle : elle n'a pas été enregistrée.");
    cliquer("l3", "Téléchargé : « ciel.png » (dossier Téléchargements).");
    verifier(std::filesystem::exists(telechargements + "/ciel.png") &&
                 !std::filesystem::exists(telechargements + "/plage.png") &&
                 !std::filesystem::exists(telechargements + "/porno.zip"),
             "dossier Téléchargements : seulement ciel.png");
    {
        // A playing video, ADA+ on: its frames are sampled and judged; an inappropriate one keeps it veiled,
        // skips it forward and reports it.
        std::ifstream f(std::string(SENTRELLE_VIDEOS_TEST) + "/vert.webm", std::ios::binary);
        std::ostringstream webm;
        webm << f.rdbuf();
        PageLocale v;
        v.typeContenu = "video/webm";
        v.corps = webm.str();
        sites.servir("www.videos.test", "/verte.webm", v);
        sites.servir("www.videos.test", "/",
                     html("<!doctype html><meta charset=utf-8><title>-</title><video id=v src=\"/verte.webm\" "
                          "autoplay muted playsinline width=320 height=240></video><script>var v=document."
                          "getElementById('v'),sauts=0;v.addEventListener('seeked',function(){sauts++;});v.play()."
                          "catch(function(){});setInterval(function(){document.title='Vidéo '+(v.getAttribute("
                          "'data-sntr')||'-')+' sauts='+sauts;},50);</script>"));
        signalements.clear();
        Filtre adaPlus;
        adaPlus.adaPlus = true;
        auto video = MoteurNavigateur::creer(adaPlus, dependancesEcran());
        video->charger("www.videos.test");
        bool ok = attendre([&] {
            return titre(*video).rfind("Vidéo bloque", 0) == 0 && titre(*video).find("sauts=0") == std::string::npos;
        }, 20);
        bool signalee = std::find(signalements.begin(), signalements.end(), "vidéo") != signalements.end();
        verifier(ok && signalee, "vidéo verte en lecture (ADA+) : gardée voilée, passée en avant et signalée (" +
                                     titre(*video) + ")");
    }
    {
        // A gallery whose thumbnail is a pseudo-element's background, whose picture is written by document.write
        // and whose enlargement a click brings through a sibling selector: all stay blank while their verdicts
        // are pending, then the grey ones show and the green one stays blurred.
        sites.servir("www.photos.test", "/galerie",
                     html("<!doctype html><meta charset=utf-8><title>-</title><body style=\"margin:0;background:#fff\">"
                          "<style>.v::before{content:'';display:block;width:200px;height:200px;background:url("
                          "/galerie/grise.png)}#c:checked~.x{width:200px;height:200px;background:url("
                          "/galerie/agrandie.png)}</style><div class=v></div><input type=checkbox id=c><div class=x>"
                          "</div><script>document.write('<img id=ecrite src=/galerie/verte.png width=200 height=200>');"
                          "setTimeout(function(){document.getElementById('c').click();},50);"
                          "setInterval(function(){document.title='Galerie image='+(document.getElementById('ecrite')"
                          ".getAttribute('data-sntr')||'-')+' clic='+document.getElementById('c').checked+' toile='+("
                          "window.toileAvant||'-')+'>'+getComputedStyle(document.getElementById('t')).filter+' motif='"
                          "+(window.motifAvant||'-')+'>'+getComputedStyle(document.getElementById('u')).filter;},50);"
                          // Canvases that receive a bitmap the page made of fetched bytes, never judged at the
                          // network: drawn on `t`, filling `u` through a pattern made on another canvas. Their
                          // filters as the page sees them right after the drawing, then now.
                          "window.dessiner=function(){fetch('/grise.png').then(function(r){return r.blob();}).then("
                          "createImageBitmap).then(function(b){var t=document.getElementById('t'),u=document"
                          ".getElementById('u');t.getContext('2d').drawImage(b,0,0,200,200);var x=u.getContext('2d');"
                          "x.fillStyle=document.createElement('canvas').getContext('2d').createPattern(b,'no-repeat');"
                          "x.fillRect(0,0,200,200);Promise.resolve().then(function(){window.toileAvant=getComputedStyle("
                          "t).filter;window.motifAvant=getComputedStyle(u).filter;});});};"
                          "</script><canvas id=t width=200 height=200></canvas><canvas id=u width=200 height=200>"
                          "</canvas>"));
        sites.servir("www.photos.test", "/galerie/agrandie.png", pngUni(200, 128, 128, 128));
        sites.servir("www.photos.test", "/galerie/grise.png", pngUni(200, 128, 128, 128));
        sites.servir("www.photos.test", "/galerie/verte.png", pngUni(200, 0, 255, 0));
        auto pixels = [&](MoteurNavigateur& m) {
            auto png = instantane(*m.vue());
            std::pair<int, int> grisVert{0, 0};
            auto im = png ? plateforme::decoderImage(std::span<const uint8_t>(
                                                         reinterpret_cast<const uint8_t*>(png->data()), png->size()),
                                                     16384)
                          : std::nullopt;
            for (int y = 0; im && y < im->hauteur(); ++y)
                for (int x = 0; x < im->largeur(); ++x) {
                    const uint8_t* px = im->ligne(y) + x * 4;
                    if (std::abs(px[0] - 128) < 24 && std::abs(px[1] - 128) < 24 && std::abs(px[2] - 128) < 24)
                        ++grisVert.first;
                    if (px[1] > 150 && px[0] < 110 && px[2] < 110) ++grisVert.second;
                }
            return grisVert;
        };
        auto galerie = MoteurNavigateur::creer(Filtre{}, dependancesEcran());
        galerie->charger("https://www.photos.test/galerie");
        bool charge = attendre([&] {
            return titre(*galerie) == "Galerie image=attente clic=true toile=->none motif=->none" &&
                   retenues.size() >= 3;
        });
        attendre([] { return false; }, 0.3);
        auto avant = pixels(*galerie);
        verifier(charge && avant.first == 0 && avant.second == 0,
                 "galerie avant jugement : fond d'un pseudo-élément, image écrite par document.write et fond amené "
                 "par un clic (sélecteur de voisin) invisibles (" +
                     titre(*galerie) + ")");
        retenirGalerie = false;
        for (auto& f : retenues) f();
        retenues.clear();
        bool juge = attendre(
            [&] { return titre(*galerie) == "Galerie image=bloque clic=true toile=->none motif=->none"; }, 20);
        attendre([] { return false; }, 0.4);
        auto apres = pixels(*galerie);
        verifier(juge && apres.first > 4000, "galerie jugée : fonds gris affichés, image verte gardée floue (" +
                                                 titre(*galerie) + ")");
        galerie->vue()->evaluerScript("dessiner()", [](bool) {});
        const std::string voilee = std::string("Galerie image=bloque clic=true toile=") + voileEcranPage +
                                   ">none motif=" + voileEcranPage + ">none";
        bool toile = attendre([&] { return titre(*galerie) == voilee; }, 20);
        verifier(toile, "toiles recevant une image faite par la page, dessinée ou par un motif fait sur une autre "
                        "toile : voilées dès le dessin, nettes une fois un échantillon jugé (" + titre(*galerie) + ")");

        // An SVG file that carries a photograph is judged on its rendering; a picture the page made itself of
        // bytes it fetched (a blob: address) never crosses the network and is judged on its bytes.
        PageLocale svg;
        svg.typeContenu = "image/svg+xml";
        svg.corps = tests::svgImage(tests::dataURL("image/png", tests::octetsDe(pngUni(200, 128, 128, 128).corps)), 200,
                                    200);
        sites.servir("www.photos.test", "/dessins/photo.svg", svg);
        sites.servir("www.photos.test", "/dessins/verte.png", pngUni(200, 0, 255, 0));
        sites.servir("www.photos.test", "/dessins",
                     html("<!doctype html><meta charset=utf-8><title>-</title><body style=\"margin:0;background:#fff\">"
                          "<img id=svg src=/dessins/photo.svg width=200 height=200><img id=blob width=200 height=200>"
                          "<script>fetch('/dessins/verte.png').then(function(r){return r.blob();}).then(function(b){"
                          "document.getElementById('blob').src=URL.createObjectURL(b);});setInterval(function(){"
                          "document.title='Dessins svg='+(document.getElementById('svg').getAttribute('data-sntr')||'-')+"
                          "' blob='+(document.getElementById('blob').getAttribute('data-sntr')||'-');},50);</script>"));
        galerie->charger("https://www.photos.test/dessins");
        bool dessins = attendre([&] { return titre(*galerie) == "Dessins svg=ok blob=bloque"; }, 20);
        attendre([] { return false; }, 0.4);
        verifier(dessins && pixels(*galerie).first > 2000,
                 "SVG portant une photo jugé sur son rendu et affiché, image faite par la page (blob:) jugée sur ses "
                 "octets et gardée floue (" + titre(*galerie) + ")");

        // A frame whose address is a picture shows it only as the application fetched and judged it, and a web
        // font whose glyphs are colour pictures (green squares) is refused: the text falls back on another font.
        sites.servir("www.photos.test", "/cadre/photo", pngUni(200, 128, 128, 128));
        PageLocale police;
        police.typeContenu = "font/ttf";
        std::ifstream fichierPolice(std::string(SENTRELLE_POLICES_TEST) + "/bitmap-couleur.ttf", std::ios::binary);
        police.corps.assign(std::istreambuf_iterator<char>(fichierPolice), {});
        sites.servir("www.photos.test", "/polices/couleur.ttf", police);
        sites.servir("www.photos.test", "/cadre",
                     html("<!doctype html><meta charset=utf-8><title>-</title><body style=\"margin:0;background:#fff\">"
                          "<style>@font-face{font-family:C;src:url(/polices/couleur.ttf)}</style>"
                          "<iframe src=/cadre/photo style=\"border:0;width:220px;height:220px\"></iframe>"
                          "<p style=\"font:120px C,sans-serif;margin:0;color:#000\">AB</p><script>document.fonts.load("
                          "'120px C').then(function(){},function(){}).then(function(){var e='-';document.fonts.forEach("
                          "function(f){e=f.status;});document.title='Cadre police='+e;});</script>"));
        galerie->charger("https://www.photos.test/cadre");
        bool cadre = attendre([&] { return titre(*galerie) == "Cadre police=error" && pixels(*galerie).first > 2000; }, 20);
        verifier(cadre && pixels(*galerie).second == 0,
                 "cadre sur l'adresse d'une image : l'image jugée, prise par l'application ; police aux glyphes "
                 "en images refusée, le texte dans une autre police (" + titre(*galerie) + ")");
        const std::string png = sortie + "/cadre-et-police.png";
        if (auto image = instantane(*galerie->vue())) std::ofstream(png, std::ios::binary) << *image;
        std::cout << "    instantané : " << png << "\n";

        // An animated GIF whose first picture is grey (a title card) and whose later ones are green: every frame
        // is judged or covered by a judged one, so the green ones make it inappropriate and it never plays (the
        // page gets the blurred rendition). An all-grey animation is judged harmless and plays as it came.
        auto trames = [](bool vertesEnsuite) {
            std::vector<plateforme::Bitmap> t;
            for (int i = 0; i < 6; ++i) {
                const bool verte = vertesEnsuite && i > 0;
                std::vector<uint8_t> rgba(200 * 200 * 4);
                for (size_t k = 0; k < rgba.size(); k += 4) {
                    rgba[k] = verte ? 0 : 128;
                    rgba[k + 1] = verte ? 255 : 128;
                    rgba[k + 2] = verte ? 0 : 128;
                    rgba[k + 3] = 255;
                }
                t.emplace_back(200, 200, std::move(rgba));
            }
            PageLocale p;
            p.typeContenu = "image/gif";
            const auto gif = plateforme::encoderGIFAnime(t, 100);
            p.corps.assign(gif.begin(), gif.end());
            return p;
        };
        sites.servir("www.photos.test", "/animees/titre-puis-vert.gif", trames(true));
        sites.servir("www.photos.test", "/animees/grise.gif", trames(false));
        sites.servir("www.photos.test", "/animees",
                     html("<!doctype html><meta charset=utf-8><title>-</title><body style=\"margin:0;background:#fff\">"
                          "<img id=a src=/animees/titre-puis-vert.gif width=200 height=200><img id=b "
                          "src=/animees/grise.gif width=200 height=200><script>setInterval(function(){document.title="
                          "'Animées '+(document.getElementById('a').getAttribute('data-sntr')||'-')+' '+(document"
                          ".getElementById('b').getAttribute('data-sntr')||'-');},50);</script>"));
        galerie->charger("https://www.photos.test/animees");
        bool animees = attendre([&] { return titre(*galerie) == "Animées bloque ok" && pixels(*galerie).first > 40000; }, 30);
        // Several snapshots over more than one turn of an animation: the green pixels they show in all.
        auto vertesAuFil = [&](MoteurNavigateur& m) {
            int v = 0;
            for (int i = 0; i < 8; ++i) {
                v += pixels(m).second;
                attendre([] { return false; }, 0.1);
            }
            return v;
        };
        int vertes = vertesAuFil(*galerie);
        verifier(animees && vertes == 0,
                 "GIF animé au titre gris puis vert : ses images suivantes jugées aussi, inappropriée, il ne joue "
                 "jamais et reste flou ; GIF animé tout gris : anodin, montré tel quel (" + titre(*galerie) + ", " +
                     std::to_string(vertes) + " pixels verts)");

        // The other formats the web engine draws, judged like the rest: an AVIF chosen by a <picture> over its PNG
        // fallback, a BMP, an icon whose small first entry is not the one drawn (every entry is judged), a CMYK JPEG
        // (all grey: shown once judged), and an AVIF sequence whose first picture is grey and later ones green (never
        // plays). In a tab of its own: a page with two inappropriate pictures is left.
        auto servirOctets = [&](const std::string& chemin, const char* type, const std::vector<uint8_t>& octets) {
            PageLocale p;
            p.typeContenu = type;
            p.corps.assign(octets.begin(), octets.end());
            sites.servir("www.photos.test", chemin, p);
        };
        auto uni = [](int cote, uint8_t r, uint8_t v, uint8_t b) {
            plateforme::Bitmap i(cote, cote);
            plateforme::remplir(i, r, v, b, 255);
            return i;
        };
        const auto gris = uni(100, 128, 128, 128), vert = uni(100, 0, 255, 0);
        servirOctets("/formats/photo.avif", "image/avif", plateforme::encoderAVIF({gris}, 0));
        servirOctets("/formats/repli.png", "image/png", plateforme::encoderPNG(uni(100, 255, 0, 0)));
        servirOctets("/formats/photo.bmp", "image/bmp", tests::bmpDe(gris, {.bits = 24}));
        servirOctets("/formats/photo.ico", "image/x-icon",
                     tests::icoDe({tests::entreePNG(uni(16, 128, 128, 128)), tests::entreeDIB(gris, {.bits = 24})}));
        servirOctets("/formats/photo.jpg", "image/jpeg", plateforme::encoderJPEGCMYK(gris, 95, false));
        servirOctets("/formats/titre-puis-vert.avif", "image/avif", plateforme::encoderAVIF({gris, vert, vert}, 100));
        sites.servir("www.photos.test", "/formats",
                     html("<!doctype html><meta charset=utf-8><title>-</title><body style=\"margin:0;background:#fff\">"
                          "<picture><source type=image/avif srcset=/formats/photo.avif><img src=/formats/repli.png "
                          "width=100 height=100></picture><img src=/formats/photo.bmp width=100 height=100><img "
                          "src=/formats/photo.ico width=100 height=100><img src=/formats/photo.jpg width=100 height=100>"
                          "<img id=a src=/formats/titre-puis-vert.avif width=100 height=100><script>setInterval("
                          "function(){var e=[];document.querySelectorAll('img').forEach(function(i){e.push(i"
                          ".getAttribute('data-sntr')||'-');});document.title='Formats '+e.join(' ');},50);</script>"));
        auto formats = MoteurNavigateur::creer(Filtre{}, dependancesEcran());
        formats->charger("https://www.photos.test/formats");
        bool montres = attendre([&] {
            return titre(*formats) == "Formats ok ok ok ok bloque" && pixels(*formats).first > 38000;
        }, 30);
        vertes = vertesAuFil(*formats);
        verifier(montres && vertes == 0,
                 "AVIF choisi par <picture>, BMP, icône, JPEG CMJN : jugés anodins, montrés ; suite AVIF au titre gris "
                 "puis vert : jugée sur toutes ses images, elle ne joue jamais (" + titre(*formats) + ", " +
                     std::to_string(vertes) + " pixels verts)");
    }
    std::cout << "\n6. Fenêtres et onglets du navigateur\n";
    auto app = plateforme::Application::creer();
    Navigateurs::Dependances nd;
    nd.services.application = app;
    nd.services.file = plateforme::filePrincipale();
    nd.services.donnees = donnees.get();
    nd.services.demanderSite = [](const std::string& hote) { std::cout << "  fenêtre de demande de site : " << hote << "\n"; };
    nd.moteur.contexte = contexte.get();
    nd.moteur.bloqueur = &bloqueur;
    auto ensemble = Navigateurs::creer(std::move(nd));
    donnees->favoris = {{"Le <b>Journal</b>", "https://www.journal.test/"}};
    ensemble->ouvrir(std::string("www.journal.test"), false);
    ensemble->ouvrir(std::nullopt, true);
    auto& journal = *ensemble->fenetres[0];
    auto& accueil = *ensemble->fenetres[1];
    attendre([&] { return journal.moteur()->vue()->titre() == "Le Journal du village" && !journal.moteur()->vue()->chargement(); });
    attendre([&] { return accueil.moteur()->vue()->titre() == "Accueil" && !accueil.moteur()->vue()->chargement(); });
    attendre([] { return false; }, 0.5);
    verifier(ensemble->fenetres[0]->fenetre()->onglets().size() == 2, "une fenêtre, deux onglets : " +
             std::to_string(ensemble->urlsOnglets().size()) + " adresses enregistrables");
    std::cout << plateforme::decrire(*journal.fenetre());
    std::cout << "  onglet 2 : " << accueil.fenetre()->description() << "\n";
    {
        auto png = instantane(*accueil.moteur()->vue());
        std::string cheminAccueil = sortie + "/accueil.png";
        if (png) std::ofstream(cheminAccueil, std::ios::binary) << *png;
        verifier(png.has_value(), "page d'accueil (tuiles, favori « Le <b>Journal</b> » en texte) : " + cheminAccueil);
    }
    journal.fenetre()->rendreCleEtDevant();
    std::string cheminPDF = sortie + "/Le Journal du village.pdf";
    std::filesystem::remove(cheminPDF);  // an earlier run's file would be kept, and this one numbered
    app->envoyerAction("exporterPDF:", nullptr);
    {
        auto feuille = plateforme::executerGeste(*app, "feuille");
        verifier(feuille.ok, "Fichier → Exporter en PDF… ouvre le panneau : " + feuille.texte);
        auto r = plateforme::executerGeste(*app, "enregistrer " + cheminPDF);
        verifier(r.ok, "enregistrer dans " + sortie + " : " + r.texte);
        bool ok = attendre([&] { auto t = plateforme::lireFichier(cheminPDF); return t && t->rfind("%PDF", 0) == 0; });
        verifier(ok, "PDF écrit par le panneau : " + cheminPDF);
    }
    journal.ouvrirSaisie("www.site-tres-adulte.test/porno");
    {
        bool ok = attendre([&] { return !journal.carte->masquee; });
        verifier(ok, "carte de blocage dans la fenêtre :");
        std::cout << plateforme::decrire(*journal.carte, 2);
    }
    journal.afficherSiteFiltre("www.casino.test", false);
    std::cout << "  site filtré :\n" << plateforme::decrire(*journal.carte, 2);
    journal.carte->boutonDemande->cliquer();

    std::cout << "\nHistorique noté : " << donnees->historique.size() << " pages ; instantané : " << chemin << "\n";
    std::cout << (echecs ? "ÉCHEC" : "Démonstration réussie") << "\n";
    return echecs ? 1 : 0;
}
