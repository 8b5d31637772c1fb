// SVG documents: which ones can draw a raster picture (and whether it can be bounded), and their rendering.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <string>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/image/Image.hpp"
#include "support/Racine.hpp"
#include "support/SVGTest.hpp"

namespace sentrelle::plateforme {
namespace {

using tests::documentSVG;
using tests::octetsDe;
using tests::svgImage;

Bitmap uni(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Bitmap i(w, h);
    remplir(i, r, g, b, 255);
    return i;
}

std::string png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto o = encoderPNG(uni(w, h, r, g, b));
    return {o.begin(), o.end()};
}

std::string dataPNG(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const std::string o = png(w, h, r, g, b);
    return tests::dataURL("image/png", std::span(reinterpret_cast<const uint8_t*>(o.data()), o.size()));
}

// A PNG header declaring w x h (no image data: only the header is read before the renderer).
std::string entetePNG(uint32_t w, uint32_t h) {
    std::string o = png(1, 1, 0, 0, 0);
    for (int k = 0; k < 4; ++k) {
        o[16 + k] = static_cast<char>(w >> (24 - 8 * k));
        o[20 + k] = static_cast<char>(h >> (24 - 8 * k));
    }
    return o;
}

std::string gzip(const std::string& s) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string sortie(deflateBound(&z, s.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    z.next_out = reinterpret_cast<Bytef*>(sortie.data());
    z.avail_out = static_cast<uInt>(sortie.size());
    deflate(&z, Z_FINISH);
    sortie.resize(z.total_out);
    deflateEnd(&z);
    return sortie;
}

std::string pourcent(const std::string& o) {
    static constexpr char hexa[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : o) s += std::string("%") + hexa[c >> 4] + hexa[c & 15];
    return s;
}

NatureSVG nature(const std::string& s) { return natureSVG(octetsDe(s)); }

TEST(DecodageSVG, CeQueLeDocumentPeutDessiner) {
    const std::string vert = dataPNG(8, 8, 0, 255, 0);
    const std::string b64 = vert.substr(vert.find(',') + 1);
    const auto jpeg = encoderJPEG(uni(8, 8, 0, 255, 0), 90);
    const std::string rect = "<rect width='8' height='8' fill='#0f0'/>";
    struct Cas {
        const char* nom;
        std::string svg;
        NatureSVG attendu;
    };
    const Cas cas[] = {
        {"dessin vectoriel", documentSVG(rect + "<text>A&amp;B &#233;</text>"), NatureSVG::vectorielle},
        {"image PNG", svgImage(vert), NatureSVG::matricielle},
        {"image JPEG", svgImage(tests::dataURL("image/jpeg", jpeg)), NatureSVG::matricielle},
        {"type annoncé faux (le contenu compte)", svgImage("data:text/plain;base64," + b64), NatureSVG::matricielle},
        {"préfixe d'espace de noms",
         "<svg:svg xmlns:svg='http://www.w3.org/2000/svg'><svg:image href='" + vert + "' width='8' height='8'/></svg:svg>",
         NatureSVG::matricielle},
        {"feImage", documentSVG("<filter id='f'><feImage href='" + vert + "'/></filter><rect width='8' height='8' filter='url(#f)'/>"),
         NatureSVG::matricielle},
        {"motif par <use>",
         documentSVG("<defs><pattern id='p' width='8' height='8'><image id='i' href='" + vert +
                     "' width='8' height='8'/></pattern></defs><rect width='8' height='8' fill='url(#p)'/><use href='#i'/>"),
         NatureSVG::matricielle},
        {"adresse en références de caractères", svgImage("&#100;&#x61;ta:image/png;base64," + b64), NatureSVG::matricielle},
        {"adresse coupée de sauts de ligne", svgImage("da\nta&#10;:image/png;base64,\n" + b64), NatureSVG::matricielle},
        {"PNG en pourcents", svgImage("data:image/png," + pourcent(png(8, 8, 0, 255, 0))), NatureSVG::matricielle},
        {"base64 après un point-virgule et des espaces", svgImage("data:image/png; base64," + b64), NatureSVG::matricielle},
        // The engine reads a picture behind such parameters; where the address ends cannot be told from the text.
        {"paramètre entre guillemets", svgImage("data:image/png;a=\"x\";base64," + b64), NatureSVG::refusee},
        {"paramètre entre parenthèses", svgImage("data:image/png;a=(x);base64," + b64), NatureSVG::refusee},
        // Loads nothing in the engine, but a more lenient decoder would draw the picture before the "!".
        {"base64 que le moteur refuse", svgImage("data:image/png;base64," + b64 + "!"), NatureSVG::refusee},
        {"CDATA et commentaires tels quels",
         documentSVG("<style><![CDATA[ a && b ]]></style><!-- & &#100;ata:image/png;base64," + b64 + " -->" + rect),
         NatureSVG::vectorielle},
        {"adresses externes", documentSVG("<image href='file:///etc/x.png'/><image href='http://127.0.0.1:9/x.png'/>"),
         NatureSVG::vectorielle},
        {"autre schéma, adresse sans virgule", documentSVG("<metadata>metadata:x data: rien</metadata>" + rect),
         NatureSVG::vectorielle},
        {"entité déclarée",
         "<!DOCTYPE svg [<!ENTITY d 'data'>]>" + svgImage("&d;:image/png;base64," + b64), NatureSVG::refusee},
        {"référence d'entité inconnue", svgImage("&d;:image/png;base64," + b64), NatureSVG::refusee},
        {"échappement CSS", documentSVG("<rect style='fill:url(d\\61ta:image/png;base64," + b64 + ")'/>"), NatureSVG::refusee},
        {"codage non ASCII", "<?xml version='1.0' encoding='UTF-7'?>" + documentSVG(rect), NatureSVG::refusee},
        {"UTF-16", std::string("\xFF\xFE<\0s\0v\0g\0>\0", 10), NatureSVG::refusee},
        {"document imbriqué", svgImage("data:image/svg+xml," + pourcent(svgImage(vert))), NatureSVG::refusee},
        {"autre format d'image", svgImage(tests::dataURL("image/bmp", octetsDe("BM\x3e\0\0\0"))), NatureSVG::refusee},
        {"image trop grande", svgImage(tests::dataURL("image/png", octetsDe(entetePNG(20000, 20000)))), NatureSVG::refusee},
        {"images trop grandes ensemble",
         svgImage(tests::dataURL("image/png", octetsDe(entetePNG(3000, 3000)))) +
             svgImage(tests::dataURL("image/png", octetsDe(entetePNG(3000, 3000)))),
         NatureSVG::refusee},
        {"compressé", gzip(svgImage(vert)), NatureSVG::matricielle},
        {"compressé, vectoriel", gzip(documentSVG(rect)), NatureSVG::vectorielle},
        {"compressé suivi d'autres données", gzip(documentSVG(rect)) + gzip(svgImage(vert)), NatureSVG::refusee},
        {"trop long décompressé", gzip(documentSVG(std::string(octetsMaxSVG, ' '))), NatureSVG::refusee},
        {"trop long", documentSVG(std::string(octetsMaxSVG, ' ')), NatureSVG::refusee},
    };
    for (const auto& c : cas) EXPECT_EQ(nature(c.svg), c.attendu) << c.nom;

    // Addresses by the hundred thousand, each running on past the next: read once each, never all the rest of the
    // text for every one of them (which would hold the model engine for hours on a document of a few megabytes).
    std::string sansVirgule, enChaine;
    for (int i = 0; i < 1'200'000; ++i) sansVirgule += "data:";
    for (int i = 0; i < 300'000; ++i) enChaine += "data:";
    const Cas longs[] = {
        {"sans virgule", documentSVG("<desc>" + sansVirgule + "</desc>" + rect), NatureSVG::vectorielle},
        {"toutes sur un même corps", svgImage(enChaine + "image/png;base64," + b64), NatureSVG::refusee},
        {"chacune jusqu'à la fin", documentSVG("<desc>" + enChaine + ",</desc>"), NatureSVG::refusee},
    };
    for (const auto& c : longs) EXPECT_EQ(nature(c.svg), c.attendu) << c.nom;
}

bool contientVert(const Bitmap& i) {
    for (int y = 0; y < i.hauteur(); ++y)
        for (int x = 0; x < i.largeur(); ++x)
            if (i.ligne(y)[x * 4 + 1] > 128) return true;
    return false;
}

// Drawn at its own size (what a page draws of it unscaled), made smaller only past the longer side asked for.
TEST(DecodageSVG, RenduASaPropreTaille) {
    const std::string vert = svgImage(dataPNG(8, 4, 0, 255, 0), 8, 4);
    struct Cas {
        const char* nom;
        std::string svg;
        int coteMax, largeur, hauteur;
    };
    const Cas cas[] = {
        {"taille declaree", vert, 640, 8, 4},
        {"au-dela du cote", svgImage(dataPNG(8, 4, 0, 255, 0), 3000, 1000), 640, 640, 213},
        {"en haut", documentSVG("", 10, 3000), 300, 1, 300},
        {"viewBox seul", gzip("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 30'/>"), 300, 10, 30},
        {"sans taille", "<svg xmlns='http://www.w3.org/2000/svg'/>", 640, 300, 150},
        {"sans taille, cote plus petit", "<svg xmlns='http://www.w3.org/2000/svg'/>", 37, 37, 19},
        {"taille fractionnaire", "<svg xmlns='http://www.w3.org/2000/svg' width='2.6' height='0.2'/>", 640, 3, 1},
    };
    for (const auto& c : cas) {
        auto image = rendreSVG(octetsDe(c.svg), c.coteMax);
        ASSERT_TRUE(image) << c.nom;
        EXPECT_EQ(std::pair(image->largeur(), image->hauteur()), std::pair(c.largeur, c.hauteur)) << c.nom;
    }
    // The picture's green everywhere.
    auto image = rendreSVG(octetsDe(vert), 640);
    const uint8_t* p = image->ligne(2) + 4 * 4;
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(DecodageSVG, RienDExterneNEstCharge) {
    // A green PNG on disk, referenced by an absolute file address, and an HTTP address on loopback.
    tests::RacineTemporaire racine;
    const std::string chemin = racine.chemin() + "/vert.png";
    std::ofstream(chemin, std::ios::binary) << png(8, 8, 0, 255, 0);
    for (const std::string& url : {"file://" + chemin, chemin, std::string("http://127.0.0.1:9/vert.png")}) {
        auto image = rendreSVG(octetsDe(svgImage(url)), 64);
        ASSERT_TRUE(image) << url;
        EXPECT_FALSE(contientVert(*image)) << url;
    }
    // The same picture as a data: address is drawn.
    auto image = rendreSVG(octetsDe(svgImage(dataPNG(8, 8, 0, 255, 0))), 64);
    ASSERT_TRUE(image);
    EXPECT_TRUE(contientVert(*image));
}

TEST(DecodageSVG, DocumentsHostilesSansImage) {
    std::string profond = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < 100000; ++i) profond += "<g>";
    // References multiplying: each level uses the one below ten times.
    std::string rires = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
                        "<rect id='n0' width='1' height='1'/>";
    for (int n = 1; n <= 9; ++n) {
        rires += "<g id='n" + std::to_string(n) + "'>";
        for (int k = 0; k < 10; ++k) rires += "<use xlink:href='#n" + std::to_string(n - 1) + "'/>";
        rires += "</g>";
    }
    rires += "<use xlink:href='#n9'/></svg>";
    struct Cas {
        const char* nom;
        std::string svg;
    };
    const Cas cas[] = {
        {"pas du XML", "<svg <image"},
        {"pas du SVG", "<html xmlns='http://www.w3.org/1999/xhtml'></html>"},
        {"coupé", svgImage(dataPNG(8, 8, 0, 255, 0)).substr(0, 100)},
        {"imbrication profonde", profond},
        {"références en cascade", rires},
        {"trop long", documentSVG(std::string(octetsMaxSVG, ' '))},
        {"bombe compressée", gzip(documentSVG(std::string(octetsMaxSVG * 4, ' ')))},
        {"image trop grande", svgImage(tests::dataURL("image/png", octetsDe(entetePNG(20000, 20000))))},
        {"vide", ""},
    };
    for (const auto& c : cas) EXPECT_FALSE(rendreSVG(octetsDe(c.svg), 640)) << c.nom;
    EXPECT_FALSE(rendreSVG(octetsDe(svgImage(dataPNG(8, 8, 0, 255, 0))), 0));
}

}  // namespace
}  // namespace sentrelle::plateforme
