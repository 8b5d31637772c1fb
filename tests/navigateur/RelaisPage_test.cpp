// Page screening on the recording web view, with a fake model engine, fetcher and clock: the relay's checks,
// the image-byte rules, the pictures and fonts the page asks the network for, the second-block rule, the video
// skip windows and the freeing of video ids.
#include "navigateur/RelaisPage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commun/Json.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/web/VueWebFactice.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using ada::VerdictADA;

namespace {

std::vector<uint8_t> octets(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(RelaisPage, MessagesAcceptesOuRejetes) {
    struct Cas {
        std::string corps;
        bool accepte;
        bool video = false;
        bool zone = false;
        bool src = false;
        bool faite = false;
    };
    std::vector<Cas> cas{
        {R"({"id":"i12","src":"https://a.fr/x.png"})", true, false, false, true},
        {R"({"id":"i1a","src":"u"})", false},
        {"{\"id\":\"i1\\n\",\"src\":\"u\"}", false},
        {R"({"id":"i","src":"u"})", false},
        {R"({"id":"i1","src":""})", false},
        {R"({"id":"i1"})", false},
        {R"({"id":1,"src":"u"})", false},
        {R"(["i1","u"])", false},
        {"pas du json", false},
        {R"({"id":"v3","video":true,"zone":[0,0,10,10]})", true, true, true, false},
        {R"({"id":"v3","video":true,"src":"data:image/jpeg;base64,AAAA"})", true, true, false, true},
        {R"({"id":"v3","video":true,"src":"https://a.fr/x.jpg"})", true, true, false, false},
        {R"({"id":"i3","video":true,"zone":[0,0,10,10]})", false},
        {R"({"id":"v3","video":1,"src":"u"})", false},          // not Boolean: an image message, id "v3" refused
        {R"({"id":"i3","video":1,"src":"u"})", true, false, false, true},
        {R"({"id":"v3","video":true,"zone":[0,0,10]})", true, true, false, false},
        {R"({"id":"v3","video":true,"zone":[0,0,"10",10]})", true, true, false, false},
        {R"({"id":"v3","video":true,"zone":[0,0,1e999,10]})", false},  // not JSON a parser accepts
        {R"({"id":"i4","src":"data:,x","faite":true})", true, false, false, true, true},
        {R"({"id":"i4","src":"data:,x","faite":1})", true, false, false, true, false},
    };
    for (const auto& c : cas) {
        auto m = lireMessagePage(c.corps);
        EXPECT_EQ(m.has_value(), c.accepte) << c.corps;
        if (!m || !c.accepte) continue;
        EXPECT_EQ(m->video, c.video) << c.corps;
        EXPECT_EQ(m->zone.has_value(), c.zone) << c.corps;
        EXPECT_EQ(m->src.has_value(), c.src) << c.corps;
        EXPECT_EQ(m->faite, c.faite) << c.corps;
    }
}

TEST(RelaisPage, ReferentEtCle) {
    EXPECT_EQ(refererImage(std::string("https://moi:secret@site.fr/a?b=1#frag")), "https://site.fr/a?b=1");
    EXPECT_EQ(refererImage(std::string("about:blank")), "");
    EXPECT_EQ(refererImage(std::nullopt), "");
    EXPECT_EQ(cleCacheImage("https://a.fr/x.png"), "https://a.fr/x.png");
    std::string longue = "data:image/png;base64," + std::string(5000, 'A');
    std::string cle = cleCacheImage(longue);
    EXPECT_EQ(cle.size(), 7u + 64u);
    EXPECT_NE(cle, cleCacheImage(longue + "B"));
}

class EcranPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-ecran-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        donnees = DonneesNavigateur::creer(dossier, file, [] { return 1767225600.0; });
    }
    void TearDown() override { std::filesystem::remove_all(dossier); }

    std::shared_ptr<MoteurNavigateur> creer(Filtre f = {}) {
        MoteurNavigateur::Dependances d;
        d.file = file;
        d.fileResolution = file;
        d.contexte = &contexte;
        d.donnees = donnees.get();
        d.pageAccueil = [] { return std::string("<accueil>"); };
        d.resoudre = [](const std::string&) { return std::vector<std::string>{}; };
        d.maintenant = [this] { return horloge; };
        d.preparerAnalyse = [](const std::string&, double, std::function<void(bool)> fini) { fini(true); };
        // The verdict is the bytes' text; anything else is no image. A page image is given `remplacement`.
        d.analyserImage = [this](std::vector<uint8_t> o, std::optional<std::string> cle,
                                 std::function<void(std::optional<ImageJugee>)> fini) {
            cles.push_back(cle.value_or("-"));
            std::string t(o.begin(), o.end());
            auto j = jugementSeul(ada::verdictDepuisTexte(verdictFixe.value_or(t)));
            if (j && cle && remplacement) j->remplacement = *remplacement, j->typeRemplacement = "image/png";
            file->async([fini, j, this] {
                if (avantVerdict) avantVerdict();
                fini(j);
            });
        };
        d.telechargerImage = [this](const std::string& url, const std::string& referent,
                                    std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            requetes.push_back(url + " <- " + referent);
            auto it = serveur.find(url);
            file->async([fini, r = it == serveur.end() ? std::nullopt : std::optional(octets(it->second))] { fini(r); });
        };
        d.instantaneZone = [this](plateforme::VueWeb&, const std::array<double, 4>&,
                                  std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
            ++instantanes;
            fini(instantane);
        };
        d.signalerBlocage = [this](const std::string& s) { signalements.push_back(s); };
        auto m = MoteurNavigateur::creer(f, std::move(d));
        vue = contexte.vues.back();
        vue->urlCourante = "https://site.fr/page";
        m->surBlocage = [this](const std::string& t, const std::string&, const std::optional<std::string>&) {
            cartes.push_back(t);
        };
        executer();
        return m;
    }
    void executer() {
        for (int i = 0; i < 10; ++i) file->executerPret();
    }
    // Posts a message as the page would; the answers go to `reponses`.
    void poster(MoteurNavigateur& m, const std::string& corps) {
        m.message("sntr", corps, [this](const std::string& r) { reponses.push_back(r); });
        executer();
    }
    static std::string image(const std::string& id, const std::string& src) {
        Json j = {{"id", id}, {"src", src}};
        return ecrireJSON(j);
    }
    static std::string trame(const std::string& id, const std::string& verdict) {
        Json j = {{"id", id}, {"video", true}, {"src", "data:image/jpeg;base64," + base64(verdict)}};
        return ecrireJSON(j);
    }
    static std::string base64(const std::string& s) {
        static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string r;
        size_t i = 0;
        for (; i + 2 < s.size(); i += 3) {
            uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8) | uint8_t(s[i + 2]);
            r += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
        }
        if (s.size() - i == 1) {
            uint32_t v = uint8_t(s[i]) << 16;
            r += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
        } else if (s.size() - i == 2) {
            uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8);
            r += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
        }
        return r;
    }

