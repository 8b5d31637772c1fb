// The web view on WebKitGTK with the local stand-in sites: real pages through the loopback proxy.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "commun/Json.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::plateforme;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 20) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

PageLocale html(std::string corps) { return tests::pageHTML(std::move(corps)); }

struct Enregistreur : DelegueVue {
    std::vector<std::pair<EchecChargement, std::string>> echecs;
    void echec(EchecChargement t, const std::optional<std::string>& u) override { echecs.push_back({t, u.value_or("")}); }
    std::vector<ReponseNavigation> reponses;
    std::vector<std::string> actions, nouvelles;
    std::vector<std::pair<std::string, std::string>> messages;
    int terminees = 0;
    DecisionWeb deciderReponse(const ReponseNavigation& r) override {
        reponses.push_back(r);
        return r.contentDisposition && r.contentDisposition->rfind("attachment", 0) == 0 ? DecisionWeb::telecharger
                                                                                          : DecisionWeb::autoriser;
    }
    std::string dossierTelechargements;
    std::vector<std::string> nomsSuggeres;
    int telechargementsFinis = 0;
    std::optional<std::string> destinationTelechargement(IdTelechargement, const std::string& nom) override {
        nomsSuggeres.push_back(nom);
        return dossierTelechargements + "/recu.bin";
    }
    void telechargementFini(IdTelechargement) override { ++telechargementsFinis; }
    DecisionWeb deciderAction(const ActionNavigation& a) override {
        actions.push_back(a.url.value_or(""));
        return DecisionWeb::autoriser;
    }
    void nouvelleFenetre(const ActionNavigation& a) override { nouvelles.push_back(a.url.value_or("")); }
    void terminee() override { ++terminees; }
    int fermetures = 0;
    void fermetureDemandee() override { ++fermetures; }
    void message(const std::string& nom, const std::string& corps,
                 std::function<void(const std::string&)> repondre) override {
        messages.push_back({nom, corps});
        auto j = analyserJSON(corps);
        if (nom == "essai" && j && j->is_object()) {
            Json r = Json::object();
            r["echo"] = (*j)["qui"];
            repondre(ecrireJSON(r));
        }
    }
};

}  // namespace

