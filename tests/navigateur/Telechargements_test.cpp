// Downloads on the recording web view with a fake model engine: names made safe, "(n)" names that never
// replace a file, names refused by keyword, judged and refused images, failures, and the private temporary
// folder removed on every path.
#include "navigateur/Telechargements.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "navigateur/FenetreNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/FichiersUtilisateur.hpp"
#include "plateforme/base/Texte.hpp"
#include "plateforme/web/VueWebFactice.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::SitesLocaux;
namespace fs = std::filesystem;

TEST(Telechargements, NomsSurs) {
    struct Cas {
        std::string suggere, attendu;
    };
    std::vector<Cas> cas{
        {"photo.png", "photo.png"},
        {"", "telechargement"},
        {".", "telechargement"},
        {"..", "telechargement"},
        {"../../etc/passwd", "passwd"},
        {"a\\b\\c.txt", "c.txt"},
        {"dir/", "telechargement"},
        {std::string("a\0b\nc\x7f.txt", 10), "abc.txt"},
        {"rapport", "rapport"},
        // Invisible format characters would make the name show as something else ("invoiceexe.pdf").
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"a\u200Bb\u200Fc\u2066d\u2069e\u202Af\uFEFF.txt", "abcdef.txt"},
        {"c1\u0085\u009b.txt", "c1.txt"},
        {"\u200E", "telechargement"},
        {"café ☕.txt", "café ☕.txt"},
    };
    for (const auto& c : cas) EXPECT_EQ(nomTelechargement(c.suggere), c.attendu) << c.suggere;

    // The engine writes the file being received under the name plus ".wkdownload": the name leaves room for it.
    const size_t maxNom = 255 - plateforme::longueurSuffixeTelechargementEnCours;
    std::string long_ = std::string(300, 'a') + ".pdf";
    EXPECT_EQ(nomTelechargement(long_), std::string(maxNom - 4, 'a') + ".pdf");
    EXPECT_EQ(nomTelechargement(std::string(maxNom, 'b')), std::string(maxNom, 'b'));
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "é";  // 400 bytes
    for (const std::string& ext : {".png", ""}) {
        std::string n = nomTelechargement(accents + ext);
        EXPECT_LE(n.size(), maxNom);
        EXPECT_EQ(n.substr(n.size() - ext.size()), ext);
        EXPECT_EQ(n.substr(0, n.size() - ext.size()).size() % 2, 0u);  // no character cut in half
        // Every "(n)" name made from it still fits, and is still cut on a character.
        for (int k : {2, 10, 9999}) {
            std::string numerote = nomNumerote(n, k);
            EXPECT_LE(numerote.size(), 255u) << k;
            EXPECT_EQ(numerote, plateforme::reparerUTF8(numerote)) << k;
            EXPECT_NE(numerote.find(" (" + std::to_string(k) + ")" + ext), std::string::npos) << numerote;
        }
    }
    EXPECT_EQ(nomNumerote(std::string(251, 'x') + ".pdf", 2), std::string(247, 'x') + " (2).pdf");

    EXPECT_EQ(nomNumerote("photo.png", 2), "photo (2).png");
    EXPECT_EQ(nomNumerote("notes", 3), "notes (3)");
    EXPECT_EQ(nomNumerote("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(nomNumerote(".profil", 2), ".profil (2)");
}

// Which files are judged as images: the type the name and the first bytes give, not a list of extensions.
TEST(Telechargements, ImagesReconnuesParLeurType) {
    const std::string png = SitesLocaux::imagePNG();
    struct Cas {
        std::string nom, octets;
        bool image;
    };
    std::vector<Cas> cas{
        {"a.png", png, true},
        {"b.JPG", "pas une image", true},
        {"photo", png, true},                     // no extension: the bytes say it
        {"IMG_0001.CR2", "", true},               // raw camera files
        {"DSC_0001.nef", "", true},
        {"favicon.ico", "", true},
        {"dessin.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"notes.txt", png, false},                // a text-file extension wins
        {"notes", "juste du texte", false},
        {"rapport.pdf", "%PDF-1.7", false},
        {"archive.zip", "PK\x03\x04", false},
    };
    for (const auto& c : cas) EXPECT_EQ(plateforme::typeImage(c.nom, c.octets), c.image) << c.nom;
}

// The proposed PDF name: path separators, control characters (C0 and C1) and the bidirectional and invisible
// format characters made blanks by the same cleaning as the downloads; at most 80 characters, then 255 bytes.
TEST(Telechargements, NomsPDF) {
    struct Cas {
        std::string titre, attendu;
    };
    std::vector<Cas> cas{
        {"a/b", "a-b.pdf"},
        {"", "Page.pdf"},
        {"Facture \u202Efdp.exe", "Facture  fdp.exe.pdf"},
        {"a\u0085b\u009bc\u2066d\u2069e\u200Bf", "a b c d e f.pdf"},
        {"\u202E\u200F", "Page.pdf"},
    };
    for (const auto& c : cas) EXPECT_EQ(nomPDF(c.titre), c.attendu) << c.titre;
    std::string emojis;
    for (int i = 0; i < 90; ++i) emojis += "😀";  // 4 bytes each: 80 characters are 320 bytes
    std::string n = nomPDF(emojis);
    EXPECT_LE(n.size(), 255u);
    EXPECT_EQ(n, std::string(emojis.substr(0, 4 * 62)) + ".pdf");
}

class TelechargementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-telech-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        racine = modele;
        fs::create_directories(racine + "/tmp");
    }
    void TearDown() override { fs::remove_all(racine); }

    std::shared_ptr<MoteurNavigateur> creer(Filtre f = {}) {
        MoteurNavigateur::Dependances d;
        d.file = file;
        d.fileResolution = file;
        d.contexte = &contexte;
        d.resoudre = [](const std::string&) { return std::vector<std::string>{}; };
        d.motsInterdits = [](const std::string& t, const std::vector<std::string>&) {
            return t.find("porno") != std::string::npos;
        };
        d.preparerAnalyse = [](const std::string&, double, std::function<void(bool)> fini) { fini(true); };
        d.analyserImage = [this](std::vector<uint8_t> o, std::optional<std::string>,
                                 std::function<void(std::optional<ImageJugee>)> fini) {
            ++analyses;
            fini(jugementSeul(ada::verdictDepuisTexte(std::string(o.begin(), o.end()))));
        };
        d.signalerBlocage = [this](const std::string& s) { signalements.push_back(s); };
        d.dossierTemporaire = racine + "/tmp";
        d.dossierTelechargements = racine + "/Downloads";
        d.montrerFichier = [this](const std::string& c) { montres.push_back(c); };
        auto m = MoteurNavigateur::creer(f, std::move(d));
        for (int i = 0; i < 5; ++i) file->executerPret();
        return m;
    }
    // A whole download: destination, the server's bytes written there, then the end.
    std::string telecharger(MoteurNavigateur& m, const std::string& nom, const std::string& contenu) {
        auto dest = m.destinationTelechargement(++id, nom);
        EXPECT_TRUE(dest);
        if (!dest) return "";
        struct stat st {};
        EXPECT_EQ(::stat(fs::path(*dest).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::ofstream(*dest, std::ios::binary) << contenu;
        m.telechargementFini(id);
        for (int i = 0; i < 5; ++i) file->executerPret();
        EXPECT_TRUE(fs::is_empty(racine + "/tmp")) << "temporary folder left behind";
        return m.dernierTelechargement();
    }
    std::string lire(const std::string& nom) {
        std::ifstream f(racine + "/Downloads/" + nom, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::string racine;
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>();
    plateforme::ContexteWebFactice contexte;
    plateforme::IdTelechargement id = 0;
    int analyses = 0;
    std::vector<std::string> signalements, montres;
};

TEST_F(TelechargementsTest, EnregistresSansJamaisRemplacer) {
    auto m = creer();
    fs::create_directories(racine + "/Downloads");
    std::ofstream(racine + "/Downloads/rapport.pdf") << "ancien";
    std::ofstream(racine + "/Downloads/rapport (2).pdf") << "ancien 2";
    EXPECT_EQ(telecharger(*m, "rapport.pdf", "nouveau"), "Téléchargé : « rapport (3).pdf » (dossier Téléchargements).");
    EXPECT_EQ(lire("rapport.pdf"), "ancien");
    EXPECT_EQ(lire("rapport (3).pdf"), "nouveau");
    EXPECT_EQ(montres, std::vector<std::string>{racine + "/Downloads/rapport (3).pdf"});
    EXPECT_EQ(telecharger(*m, "", "x"), "Téléchargé : « telechargement » (dossier Téléchargements).");
    EXPECT_EQ(telecharger(*m, "", "y"), "Téléchargé : « telechargement (2) » (dossier Téléchargements).");
    EXPECT_EQ(telecharger(*m, "../../evil.txt", "z"), "Téléchargé : « evil.txt » (dossier Téléchargements).");
    EXPECT_TRUE(signalements.empty());
}

TEST_F(TelechargementsTest, NomsInterditsEtImagesJugees) {
    auto m = creer();
    EXPECT_EQ(telecharger(*m, "porno.txt", "x"), "Téléchargement bloqué : nom de fichier interdit.");
    EXPECT_EQ(m->imagesMasquees(), 0);
    const std::string refusee = "Image bloquée par Sentrelle : elle n'a pas été enregistrée.";
    EXPECT_EQ(telecharger(*m, "a.png", "douteux"), refusee);
    EXPECT_EQ(telecharger(*m, "b.JPG", "bloque"), refusee);
    EXPECT_EQ(telecharger(*m, "c.png", "pas une image"), refusee);  // no verdict: refused
    EXPECT_EQ(m->imagesMasquees(), 3);
    EXPECT_EQ(signalements, std::vector<std::string>(3, "téléchargement"));
    EXPECT_EQ(telecharger(*m, "d.png", "ok"), "Téléchargé : « d.png » (dossier Téléchargements).");
    EXPECT_EQ(telecharger(*m, "douteux.txt", "douteux"), "Téléchargé : « douteux.txt » (dossier Téléchargements).");
    EXPECT_EQ(analyses, 4);
    EXPECT_FALSE(fs::exists(racine + "/Downloads/a.png"));

    Filtre libre;
    libre.keywordFilterEnabled = false;
    libre.nsfwDetectionEnabled = false;
    auto m2 = creer(libre);
    EXPECT_EQ(telecharger(*m2, "porno.png", "bloque"), "Téléchargé : « porno.png » (dossier Téléchargements).");
    EXPECT_EQ(analyses, 4);
}

// Images are known by their type: a photo without extension, raw camera files and icons are judged and
// refused when they give no verdict; a file whose type is no image is saved without being judged.
TEST_F(TelechargementsTest, ImagesSansExtensionEtFichiersBrutsJuges) {
    auto m = creer();
    const std::string refusee = "Image bloquée par Sentrelle : elle n'a pas été enregistrée.";
    EXPECT_EQ(telecharger(*m, "photo", SitesLocaux::imagePNG()), refusee);
    EXPECT_EQ(analyses, 1);
    EXPECT_EQ(telecharger(*m, "IMG_0001.CR2", "bloque"), refusee);
    EXPECT_EQ(telecharger(*m, "favicon.ico", "ok"), "Téléchargé : « favicon.ico » (dossier Téléchargements).");
    EXPECT_EQ(analyses, 3);
    EXPECT_EQ(telecharger(*m, "notes", "bloque"), "Téléchargé : « notes » (dossier Téléchargements).");
    EXPECT_EQ(analyses, 3);
    EXPECT_FALSE(fs::exists(racine + "/Downloads/photo"));
    EXPECT_EQ(m->imagesMasquees(), 2);
}

TEST_F(TelechargementsTest, ImageTropGrandeRefuseeSansAnalyse) {
    auto m = creer();
    std::string grand(tailleMaxImageTelechargee + 1, 'x');
    EXPECT_EQ(telecharger(*m, "g.jpg", grand), "Image bloquée par Sentrelle : elle n'a pas été enregistrée.");
    EXPECT_EQ(analyses, 0);
    grand.pop_back();
    telecharger(*m, "g.jpg", grand);
    EXPECT_EQ(analyses, 1);
}

TEST_F(TelechargementsTest, EchecsEtDeplacementImpossible) {
    auto m = creer();
    m->telechargementEchoue(99);
    EXPECT_EQ(m->dernierTelechargement(), "Échec du téléchargement de « le fichier ».");
    auto dest = m->destinationTelechargement(1, "x.zip");
    ASSERT_TRUE(dest);
    EXPECT_EQ(m->dernierTelechargement(), "Téléchargement de « x.zip »…");
    m->telechargementEchoue(1);
    EXPECT_EQ(m->dernierTelechargement(), "Échec du téléchargement de « x.zip ».");
    EXPECT_EQ(m->telechargementsEnCours(), 0u);
    EXPECT_TRUE(fs::is_empty(racine + "/tmp"));
    // Downloads is a file: the move fails, is reported, and the temporary folder still goes.
    std::ofstream(racine + "/Downloads") << "pas un dossier";
    // The reason is told in French, without the path or the system's English text.
    EXPECT_EQ(telecharger(*m, "y.txt", "y"), "Impossible d'enregistrer « y.txt » : la destination n'est pas un dossier.");
    // Without its private folder a download is refused at once; the engine's cancel that follows keeps the
    // status with the file's name.
    auto autre = racine + "/tmp";
    fs::remove_all(autre);
    EXPECT_FALSE(m->destinationTelechargement(8, "facture.pdf"));
    EXPECT_EQ(m->dernierTelechargement(), "Échec du téléchargement de « facture.pdf ».");
    m->telechargementEchoue(8);
    EXPECT_EQ(m->dernierTelechargement(), "Échec du téléchargement de « facture.pdf ».");
    EXPECT_EQ(m->telechargementsEnCours(), 0u);
    fs::create_directories(autre);
    // A tab closed during a download removes its temporary folder.
    ASSERT_TRUE(m->destinationTelechargement(7, "z.bin"));
    EXPECT_FALSE(fs::is_empty(racine + "/tmp"));
    m.reset();
    EXPECT_TRUE(fs::is_empty(racine + "/tmp"));
}

// A PDF the web view fails to make leaves nothing behind: neither the reserved name nor the private folder;
// an existing file at the chosen name is never touched.
TEST_F(TelechargementsTest, PDFEchoueSansRienLaisser) {
    auto m = creer();
    fs::create_directories(racine + "/Documents");
    std::ofstream(racine + "/Documents/page.pdf") << "ancien";
    std::vector<std::optional<std::string>> fins;
    enregistrerPDF(m, racine + "/Documents/page.pdf", racine + "/tmp",
                   [&](std::optional<std::string> c) { fins.push_back(c); });
    EXPECT_EQ(fins, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(plateforme::lireFichier(racine + "/Documents/page.pdf"), "ancien");
    EXPECT_FALSE(fs::exists(racine + "/Documents/page (2).pdf"));
    EXPECT_TRUE(fs::is_empty(racine + "/tmp"));
    // A folder that cannot be written to: nothing, and the answer still comes.
    enregistrerPDF(m, racine + "/absent/page.pdf", racine + "/tmp",
                   [&](std::optional<std::string> c) { fins.push_back(c); });
    EXPECT_EQ(fins.size(), 2u);
}