    std::string dossier;
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    plateforme::ContexteWebFactice contexte;
    std::shared_ptr<DonneesNavigateur> donnees;
    plateforme::VueWebFactice* vue = nullptr;
    double horloge = 1000;
    std::map<std::string, std::string> serveur;
    std::optional<std::vector<uint8_t>> instantane;
    std::function<void()> avantVerdict;
    std::optional<std::string> verdictFixe;  // the verdict of any bytes, when set
    std::optional<std::vector<uint8_t>> remplacement;  // what a page image's judgement gives in its place
    // What the page's own request for a picture (or font) gets from the engine's imageDemandee.
    std::optional<std::optional<plateforme::ReponseImage>> demander(MoteurNavigateur& m, const std::string& url,
                                                                   plateforme::NatureDemande nature =
                                                                       plateforme::NatureDemande::image) {
        std::optional<std::optional<plateforme::ReponseImage>> r;
        plateforme::DemandeImage d;
        d.url = url;
        d.nature = nature;
        m.imageDemandee(d, [&r](std::optional<plateforme::ReponseImage> rep) { r = std::move(rep); });
        executer();
        return r;
    }
    std::vector<std::string> cles, requetes, reponses, signalements, cartes;
    int instantanes = 0;
};

TEST_F(EcranPageTest, ImagesJugeesEtReponduesAuCadreQuiLesEnvoie) {
    auto m = creer();
    serveur["https://img.fr/a.png"] = "ok";
    serveur["https://img.fr/b.png"] = "douteux";
    vue->urlCourante = "https://moi:mdp@site.fr/page#ancre";
    poster(*m, image("i1", "https://img.fr/a.png"));
    poster(*m, image("i2", "https://img.fr/b.png"));
    poster(*m, image("i3", "https://img.fr/absente.png"));        // fetch error: no answer
    poster(*m, image("i4", "file:///etc/passwd"));                // never read
    poster(*m, image("i5", "data:image/png;base64," + base64("bloque")));
    EXPECT_EQ(reponses, (std::vector<std::string>{R"({"etat":"ok"})", R"({"etat":"douteux"})", R"({"etat":"bloque"})"}));
    ASSERT_EQ(requetes.size(), 3u);
    EXPECT_EQ(requetes[0], "https://img.fr/a.png <- https://site.fr/page");
    EXPECT_EQ(signalements, std::vector<std::string>{"navigateur"});
    EXPECT_EQ(m->imagesMasquees(), 1);
    EXPECT_TRUE(cartes.empty());
}