// One page with a cross-site frame: the script runs in both frames, each frame's message is answered in that
// frame, responses tell the main frame apart, and a window.open request is reported, never opened.
TEST(WebKitVue, PageAvecCadreReponsesEtMessages) {
    SitesLocaux sites;
    sites.servir("site-a.test", "/", html(R"(<!doctype html><title>Page A</title><p>Un texte à chercher</p>
<iframe src="https://site-b.test/cadre"></iframe>)"));
    sites.servir("site-b.test", "/cadre", html("<!doctype html><title>Cadre</title><p>cadre</p>"));
    auto ctx = creerContexteWebEssai(sites.optionsContexte({"site-a.test", "site-b.test", "ailleurs.test"}));
    auto vue = ctx->creerVue();
    Enregistreur e;
    vue->definirDelegue(&e);
    vue->definirAgentUtilisateur("Mozilla/5.0 Essai");
    EXPECT_EQ(vue->lireAgentUtilisateur(), "Mozilla/5.0 Essai");  // what the image fetcher sends too
    vue->ajouterGestionnaire("essai");
    vue->ajouterScriptUtilisateur(R"(
      (function(){
        var qui = (window === window.top) ? 'principal' : 'cadre';
        window.webkit.messageHandlers.essai.postMessage({qui: qui}).then(function(r){
          window.webkit.messageHandlers.essai.postMessage({resultat: r.echo, moi: qui, ua: navigator.userAgent});
        });
      })();)");
    vue->chargerURL("https://site-a.test/");
    ASSERT_TRUE(attendre([&] {
        int resultats = 0;
        for (auto& [n, c] : e.messages) resultats += c.find("resultat") != std::string::npos;
        return e.terminees >= 1 && resultats >= 2;
    }));
    EXPECT_EQ(vue->titre(), "Page A");
    EXPECT_EQ(vue->url().value_or(""), "https://site-a.test/");
    std::map<std::string, std::string> recu;
    for (auto& [n, c] : e.messages) {
        auto j = analyserJSON(c);
        ASSERT_TRUE(j);
        if (j->contains("resultat")) {
            recu[(*j)["moi"].get<std::string>()] = (*j)["resultat"].get<std::string>();
            EXPECT_EQ((*j)["ua"], "Mozilla/5.0 Essai");
        }
    }
    EXPECT_EQ(recu["principal"], "principal");
    EXPECT_EQ(recu["cadre"], "cadre");
    bool principal = false, cadre = false;
    for (auto& r : e.reponses) {
        if (r.url == "https://site-a.test/") principal = r.cadrePrincipal;
        if (r.url == "https://site-b.test/cadre") cadre = !r.cadrePrincipal;
    }
    EXPECT_TRUE(principal);
    EXPECT_TRUE(cadre);
    bool evalue = false;
    vue->evaluerScript("window.open('https://ailleurs.test/nouvelle')", [&](bool) { evalue = true; });
    ASSERT_TRUE(attendre([&] { return evalue && !e.nouvelles.empty(); }, 5));
    EXPECT_EQ(e.nouvelles, std::vector<std::string>{"https://ailleurs.test/nouvelle"});
    EXPECT_FALSE(sites.aRecu("ailleurs.test", "/nouvelle"));

    // Find, zoom and print to PDF.
    std::optional<bool> trouve;
    vue->rechercher("TEXTE À", false, [&](bool t) { trouve = t; });
    ASSERT_TRUE(attendre([&] { return trouve.has_value(); }, 5));
    EXPECT_TRUE(*trouve);
    trouve.reset();
    vue->rechercher("absent de la page", false, [&](bool t) { trouve = t; });
    ASSERT_TRUE(attendre([&] { return trouve.has_value(); }, 5));
    EXPECT_FALSE(*trouve);
    vue->finirRecherche();
    vue->definirZoom(1.3);
    EXPECT_DOUBLE_EQ(vue->zoom(), 1.3);
    std::optional<bool> imprime;
    std::string pdf = sites.dossier() + "/page.pdf";
    vue->imprimerPDF(pdf, [&](bool ok) { imprime = ok; });
    ASSERT_TRUE(attendre([&] { return imprime.has_value(); }, 10));
    EXPECT_TRUE(*imprime);
    std::ifstream f(pdf, std::ios::binary);
    std::string debut(4, '\0');
    f.read(debut.data(), 4);
    EXPECT_EQ(debut, "%PDF");
}

// A load that has not committed within its time-out is stopped and reported as timed out; a response turned
// into a download is written where the delegate says, under the name the delegate chose.
TEST(WebKitVue, DelaiEtTelechargement) {
    SitesLocaux sites;
    PageLocale lente = html("<!doctype html><title>Lente</title>");
    lente.delaiSecondes = 60;  // far past the time-out, whatever the machine
    sites.servir("lent.test", "/", lente);
    PageLocale fichier = html("contenu du fichier");
    fichier.typeContenu = "text/plain";
    fichier.entetes["Content-Disposition"] = "attachment; filename=\"../../rapport.txt\"";
    sites.servir("lent.test", "/fichier", fichier);
    auto ctx = creerContexteWebEssai(sites.optionsContexte({"lent.test"}));
    auto vue = ctx->creerVue();
    Enregistreur e;
    vue->definirDelegue(&e);
    vue->chargerURL("https://lent.test/", 0.5);
    ASSERT_TRUE(attendre([&] { return !e.echecs.empty(); }, 10));
    EXPECT_EQ(e.echecs[0].first, EchecChargement::delaiDepasse);
    EXPECT_EQ(e.echecs[0].second, "https://lent.test/");
    EXPECT_NE(vue->titre(), "Lente");

    e.dossierTelechargements = sites.dossier();
    vue->chargerURL("https://lent.test/fichier");
    ASSERT_TRUE(attendre([&] { return e.telechargementsFinis == 1; }, 10));
    ASSERT_EQ(e.nomsSuggeres.size(), 1u);
    EXPECT_EQ(e.nomsSuggeres[0].find('/'), std::string::npos);  // the engine keeps only the last component
    std::ifstream f(sites.dossier() + "/recu.bin");
    std::string contenu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contenu, "contenu du fichier");
}

