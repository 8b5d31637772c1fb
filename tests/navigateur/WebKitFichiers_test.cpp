// Files the browser writes, on the real web view with stand-in sites: a download whose suggested name is as
// long as the file system allows is saved (the engine's own suffix on the file being received included), a
// download refused at its destination keeps its name in the status after the engine's cancel, and pages
// exported as PDF through the window's save panel never replace a file, two quick exports of the same page
// included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "navigateur/FenetreNavigateur.hpp"
#include "navigateur/Telechargements.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/interface/InterfaceGestes.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
namespace fs = std::filesystem;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 20) {
    return plateforme::attendreAvecBoucle(condition, secondes);
}

const std::string nomLong = std::string(250, 'n') + ".txt";  // 254 bytes: a valid name on its own

class WebKitFichiers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sites = new tests::SitesLocaux();
        tests::PageLocale page;
        page.corps = "<!doctype html><title>Même titre</title><h1>Bonjour</h1>";
        sites->servir("fichiers.test", "/", page);
        tests::PageLocale fichier;
        fichier.typeContenu = "text/plain";
        fichier.corps = "contenu";
        fichier.entetes["Content-Disposition"] = "attachment; filename=\"" + nomLong + "\"";
        sites->servir("fichiers.test", "/long", fichier);
        fichier.entetes["Content-Disposition"] = "attachment; filename=\"facture.zip\"";
        sites->servir("fichiers.test", "/facture", fichier);
        contexte = plateforme::creerContexteWebEssai(sites->optionsContexte({"fichiers.test"})).release();
    }
    static void TearDownTestSuite() {
        delete contexte;
        delete sites;
    }
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-fichiers-web-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        fs::create_directories(dossier + "/tmp");
    }
    void TearDown() override {
        fenetre.reset();
        moteur.reset();
        fs::remove_all(dossier);
    }
    void creerMoteur(const std::string& temporaire) {
        MoteurNavigateur::Dependances d;
        d.file = plateforme::filePrincipale();
        d.contexte = contexte;
        d.motsInterdits = [](const std::string&, const std::vector<std::string>&) { return false; };
        d.dossierTemporaire = temporaire;
        d.dossierTelechargements = dossier + "/Downloads";
        moteur = MoteurNavigateur::creer({}, std::move(d));
    }

    static tests::SitesLocaux* sites;
    static plateforme::ContexteWeb* contexte;
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::string dossier;
    std::shared_ptr<MoteurNavigateur> moteur;
    std::shared_ptr<FenetreNavigateur> fenetre;
};
tests::SitesLocaux* WebKitFichiers::sites = nullptr;
plateforme::ContexteWeb* WebKitFichiers::contexte = nullptr;

TEST_F(WebKitFichiers, TelechargementAuNomLePlusLongEnregistre) {
    creerMoteur(dossier + "/tmp");
    moteur->charger("https://fichiers.test/long");
    auto fini = [&] {
        auto& s = moteur->dernierTelechargement();
        return s.rfind("Téléchargé", 0) == 0 || s.rfind("Échec", 0) == 0 || s.rfind("Impossible", 0) == 0;
    };
    ASSERT_TRUE(attendre(fini)) << moteur->dernierTelechargement();
    std::string nom = std::string(240, 'n') + ".txt";
    EXPECT_EQ(moteur->dernierTelechargement(), "Téléchargé : « " + nom + " » (dossier Téléchargements).");
    EXPECT_EQ(plateforme::lireFichier(dossier + "/Downloads/" + nom), "contenu");
    EXPECT_TRUE(fs::is_empty(dossier + "/tmp"));
}

TEST_F(WebKitFichiers, DestinationRefuseeGardeLeNom) {
    creerMoteur(dossier + "/absent");  // the private folder cannot be made there
    moteur->charger("https://fichiers.test/facture");
    ASSERT_TRUE(attendre([&] { return !moteur->dernierTelechargement().empty(); }));
    EXPECT_EQ(moteur->dernierTelechargement(), "Échec du téléchargement de « facture.zip ».");
    // The engine reports the cancel of the refused download: the status keeps the name.
    ASSERT_TRUE(attendre([&] { return moteur->telechargementsEnCours() == 0; }));
    moteur->charger("https://fichiers.test/");
    ASSERT_TRUE(attendre([&] { return moteur->vue()->titre() == "Même titre" && !moteur->vue()->chargement(); }));
    EXPECT_EQ(moteur->dernierTelechargement(), "Échec du téléchargement de « facture.zip ».");
}

TEST_F(WebKitFichiers, ExportPDFParLePanneauSansJamaisRemplacer) {
    FenetreNavigateur::Services s;
    s.application = app;
    s.file = plateforme::filePrincipale();
    MoteurNavigateur::Dependances d;
    d.contexte = contexte;
    d.motsInterdits = [](const std::string&, const std::vector<std::string>&) { return false; };
    fenetre = FenetreNavigateur::creer({}, s, std::move(d));
    fenetre->fenetre()->rendreCleEtDevant();
    // The page is printed in a private folder of the user's temporary folder, removed afterwards.
    std::string tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (dossier + "/tmp").c_str(), 1);
    struct Retablir {
        std::string v;
        ~Retablir() { v.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", v.c_str(), 1); }
    } retablir{tmpdir};
    auto& vue = *fenetre->moteur()->vue();
    vue.chargerURL("https://fichiers.test/");
    ASSERT_TRUE(attendre([&] { return vue.titre() == "Même titre" && !vue.chargement(); }));
    // A file already there under the proposed name.
    std::ofstream(dossier + "/Même titre.pdf") << "ancien";

    auto geste = [&](const std::string& ligne) { return plateforme::executerGeste(*app, ligne); };
    EXPECT_FALSE(geste("feuille").ok);
    // Two quick exports of the same page, both saved under the proposed name in that folder.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(fenetre->executerAction("exporterPDF:", nullptr));
        auto f = geste("feuille");
        ASSERT_TRUE(f.ok) << f.texte;
        EXPECT_EQ(f.texte.rfind("Enregistrer « Même titre.pdf » dans ", 0), 0u) << f.texte;
        EXPECT_EQ(f.texte.substr(f.texte.size() - 6), " (pdf)");
        auto r = geste("enregistrer " + dossier + "/Même titre.pdf");
        ASSERT_TRUE(r.ok) << r.texte;
    }
    auto pdf = [&](const std::string& nom) {
        auto t = plateforme::lireFichier(dossier + "/" + nom);
        return t && t->rfind("%PDF", 0) == 0 && t->find("%%EOF") != std::string::npos;
    };
    EXPECT_TRUE(attendre([&] { return pdf("Même titre (2).pdf") && pdf("Même titre (3).pdf"); }));
    EXPECT_EQ(plateforme::lireFichier(dossier + "/Même titre.pdf"), "ancien");
    // Cancelled: nothing is written.
    ASSERT_TRUE(fenetre->executerAction("exporterPDF:", nullptr));
    EXPECT_TRUE(geste("annuler").ok);
    EXPECT_FALSE(geste("feuille").ok);
    ASSERT_TRUE(fenetre->executerAction("exporterPDF:", nullptr));
    ASSERT_TRUE(geste("enregistrer " + dossier + "/autre").ok);  // the panel adds the PDF extension
    EXPECT_TRUE(attendre([&] { return pdf("autre.pdf"); }));
    size_t fichiers = 0;
    for (auto& e : fs::directory_iterator(dossier)) fichiers += e.is_regular_file();
    EXPECT_EQ(fichiers, 4u);
    EXPECT_TRUE(fs::is_empty(dossier + "/tmp"));
}

}  // namespace