// A picture the page asks the network for: its verdict stands for its elements' messages, the latest one of
// its address (an element asking while the address's new answer is judged waits for it); a failed fetch is not
// kept, so the element's own message fetches it again.
TEST_F(EcranPageTest, ImageDuReseau_VerdictPourSesElements) {
    auto m = creer();
    const std::string x = "https://img.fr/x.png";
    auto r = demander(*m, x);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // no such picture: a failed load
    serveur[x] = "ok";
    poster(*m, image("i1", x));
    EXPECT_EQ(requetes.size(), 2u);
    EXPECT_EQ(reponses, std::vector<std::string>{R"({"etat":"ok"})"});
    // The address now serves other bytes: they are judged, answered as their rendition, and their verdict is
    // what the next element of that address gets, with no fetch of its own.
    serveur[x] = "bloque";
    r = demander(*m, x);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->typeMime, "image/svg+xml");
    poster(*m, image("i2", x));
    EXPECT_EQ(requetes.size(), 3u);
    EXPECT_EQ(reponses.back(), R"({"etat":"bloque"})");
    EXPECT_EQ(m->imagesMasquees(), 1);  // counted once, for the network and its element
    // Asked for again, it serves harmless bytes: an element asking while they are being judged waits for their
    // verdict, not the address's last one.
    serveur[x] = "ok";
    bool demandee = false;
    avantVerdict = [&] {
        if (demandee) return;
        demandee = true;
        m->message("sntr", image("i3", x), [this](const std::string& rep) { reponses.push_back(rep); });
    };
    r = demander(*m, x);
    avantVerdict = nullptr;
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(reponses.back(), R"({"etat":"ok"})");
    EXPECT_EQ(requetes.size(), 4u);
}

// A data: picture, from an element's message or the engine's own request, is read as the engine reads it:
// percent-encoded, Base64 said after a space, a type after a space. One the engine could not read gives nothing.
TEST_F(EcranPageTest, ImageDataLueCommeLeMoteur) {
    auto m = creer();
    poster(*m, image("i1", "data:image/svg+xml,%6Fk"));
    poster(*m, image("i2", "data:;base64," + base64("douteux")));
    poster(*m, image("i3", "data:text/plain; base64," + base64("bloque")));
    EXPECT_EQ(reponses, (std::vector<std::string>{R"({"etat":"ok"})", R"({"etat":"douteux"})", R"({"etat":"bloque"})"}));
    auto r = demander(*m, "data: image/svg+xml;charset=utf-8,%6Fk");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->typeMime, "image/svg+xml");
    r = demander(*m, "data:image/png;base64,b2s=!");
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(requetes.empty());
}

