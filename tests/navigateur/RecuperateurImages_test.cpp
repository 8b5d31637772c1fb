// The page-image fetcher against local stand-in sites: bodies whatever the status, the size cap while
// receiving, no scheme but http and https, the referer as given, and the time limit.
#include "plateforme/RecuperateurImages.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

TEST(RecuperateurImages, CasDeRecuperation) {
    SitesLocaux sites;
    PageLocale image;
    image.typeContenu = "image/png";
    image.corps = "octets";
    sites.servir("img.test", "/a.png", image);
    PageLocale absente = image;
    absente.statut = 404;
    sites.servir("img.test", "/absente.png", absente);
    PageLocale enorme;
    enorme.corps = std::string(8388609, 'x');
    sites.servir("img.test", "/enorme", enorme);
    PageLocale juste;
    juste.corps = std::string(8388608, 'x');
    sites.servir("img.test", "/juste", juste);
    PageLocale lente = image;
    lente.delaiSecondes = 3;
    sites.servir("img.test", "/lente", lente);
    std::string ca = sites.dossier() + "/ca.pem";
    std::ofstream(ca) << sites.certificatPEM();

    auto recuperer = [&](const std::string& url, double delai = 15) {
        plateforme::RequeteImage q;
        q.url = url;
        q.referent = "https://page.test/article";
        q.proxy = sites.proxy();
        q.fichierCA = ca;
        q.nomHoteLibre = true;
        q.delai = delai;
        return plateforme::recupererImageWebBloquant(q);
    };
    auto a = recuperer("https://img.test/a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), "octets");
    auto recue = sites.recues().back();
    EXPECT_EQ(recue.referent, "https://page.test/article");
    EXPECT_TRUE(recuperer("https://img.test/absente.png"));  // a 404 body is still returned
    EXPECT_FALSE(recuperer("https://img.test/enorme"));
    auto j = recuperer("https://img.test/juste");
    ASSERT_TRUE(j);
    EXPECT_EQ(j->size(), 8388608u);
    EXPECT_FALSE(recuperer("file:///etc/hostname"));
    EXPECT_FALSE(recuperer("ftp://img.test/a.png"));
    EXPECT_FALSE(recuperer("https://img.test/lente", 1));
}
