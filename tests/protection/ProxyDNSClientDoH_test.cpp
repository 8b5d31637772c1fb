// The DNS proxy's DoH client against a programmable loopback HTTPS server: what it sends, which answers
// count, its time-outs, its refusal of proxies, plain http and unknown certificates, its connection cap
// and its stop.
#include "plateforme/reseau/ClientDoH.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "support/CertificatTest.hpp"
#include "support/ServeurCompte.hpp"

using namespace sentrelle;
using namespace sentrelle::tests;
using plateforme::ClientDoH;
using plateforme::OptionsClientDoH;
using plateforme::RequeteDoH;
using plateforme::ResultatDoH;

namespace {

const std::string requeteDNS("\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x01" "a\x04test\x00\x00\x01\x00\x01", 24);
const std::string reponseDNS("\x00\x00\x81\x80\x00\x01\x00\x00\x00\x00\x00\x00\x01" "a\x04test\x00\x00\x01\x00\x01", 24);

double secondes() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<ResultatDoH> envoyerEtAttendre(ClientDoH& client, RequeteDoH requete, double delai = 15) {
    auto p = std::make_shared<std::promise<ResultatDoH>>();
    auto f = p->get_future();
    client.envoyer(std::move(requete), [p](ResultatDoH r) { p->set_value(std::move(r)); });
    if (f.wait_for(std::chrono::duration<double>(delai)) != std::future_status::ready) return std::nullopt;
    return f.get();
}

class ClientDoHTest : public ::testing::Test {
protected:
    OptionsClientDoH options() {
        OptionsClientDoH o;
        o.fichierCA = serveur.fichierCA();
        return o;
    }
    RequeteDoH requete() { return {serveur.base() + "/dns-query", requeteDNS, {}}; }
    ServeurCompte serveur;
};

}  // namespace

TEST_F(ClientDoHTest, RequetePOSTEnMessageDNS) {
    serveur.programmer("/dns-query", {200, reponseDNS, "application/dns-message"});
    ClientDoH client(options());
    const auto r = envoyerEtAttendre(client, requete());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->reponseHTTP) << r->erreur;
    EXPECT_EQ(r->statut, 200);
    EXPECT_EQ(r->corps, reponseDNS);
    const auto recues = serveur.recues("/dns-query");
    ASSERT_EQ(recues.size(), 1u);
    EXPECT_EQ(recues[0].methode, "POST");
    EXPECT_EQ(recues[0].entetes.at("content-type"), "application/dns-message");
    EXPECT_EQ(recues[0].entetes.at("accept"), "application/dns-message");
    EXPECT_EQ(recues[0].corps, requeteDNS);
}

TEST_F(ClientDoHTest, StatutsEtTaillesDeCorps) {
    struct Cas {
        const char* quoi;
        int statut;
        std::string corps;
        bool reponseHTTP;
    };
    const std::vector<Cas> cas = {
        {"erreur du serveur", 500, "panne", true},
        {"corps vide", 200, "", true},
        {"65535 octets", 200, std::string(65535, 'x'), true},
        {"plus long qu'un message DNS", 200, std::string(70000, 'x'), false},
    };
    ClientDoH client(options());
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        serveur.programmer("/dns-query", {c.statut, c.corps, "application/dns-message"});
        const auto r = envoyerEtAttendre(client, requete());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reponseHTTP, c.reponseHTTP) << r->erreur;
        if (c.reponseHTTP) {
            EXPECT_EQ(r->statut, c.statut);
            EXPECT_EQ(r->corps, c.corps);
        }
    }
}

TEST_F(ClientDoHTest, ReponseQuiNeVientPas) {
    // The answer comes far past the client's limit, whatever the machine's speed.
    serveur.programmer("/dns-query", {200, reponseDNS, "application/dns-message", 60});
    OptionsClientDoH o = options();
    o.delaiSansReponse = 0.5;
    ClientDoH client(o);
    const double debut = secondes();
    const auto r = envoyerEtAttendre(client, requete());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->reponseHTTP);
    EXPECT_LT(secondes() - debut, OptionsClientDoH{}.delaiSansReponse - 1);  // not the default limit either
}

TEST_F(ClientDoHTest, ProxysDeLEnvironnementIgnores) {
    serveur.programmer("/dns-query", {200, reponseDNS, "application/dns-message"});
    const char* noms[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* n : noms) ::setenv(n, "http://127.0.0.1:9", 1);
    ClientDoH client(options());
    const auto r = envoyerEtAttendre(client, requete());
    for (const char* n : noms) ::unsetenv(n);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->reponseHTTP) << r->erreur;
}

TEST_F(ClientDoHTest, CertificatInconnuEtHTTPEnClairRefuses) {
    serveur.programmer("/dns-query", {200, reponseDNS, "application/dns-message"});
    char modele[] = "/tmp/sentrelle-autre-ca-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    const CertificatTest autre = creerCertificatTest(modele, "autre");
    OptionsClientDoH o;
    o.fichierCA = autre.autorite;
    ClientDoH mefiant(o);
    const auto r = envoyerEtAttendre(mefiant, requete());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->reponseHTTP);
    std::filesystem::remove_all(modele);

    ServeurCompte enClair(false);
    enClair.programmer("/dns-query", {200, reponseDNS, "application/dns-message"});
    ClientDoH client(options());
    const auto r2 = envoyerEtAttendre(client, {enClair.base() + "/dns-query", requeteDNS, {}});
    ASSERT_TRUE(r2);
    EXPECT_FALSE(r2->reponseHTTP);
    EXPECT_TRUE(enClair.recues().empty());
}

TEST_F(ClientDoHTest, QuatreConnexionsAuPlusParHote) {
    serveur.programmer("/dns-query", {200, reponseDNS, "application/dns-message", 0.01});
    ClientDoH client(options());
    const int n = 60;
    std::atomic<int> bonnes{0}, finies{0};
    std::promise<void> toutes;
    for (int i = 0; i < n; ++i) {
        client.envoyer(requete(), [&](ResultatDoH r) {
            if (r.reponseHTTP && r.statut == 200) bonnes.fetch_add(1);
            if (finies.fetch_add(1) + 1 == n) toutes.set_value();
        });
    }
    ASSERT_EQ(toutes.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(bonnes.load(), n);
    EXPECT_LE(client.connexionsMax(), 4);
    EXPECT_EQ(client.enCours(), 0u);
}

TEST_F(ClientDoHTest, ArretSansAttendreNiRappeler) {
    serveur.programmer("/dns-query", {200, reponseDNS, "application/dns-message", 60});
    std::atomic<int> rappels{0};
    auto client = std::make_unique<ClientDoH>(options());
    for (int i = 0; i < 3; ++i) client->envoyer(requete(), [&](ResultatDoH) { rappels.fetch_add(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double debut = secondes();
    client->arreter();
    EXPECT_LT(secondes() - debut, options().delaiSansReponse / 2);  // waits neither for the answers nor for its limit
    client->envoyer(requete(), [&](ResultatDoH) { rappels.fetch_add(1); });
    client.reset();
    EXPECT_EQ(rappels.load(), 0);
}