// A frame's document that is a picture: only a raster picture is given, and its rendition is one too.
TEST_F(EcranPageTest, ImageDUnCadre_MatricielleSeulement) {
    auto m = creer();
    std::vector<uint8_t> px(300 * 150 * 4, 200);
    const auto jpeg = plateforme::encoderJPEG(plateforme::Bitmap(300, 150, std::move(px)), 90);
    serveur["https://img.fr/photo"] = std::string(jpeg.begin(), jpeg.end());
    serveur["https://img.fr/dessin"] = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    verdictFixe = "ok";
    auto r = demander(*m, "https://img.fr/photo", plateforme::NatureDemande::cadre);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->octets, jpeg);
    r = demander(*m, "https://img.fr/dessin", plateforme::NatureDemande::cadre);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    r = demander(*m, "https://img.fr/dessin");  // as an image, a drawing is fine
    ASSERT_TRUE(r && *r);
    verdictFixe = "douteux";
    r = demander(*m, "https://img.fr/photo", plateforme::NatureDemande::cadre);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->typeMime, "image/jpeg");
    int l = 0, h = 0;
    ASSERT_TRUE(plateforme::decoderImage((*r)->octets, 16, l, h));
    EXPECT_EQ(l, 300);
    EXPECT_EQ(h, 150);
}

// A picture whose judgement gives what stands for it (the still of an animation, the rendering of an SVG
// drawing) reaches the page as that, with its type, as an image and as a frame's document; judged doubtful, as
// the rendition of its own bytes (at its own size); a frame still takes only a raster picture, whatever stands
// for it.
TEST_F(EcranPageTest, ImageDonneeCommeCeQuiFutJuge) {
    auto m = creer();
    std::vector<uint8_t> px(300 * 150 * 4, 200);
    const auto jpeg = plateforme::encoderJPEG(plateforme::Bitmap(300, 150, std::move(px)), 90);
    std::vector<uint8_t> petit(20 * 10 * 4, 90);
    remplacement = plateforme::encoderPNG(plateforme::Bitmap(20, 10, std::move(petit)));
    serveur["https://img.fr/anim"] = std::string(jpeg.begin(), jpeg.end());
    serveur["https://img.fr/dessin"] = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    using N = plateforme::NatureDemande;
    struct Cas {
        const char* url;
        N nature;
        const char* verdict;
        std::optional<const char*> type;  // none: nothing given
        int largeur;                      // of what is given, decoded (SVG renditions: their declared width)
    };
    const Cas table[] = {
        {"https://img.fr/anim", N::image, "ok", "image/png", 20},
        {"https://img.fr/anim", N::cadre, "ok", "image/png", 20},
        {"https://img.fr/dessin", N::image, "ok", "image/png", 20},
        {"https://img.fr/dessin", N::cadre, "ok", std::nullopt, 0},
        {"https://img.fr/anim", N::image, "douteux", "image/svg+xml", 300},
        {"https://img.fr/anim", N::cadre, "bloque", "image/jpeg", 300},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.url) + (c.nature == N::cadre ? " cadre " : " image ") + c.verdict);
        verdictFixe = c.verdict;
        auto r = demander(*m, c.url, c.nature);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->has_value(), c.type.has_value());
        if (!*r) continue;
        EXPECT_EQ((*r)->typeMime, *c.type);
        const auto& o = (*r)->octets;
        if (std::string(*c.type) == "image/svg+xml") {
            EXPECT_NE(std::string(o.begin(), o.end()).find("width=\"" + std::to_string(c.largeur) + "\""),
                      std::string::npos);
            continue;
        }
        if (std::string(*c.type) == "image/png") {
            EXPECT_EQ(o, *remplacement);
        }
        int l = 0, h = 0;
        ASSERT_TRUE(plateforme::decoderImage(o, 16, l, h));
        EXPECT_EQ(l, c.largeur);
    }
}

