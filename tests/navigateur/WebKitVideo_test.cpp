// A real video file playing in the web view: the page script samples its frames, the relay has them judged by
// the model engine on the synthetic test models (a green picture is inappropriate, a grey one harmless), and the
// verdict comes back to the video: a grey video is unblurred, a green one is skipped forward and reported.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ada/MoteurADA.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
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

PageLocale video(const std::string& nom) {
    std::ifstream f(std::string(SENTRELLE_VIDEOS_TEST) + "/" + nom, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    PageLocale p;
    p.typeContenu = "video/webm";
    p.corps = o.str();
    return p;
}

// A muted video that plays by itself; the title reports its state: screening state, computed filter, the
// number of seeks the page did not ask for (the skips) and whether it plays.
PageLocale pageVideo(const std::string& fichier, const std::string& affiche = {}) {
    return tests::pageHTML(
        "<!doctype html><title>-</title><video id=v src=\"/" + fichier + "\"" +
        (affiche.empty() ? std::string() : " poster=\"" + affiche + "\"") +
        " autoplay muted playsinline width=320 height=240></video>"
        "<script>var v=document.getElementById('v'),sauts=0;v.addEventListener('seeked',function(){sauts++;});"
        "v.load();v.play().catch(function(e){window.erreurLecture=String(e);});"
        "setInterval(function(){document.title=(v.getAttribute('data-sntr')||'-')+' '+getComputedStyle(v).filter+"
        "' sauts='+sauts+' t='+v.currentTime.toFixed(1)+(v.paused?' arret':' lecture')+' r='+v.readyState+' n='+v.networkState+' c='+v.canPlayType('video/webm')+' p='+(window.erreurLecture||'')+' e='+(v.error?v.error.code+v.error.message:'');},50);</script>");
}

// A grey video of another site (its frames cannot be read, only its blurred box), then, with `locale`, a grey
// video of the page's own site; the title gives each one's screening state and filter.
PageLocale pageDeuxVideos(bool locale) {
    std::string v = "<video id=x src=\"https://autre.test/gris.webm\" autoplay muted loop playsinline width=320 "
                    "height=240></video>";
    if (locale) v += "<video id=l src=\"/gris.webm\" autoplay muted loop playsinline width=320 height=240></video>";
    return tests::pageHTML(
        "<!doctype html><title>-</title>" + v +
        "<script>document.querySelectorAll('video').forEach(function(v){v.play().catch(function(){});});"
        "setInterval(function(){var s=[];document.querySelectorAll('video').forEach(function(v){s.push(v.id+'='+"
        "(v.getAttribute('data-sntr')||'-')+(v.paused?':arret':':lecture'));});document.title=s.join(' ');},50);"
        "</script>");
}

}  // namespace

class WebKitVideo : public tests::FixtureEcran {
protected:
    static void SetUpTestSuite() {
        sites = new SitesLocaux();
        sites->servir("videos.test", "/grise", pageVideo("gris.webm"));
        sites->servir("videos.test", "/affiche", pageVideo("gris.webm", "/affiche-verte.jpg"));
        sites->servir("videos.test", "/pause",
                      tests::pageHTML("<!doctype html><title>-</title><video id=v src=\"/gris.webm\" autoplay muted "
                                      "loop playsinline width=320 height=240></video><script>var v=document."
                                      "getElementById('v');v.play().catch(function(){});var t=setInterval(function(){"
                                      "document.title=(v.getAttribute('data-sntr')||'-');},50);window.ajouter=function(){"
                                      "clearInterval(t);var n=document.createElement('video');n.width=320;n.height=240;"
                                      "document.body.appendChild(n);setTimeout(function(){document.title='nouvelle '+"
                                      "(n.getAttribute('data-sntrid')||'-');},600);};</script>"));
        sites->servir("videos.test", "/verte", pageVideo("vert.webm"));
        sites->servir("videos.test", "/gris.webm", video("gris.webm"));
        // Another site's videos, without CORS: drawing them taints the canvas.
        sites->servir("autre.test", "/gris.webm", video("gris.webm"));
        sites->servir("videos.test", "/croisee", pageDeuxVideos(false));
        sites->servir("videos.test", "/croisee-puis-locale", pageDeuxVideos(true));
        sites->servir("videos.test", "/vert.webm", video("vert.webm"));
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"videos.test", "autre.test"})).release();
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
    }
    void creer() {
        auto d = tests::dependancesEcran(contexte, donnees.get(), ada.get());
        d.analyserImage = [this, juger = std::move(d.analyserImage)](std::vector<uint8_t> o,
                                                                      std::optional<std::string> cle,
                                                                      std::function<void(std::optional<ImageJugee>)> fini) {
            ++imagesJugees;
            juger(std::move(o), std::move(cle), std::move(fini));
        };
        // Posters are green pictures; nothing else is fetched.
        d.telechargerImage = [](const std::string& url, const std::string&,
                                std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            if (url.find("/affiche") == std::string::npos) return fini(std::nullopt);
            auto p = tests::imageUnie(64, 0, 255, 0).corps;
            fini(std::vector<uint8_t>(p.begin(), p.end()));
        };
        d.signalerBlocage = [this](const std::string& s) { signalements.push_back(s); };
        Filtre f;
        f.adaPlus = true;
        moteur = MoteurNavigateur::creer(f, std::move(d));
    }
    std::string titre() { return moteur->vue()->titre(); }

    static SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    std::vector<std::string> signalements;
    int imagesJugees = 0;
};

SitesLocaux* WebKitVideo::sites = nullptr;
plateforme::ContexteWeb* WebKitVideo::contexte = nullptr;