namespace {
// The shown top-level windows with that title.
std::vector<GtkWindow*> fenetresTitrees(const std::string& titre) {
    std::vector<GtkWindow*> trouvees;
    GList* liste = gtk_window_list_toplevels();
    for (GList* l = liste; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (t && titre == t && gtk_widget_get_mapped(GTK_WIDGET(w))) trouvees.push_back(w);
    }
    g_list_free(liste);
    return trouvees;
}

// A view on a stand-in site of one page titled `titre`, its delegate recording, once the page has loaded and is
// drawn in its window.
struct PageSeule {
    PageSeule(const std::string& hote, const std::string& titre, const std::string& texte) {
        sites.servir(hote, "/", html("<!doctype html><title>" + titre + "</title><p>" + texte + "</p>"));
        ctx = creerContexteWebEssai(sites.optionsContexte({hote}));
        vue = ctx->creerVue();
        vue->definirDelegue(&e);
        vue->chargerURL("https://" + hote + "/");
        charge = attendre([&] { return e.terminees >= 1 && fenetresTitrees(titre).size() == 1; });
    }
    Enregistreur e;  // outlives the view
    SitesLocaux sites;
    std::unique_ptr<ContexteWeb> ctx;
    std::unique_ptr<VueWeb> vue;
    bool charge = false;
};
}  // namespace

// The page is drawn in a shown window of its own, titled after the page; its close box is only reported, and
// the view goes on working until its owner lets it go, with its window.
TEST(WebKitVue, FenetreDeLaPage) {
    PageSeule p("fenetre.test", "Ma page à moi", "texte");
    auto& vue = p.vue;
    auto& e = p.e;
    ASSERT_TRUE(p.charge) << vue->titre();
    gtk_window_close(fenetresTitrees("Ma page à moi")[0]);
    ASSERT_TRUE(attendre([&] { return e.fermetures == 1; }));
    EXPECT_EQ(fenetresTitrees("Ma page à moi").size(), 1u);
    bool fini = false, ok = false;
    vue->evaluerScript("document.title = 'Autre titre'", [&](bool r) { fini = true, ok = r; });
    ASSERT_TRUE(attendre([&] { return fini && fenetresTitrees("Autre titre").size() == 1; }));
    EXPECT_TRUE(ok);
    // A close box clicked just before the view goes reports nothing.
    gtk_window_close(fenetresTitrees("Autre titre")[0]);
    vue.reset();
    attendre([] { return false; }, 0.3);
    EXPECT_EQ(e.fermetures, 1);
    EXPECT_TRUE(fenetresTitrees("Autre titre").empty());
}

namespace {

// The engine's find controller behind the view drawn in that window.
WebKitFindController* controleurRecherche(GtkWindow* fenetre) {
    return webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(fenetre))));
}

// Connects `surReponse` to both of the find controller's answers while it lives.
class EcouteReponses {
public:
    EcouteReponses(WebKitFindController* fc, std::function<void()> surReponse) : fc_(fc), f_(std::move(surReponse)) {
        g_signal_connect(fc_, "found-text", G_CALLBACK(+[](WebKitFindController*, guint, gpointer d) {
                             static_cast<EcouteReponses*>(d)->f_();
                         }),
                         this);
        g_signal_connect(fc_, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer d) {
                             static_cast<EcouteReponses*>(d)->f_();
                         }),
                         this);
    }
    ~EcouteReponses() { g_signal_handlers_disconnect_by_data(fc_, this); }

private:
    WebKitFindController* fc_;
    std::function<void()> f_;
};

// Runs `chercher` and keeps the engine's next answer from every listener already there: for them, the
// engine dropped it. True once the answer has come.
bool reponsePerdue(WebKitFindController* fc, const std::function<void()>& chercher) {
    std::vector<gulong> bloques;
    for (const char* signal : {"found-text", "failed-to-find-text"}) {
        const guint id = g_signal_lookup(signal, WEBKIT_TYPE_FIND_CONTROLLER);
        const auto masque = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
        while (gulong h = g_signal_handler_find(fc, masque, id, 0, nullptr, nullptr, nullptr)) {
            g_signal_handler_block(fc, h);
            bloques.push_back(h);
        }
    }
    bool venue = false;
    {
        EcouteReponses ecoute(fc, [&] { venue = true; });
        chercher();
        attendre([&] { return venue; });
    }
    for (gulong h : bloques) g_signal_handler_unblock(fc, h);
    return venue;
}

}  // namespace