// A picture the page made is drawn from its own bytes: judged "ok" through something given in their place (the
// still of a longer animation, the rendering of an SVG drawing), it gets no verdict and stays hidden, also when
// the network judged the same bytes first; any other verdict, or "ok" on its own bytes, is answered. A picture
// the element takes from the scheme is drawn as the scheme gave it: its "ok" stands.
TEST_F(EcranPageTest, ImageFaiteParLaPage_OkSeulementSurSesPropresOctets) {
    auto m = creer();
    auto message = [](int n, const std::string& src, bool faite) {
        Json j = {{"id", "i" + std::to_string(n)}, {"src", src}};
        if (faite) j["faite"] = true;
        return ecrireJSON(j);
    };
    struct Cas {
        const char* verdict;
        bool remplacee, faite, reseauDAbord;
        std::optional<std::string> reponse;
    };
    const Cas table[] = {
        {"ok", true, true, false, std::nullopt},
        {"ok", true, true, true, std::nullopt},
        {"ok", false, true, false, R"({"etat":"ok"})"},
        {"douteux", true, true, false, R"({"etat":"douteux"})"},
        {"ok", true, false, false, R"({"etat":"ok"})"},
        {"ok", true, false, true, R"({"etat":"ok"})"},
    };
    int n = 0;
    for (const auto& c : table) {
        SCOPED_TRACE(std::to_string(n + 1));
        verdictFixe = c.verdict;
        remplacement = c.remplacee ? std::optional(octets("rendu")) : std::nullopt;
        const std::string src = "data:image/png;base64," + base64("image " + std::to_string(++n));
        if (c.reseauDAbord) {
            ASSERT_TRUE(demander(*m, src));
        }
        reponses.clear();
        poster(*m, message(n, src, c.faite));
        EXPECT_EQ(reponses, c.reponse ? std::vector<std::string>{*c.reponse} : std::vector<std::string>{});
    }
}