TEST_F(WebKitVideo, VideoAnodine_DefloueeApresUneImageJugee) {
    creer();
    moteur->charger("https://videos.test/grise");
    ASSERT_TRUE(attendre([&] { return titre().rfind("attente blur(", 0) == 0; }, 20)) << titre();
    bool vu = attendre([&] { return titre().rfind("ok none sauts=0", 0) == 0; }, 20);
    EXPECT_TRUE(vu) << titre();
    EXPECT_TRUE(sites->aRecu("videos.test", "/gris.webm"));
    EXPECT_GE(imagesJugees, 1);
    EXPECT_TRUE(signalements.empty());
    EXPECT_EQ(moteur->imagesMasquees(), 0);
}

// A harmless video judged "ok" whose source then goes shows its poster: the video waits again and takes the
// poster's own verdict, never the old frames'.
TEST_F(WebKitVideo, SourcePerdue_LAfficheEstJugee) {
    creer();
    moteur->charger("https://videos.test/affiche");
    ASSERT_TRUE(attendre([&] { return titre().rfind("ok none", 0) == 0; }, 20)) << titre();
    moteur->vue()->evaluerScript("v.removeAttribute('src');v.load();", [](bool) {});
    EXPECT_TRUE(attendre([&] { return titre().rfind("bloque blur(", 0) == 0; }, 20)) << titre();
}

// Sampling stops once the frame's last playing video pauses: a video added afterwards is not even numbered.
TEST_F(WebKitVideo, EchantillonnageArreteALaPause) {
    creer();
    moteur->charger("https://videos.test/pause");
    ASSERT_TRUE(attendre([&] { return titre() == "ok"; }, 20)) << titre();
    moteur->vue()->evaluerScript("v.pause()", [](bool) {});
    // A sampling tick comes every 250 ms: the first after the pause stops it.
    attendre([] { return false; }, 2);
    moteur->vue()->evaluerScript("ajouter()", [](bool) {});
    ASSERT_TRUE(attendre([&] { return titre().rfind("nouvelle ", 0) == 0; }, 10)) << titre();
    EXPECT_EQ(titre(), "nouvelle -");
}

TEST_F(WebKitVideo, VideoInappropriee_GardeeFloueEtPassee) {
    creer();
    moteur->charger("https://videos.test/verte");
    bool vu = attendre([&] {
        auto t = titre();
        return t.rfind("bloque blur(", 0) == 0 && t.find("sauts=0") == std::string::npos;
    }, 20);
    EXPECT_TRUE(vu) << titre();
    ASSERT_FALSE(signalements.empty());
    EXPECT_EQ(signalements.front(), "vidéo");
    EXPECT_GE(moteur->imagesMasquees(), 1);
    EXPECT_EQ(moteur->vue()->url().value_or(""), "https://videos.test/verte");
}

// A video whose frames cannot be read is judged from a snapshot of its box, which shows it under the screening's
// own blur: such a verdict never lifts the blur, however many frames are judged.
TEST_F(WebKitVideo, VideoDUnAutreSite_JugeeSousSonFlou_ResteFloue) {
    creer();
    moteur->charger("https://videos.test/croisee");
    ASSERT_TRUE(attendre([&] { return titre().find("x=attente:lecture") != std::string::npos; }, 20)) << titre();
    bool juge = attendre([&] { return imagesJugees >= 4; }, 20);
    EXPECT_TRUE(juge) << imagesJugees;
    EXPECT_EQ(titre(), "x=attente:lecture");
    EXPECT_TRUE(signalements.empty());
}

// The canvas a frame of another site's video tainted is not used again: the page's own video after it is
// still read frame by frame, and unblurred once judged harmless.
TEST_F(WebKitVideo, ToileSouilleeRemplacee_LaVideoLocaleEstLue) {
    creer();
    moteur->charger("https://videos.test/croisee-puis-locale");
    bool vu = attendre([&] { return titre().find("l=ok:lecture") != std::string::npos; }, 20);
    EXPECT_TRUE(vu) << titre();
    EXPECT_EQ(titre().rfind("x=attente", 0), 0u) << titre();
}

// The product's own web context (not the test one): its views are in a shown window, where the engine loads
// and plays a page's video. An offscreen view would never request the file.
TEST(WebKitVideoProduit, LeContexteDuProduitChargeEtLitLesVideos) {
    httplib::Server serveur;
    std::string page =
        "<!doctype html><title>-</title><video id=v src=\"/gris.webm\" autoplay muted loop playsinline></video>"
        "<script>var v=document.getElementById('v');v.play().catch(function(){});"
        "setInterval(function(){document.title=(v.currentTime>0?'lecture':'arret')+' n='+v.networkState;},50);"
        "</script>";
    std::string webm = video("gris.webm").corps;
    ASSERT_FALSE(webm.empty());
    std::atomic<bool> fichierDemande{false};
    serveur.Get("/", [&](const httplib::Request&, httplib::Response& r) { r.set_content(page, "text/html"); });
    serveur.Get("/gris.webm", [&](const httplib::Request&, httplib::Response& r) {
        fichierDemande = true;
        r.set_content(webm, "video/webm");
    });
    int port = serveur.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread fil([&] { serveur.listen_after_bind(); });

    char modele[] = "/tmp/sentrelle-video-produit-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    std::string dossier = modele;
    {
        auto contexte = plateforme::creerContexteWeb({dossier + "/WebKit", dossier + "/Regles"});
        auto vue = contexte->creerVue();
        vue->chargerURL("http://127.0.0.1:" + std::to_string(port) + "/");
        bool lue = attendre([&] { return vue->titre().rfind("lecture", 0) == 0; }, 20);
        EXPECT_TRUE(lue) << vue->titre();
        EXPECT_TRUE(fichierDemande);
    }
    serveur.stop();
    fil.join();
    std::filesystem::remove_all(dossier);
}