// Find in the page. The engine answers searches in order without saying which search an answer is for: only
// the latest search is answered, and the last answer it gets is its own, also after an answer the engine
// dropped.
TEST(WebKitVue, RechercheDansLaPage) {
    PageSeule p("recherche.test", "Recherche", "Un texte à chercher");
    auto& vue = p.vue;
    ASSERT_TRUE(p.charge);
    WebKitFindController* fc = controleurRecherche(fenetresTitrees("Recherche")[0]);
    // The engine's answers, counted whoever they go to (the view hears each before this does).
    int reponses = 0;
    EcouteReponses compte(fc, [&] { ++reponses; });
    // What the view gives each search.
    std::map<int, std::vector<bool>> recues;
    auto chercher = [&](int n, const std::string& texte) {
        vue->rechercher(texte, false, [&recues, n](bool t) { recues[n].push_back(t); });
    };

    // Searches in a row, as typing sends them: the earlier ones get nothing, the latest its own answer last.
    const char* textes[] = {"absent de la page", "un texte", "absent encore", "à chercher"};
    for (int i = 0; i < 4; ++i) chercher(i, textes[i]);
    ASSERT_TRUE(attendre([&] { return reponses == 4; }));
    EXPECT_EQ(recues.size(), 1u);
    ASSERT_FALSE(recues[3].empty());
    EXPECT_TRUE(recues[3].back());

    // A search the bar closes before its answer gets nothing; the next search gets its own answer last.
    recues.clear();
    reponses = 0;
    chercher(4, "un texte");
    vue->finirRecherche();
    chercher(5, "absent");
    ASSERT_TRUE(attendre([&] { return reponses == 2; }));
    EXPECT_EQ(recues.size(), 1u);
    ASSERT_FALSE(recues[5].empty());
    EXPECT_FALSE(recues[5].back());

    // An answer the engine drops: each search after it still gets its own.
    recues.clear();
    ASSERT_TRUE(reponsePerdue(fc, [&] { chercher(6, "un texte"); }));
    EXPECT_TRUE(recues.empty());
    struct Cas {
        int n;
        std::string texte;
        bool trouve;
    };
    for (const Cas& c : {Cas{7, "absent", false}, Cas{8, "UN TEXTE", true}, Cas{9, "absent encore", false}}) {
        reponses = 0;
        chercher(c.n, c.texte);
        ASSERT_TRUE(attendre([&] { return reponses == 1; })) << c.texte;
        EXPECT_EQ(recues[c.n], std::vector<bool>{c.trouve}) << c.texte;
    }
    EXPECT_FALSE(recues.count(6));
    vue->finirRecherche();
}

// The edit menu's commands act in the page's focused field; a view made insensitive says so.
TEST(WebKitVue, CommandesDEditionEtSensibilite) {
    SitesLocaux sites;
    sites.servir("edition.test", "/", html("<!doctype html><title>Edition</title><input id=c value=abc>"));
    auto ctx = creerContexteWebEssai(sites.optionsContexte({"edition.test"}));
    auto vue = ctx->creerVue();
    Enregistreur e;
    vue->definirDelegue(&e);
    vue->chargerURL("https://edition.test/");
    ASSERT_TRUE(attendre([&] { return e.terminees >= 1; }));
    bool fini = false;
    vue->evaluerScript("document.getElementById('c').focus()", [&](bool) { fini = true; });
    ASSERT_TRUE(attendre([&] { return fini; }));
    // The field's value, read through the title until it is the one expected.
    auto valeur = [&](const std::string& attendu) {
        return attendre([&] {
            bool lu = false;
            vue->evaluerScript("document.title = '[' + document.getElementById('c').value + ']'", [&](bool) { lu = true; });
            attendre([&] { return lu; }, 5);
            return vue->titre() == "[" + attendu + "]";
        }, 10);
    };
    vue->commandeEdition(CommandeEdition::toutSelectionner);
    vue->commandeEdition(CommandeEdition::couper);
    EXPECT_TRUE(valeur(""));
    vue->commandeEdition(CommandeEdition::annuler);
    EXPECT_TRUE(valeur("abc"));
    vue->commandeEdition(CommandeEdition::retablir);
    EXPECT_TRUE(valeur(""));
    vue->commandeEdition(CommandeEdition::coller);
    vue->commandeEdition(CommandeEdition::coller);
    EXPECT_TRUE(valeur("abcabc"));
    vue->commandeEdition(CommandeEdition::toutSelectionner);
    vue->commandeEdition(CommandeEdition::copier);
    vue->commandeEdition(CommandeEdition::coller);
    EXPECT_TRUE(valeur("abcabc"));
    EXPECT_TRUE(vue->sensible());
    vue->definirSensible(false);
    EXPECT_FALSE(vue->sensible());
    vue->definirSensible(true);
    EXPECT_TRUE(vue->sensible());
}