// A web font reaches the page only when its glyphs are all outlines, from the network or a data: address.
TEST_F(EcranPageTest, PolicesSansImagesSeulement) {
    auto m = creer();
    auto lire = [](const char* nom) {
        std::ifstream f(std::string(SENTRELLE_POLICES_TEST) + "/" + nom, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    serveur["https://site.fr/couleur.ttf"] = lire("bitmap-couleur.ttf");
    serveur["https://site.fr/ordinaire.ttf"] = lire("ordinaire.ttf");
    auto r = demander(*m, "https://site.fr/ordinaire.ttf", plateforme::NatureDemande::police);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(std::string((*r)->octets.begin(), (*r)->octets.end()), serveur["https://site.fr/ordinaire.ttf"]);
    r = demander(*m, "https://site.fr/couleur.ttf", plateforme::NatureDemande::police);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    r = demander(*m, "data:font/ttf;base64," + base64(serveur["https://site.fr/couleur.ttf"]),
                 plateforme::NatureDemande::police);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(signalements.empty());  // a refused font is no blocked picture
}

TEST_F(EcranPageTest, SecondeImageBloqueeQuitteLaPage) {
    auto m = creer();
    serveur["https://img.fr/x.png"] = "bloque";
    donnees->noterVisite("Page", "https://site.fr/page");
    donnees->noterVisite("Autre", "https://autre.fr/");
    vue->historiqueArriere = true;
    poster(*m, image("i1", "https://img.fr/x.png"));
    EXPECT_EQ(m->positifsPage(), 1);
    EXPECT_TRUE(cartes.empty());
    poster(*m, image("i2", "https://img.fr/x.png"));
    EXPECT_EQ(m->positifsPage(), 2);
    EXPECT_EQ(cartes, std::vector<std::string>{"Page bloquée"});
    EXPECT_EQ(vue->reculs, 1);
    ASSERT_EQ(donnees->historique.size(), 1u);
    EXPECT_EQ(donnees->historique[0].url, "https://autre.fr/");
}

TEST_F(EcranPageTest, VerdictApresChangementDePageAbandonne) {
    auto m = creer();
    serveur["https://img.fr/x.png"] = "bloque";
    avantVerdict = [this] { vue->urlCourante = "https://ailleurs.fr/"; };
    poster(*m, image("i1", "https://img.fr/x.png"));
    EXPECT_TRUE(reponses.empty());
    EXPECT_EQ(m->imagesMasquees(), 0);
}

TEST_F(EcranPageTest, SansDetectionRienNEstJuge) {
    Filtre f;
    f.nsfwDetectionEnabled = false;
    auto m = creer(f);
    serveur["https://img.fr/x.png"] = "ok";
    poster(*m, image("i1", "https://img.fr/x.png"));
    poster(*m, trame("v1", "ok"));
    EXPECT_TRUE(requetes.empty());
    EXPECT_TRUE(reponses.empty());
}

TEST_F(EcranPageTest, PassagesVideoAvecAdaPlus) {
    Filtre f;
    f.adaPlus = true;
    auto m = creer(f);
    // Frames judged inappropriate at t = 0, 1, 2, 4, 6 s: skips at 0, 2, 4; 1 s is too close; 6 closes.
    std::vector<std::pair<double, std::string>> attendu{
        {0, R"({"etat":"bloque","passer":true})"}, {1, R"({"etat":"bloque"})"},
        {2, R"({"etat":"bloque","passer":true})"}, {4, R"({"etat":"bloque","passer":true})"},
        {6, R"({"etat":"bloque"})"}};
    for (auto& [t, r] : attendu) {
        horloge = 1000 + t;
        reponses.clear();
        poster(*m, trame("v1", "bloque"));
        ASSERT_EQ(reponses.size(), 1u) << t;
        EXPECT_EQ(reponses[0], r) << t;
    }
    EXPECT_EQ(cartes, std::vector<std::string>{"Vidéo fermée"});
    EXPECT_EQ(vue->evaluations.back(),
              "document.querySelectorAll('video').forEach(function(v){ try { v.pause(); } catch (e) {} })");
    EXPECT_EQ(signalements.size(), 5u);
    EXPECT_EQ(signalements[0], "vidéo");
    // Skips older than 60 s no longer count.
    cartes.clear();
    for (double t : {100.0, 102.0, 104.0, 170.0}) {
        horloge = 1000 + t;
        poster(*m, trame("v1", "bloque"));
    }
    EXPECT_TRUE(cartes.empty());
}

TEST_F(EcranPageTest, VideoSansAdaPlusQuitteLaPage) {
    auto m = creer();
    poster(*m, trame("v1", "ok"));
    EXPECT_TRUE(cartes.empty());
    poster(*m, trame("v1", "bloque"));
    EXPECT_EQ(cartes, std::vector<std::string>{"Page bloquée"});
}

TEST_F(EcranPageTest, UneTrameParVideoEtIdToujoursLibere) {
    auto m = creer();
    // A second frame while the first is being judged is dropped.
    m->message("sntr", trame("v1", "ok"), [this](const std::string& r) { reponses.push_back(r); });
    m->message("sntr", trame("v1", "ok"), [this](const std::string& r) { reponses.push_back(r); });
    EXPECT_EQ(m->videosEnCours(), std::set<std::string>{"v1"});
    executer();
    EXPECT_EQ(reponses.size(), 1u);
    // Every dead end frees the id: no verdict, undecodable frame, failed snapshot, empty zone, page changed.
    poster(*m, trame("v2", "rien"));
    poster(*m, R"({"id":"v3","video":true,"src":"data:image/jpeg;base64,!!"})");
    poster(*m, R"({"id":"v4","video":true,"zone":[0,0,300,200]})");
    poster(*m, R"({"id":"v5","video":true,"zone":[0,0,0,200]})");
    avantVerdict = [this] { vue->urlCourante = "https://ailleurs.fr/"; };
    poster(*m, trame("v6", "bloque"));
    EXPECT_TRUE(m->videosEnCours().empty());
    EXPECT_EQ(instantanes, 1);
    EXPECT_EQ(reponses.size(), 1u);
    // A snapshot of the box judges a cross-origin video.
    avantVerdict = nullptr;
    vue->urlCourante = "https://site.fr/page";
    instantane = octets("douteux");
    poster(*m, R"({"id":"v7","video":true,"zone":[10,10,300,200]})");
    EXPECT_EQ(reponses.back(), R"({"etat":"douteux"})");
}

namespace {
// A view whose snapshot is 400 x 300 grey with a green box at (100, 50, 200 x 100) CSS pixels, at zoom 2.
class VueInstantane : public plateforme::VueWebFactice {
public:
    void instantanePNG(std::function<void(std::optional<std::string>)> fini) override {
        std::vector<uint8_t> rgba(800 * 600 * 4);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                bool vert = x >= 200 && x < 600 && y >= 100 && y < 300;
                uint8_t* p = &rgba[(static_cast<size_t>(y) * 800 + x) * 4];
                p[0] = vert ? 0 : 128, p[1] = vert ? 255 : 128, p[2] = vert ? 0 : 128, p[3] = 255;
            }
        auto png = plateforme::encoderPNG(plateforme::Bitmap(800, 600, std::move(rgba)));
        fini(std::string(png.begin(), png.end()));
    }
};
}  // namespace

TEST(RelaisPage, InstantaneDUneZone) {
    VueInstantane vue;
    vue.definirZoom(2);
    auto prendre = [&](std::array<double, 4> zone) {
        std::optional<std::vector<uint8_t>> r;
        instantaneZoneVue(vue, zone, [&](std::optional<std::vector<uint8_t>> j) { r = std::move(j); });
        return r;
    };
    auto jpeg = prendre({100, 50, 200, 100});
    ASSERT_TRUE(jpeg);
    auto image = plateforme::decoderImage(*jpeg, 1000);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->largeur(), 320);
    EXPECT_EQ(image->hauteur(), 160);
    const uint8_t* centre = image->ligne(80) + 160 * 4;
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[1], 200);
    // A zone past the view's edges is cut to the view; one wholly outside gives nothing.
    auto bord = prendre({300, 200, 5000, 5000});
    ASSERT_TRUE(bord);
    auto b = plateforme::decoderImage(*bord, 1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->hauteur(), 320);  // 200 x 200 device pixels left in view
    EXPECT_FALSE(prendre({500, 400, 100, 100}));
    EXPECT_FALSE(prendre({-300, 0, 100, 100}));
}

// The rendition of a picture judged doubtful or inappropriate keeps its size and shows only its colours; bytes
// that are no picture this layer decodes give a grey square.
TEST(RelaisPage, RenduFlouALaTailleDeLImage) {
    std::vector<uint8_t> px(300 * 200 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 0, px[i + 1] = 255, px[i + 2] = 0, px[i + 3] = 255;
    auto jpeg = plateforme::encoderJPEG(plateforme::Bitmap(300, 200, std::move(px)), 90);
    std::string svg = renduFlou(jpeg);
    EXPECT_NE(svg.find("width=\"300\" height=\"200\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("feGaussianBlur"), std::string::npos);
    size_t cellules = 0;
    for (size_t p = svg.find("<rect"); p != std::string::npos; p = svg.find("<rect", p + 1)) ++cellules;
    EXPECT_GE(cellules, 1u);
    EXPECT_LE(cellules, 16u);  // at most 4 x 4 cells
    std::string texte = "<svg/>";
    EXPECT_NE(renduFlou(std::vector<uint8_t>(texte.begin(), texte.end())).find("width=\"300\" height=\"150\""),
              std::string::npos);
}
