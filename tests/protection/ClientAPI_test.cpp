// The account-server client against the loopback stand-in over real TLS.
#include "protection/ClientAPI.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plateforme/reseau/ClientHTTP.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Globaux.hpp"
#include "support/CertificatTest.hpp"
#include "support/Racine.hpp"
#include "support/ServeurCompte.hpp"

namespace sentrelle {
namespace {

using tests::ReponseProgrammee;
using tests::ServeurCompte;

const std::string baseIntegree = "https://api.integree.test";

Config fiche(const std::string& token = "jeton") {
    Config c;
    c.clientCode = "CLIENT-1";
    c.token = token;
    c.deviceId = "mac-0f0e";
    return c;
}

ReponseProgrammee reponse(int statut, std::string corps, std::string type = "application/json") {
    ReponseProgrammee r;
    r.statut = statut;
    r.corps = std::move(corps);
    r.typeContenu = std::move(type);
    return r;
}

class ClientAPITest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { serveur = std::make_unique<ServeurCompte>(); }
    static void TearDownTestSuite() { serveur.reset(); }

    void SetUp() override {
        plateforme::Reglages r;
        r.baseAPI = baseIntegree;
        r.fichierCA = serveur->fichierCA();
        plateforme::definirReglages(r);
        serveur->retablir();
        serveur->effacerRecues();
    }

    ClientAPI api() const { return ClientAPI(serveur->base()); }

    static std::unique_ptr<ServeurCompte> serveur;
};
std::unique_ptr<ServeurCompte> ClientAPITest::serveur;

// ----- Base and URL ---------------------------------------------------------------------------------

TEST_F(ClientAPITest, uneBaseInutilisableDonneLaBaseIntegree) {
    struct Cas {
        std::string texte;
        std::string attendue;
    };
    const std::vector<Cas> cas = {
        {"", baseIntegree},
        {"pas une adresse", baseIntegree},
        {"api.exemple.fr", baseIntegree},
        {"https://", baseIntegree},
        {"https://api.exemple.fr", "https://api.exemple.fr"},
        {"HTTPS://api.exemple.fr/v2", "https://api.exemple.fr/v2"},
        {"https://api.exemple.fr:8443/api/", "https://api.exemple.fr:8443/api/"},
        // Never plain http, not even to this machine: any local user can listen on a loopback port first.
        {"http://api.exemple.fr", baseIntegree},
        {"http://127.0.0.1:8080", baseIntegree},
        {"http://localhost:9", baseIntegree},
        {"http://[::1]:9/x", baseIntegree},
        // Credentials, a query or a fragment make no base; nor do other schemes or blanks.
        {"https://moi:secret@api.exemple.fr", baseIntegree},
        {"https://api.exemple.fr/?x=1", baseIntegree},
        {"https://api.exemple.fr/#f", baseIntegree},
        {"ftp://api.exemple.fr", baseIntegree},
        {"https://api.exemple.fr/a b", baseIntegree},
        {"https://api.exemple.fr:port", baseIntegree},
    };
    for (const auto& c : cas) EXPECT_EQ(ClientAPI(c.texte).base(), c.attendue) << "« " << c.texte << " »";
}

TEST_F(ClientAPITest, HttpVersLaMachineLocaleSeulementSousUnBancDeTest) {
    struct Cas {
        std::string texte;
        std::string attendue;
    };
    const std::vector<Cas> cas = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.8.9.10", "http://127.8.9.10"},
        {"http://localhost:9", "http://localhost:9"},
        {"http://[::1]:9/x", "http://[::1]:9/x"},
        {"http://api.exemple.fr", baseIntegree},
        {"http://128.0.0.1", baseIntegree},
        {"http://127.0.0.1.exemple.fr", baseIntegree},
        {"http://127.0.0.1@exemple.fr/", baseIntegree},
    };
    plateforme::permettreHttpLocalPourTests(true);
    for (const auto& c : cas) EXPECT_EQ(ClientAPI(c.texte).base(), c.attendue) << "« " << c.texte << " »";
    plateforme::permettreHttpLocalPourTests(false);
    for (const auto& c : cas) EXPECT_EQ(ClientAPI(c.texte).base(), baseIntegree) << "« " << c.texte << " »";
}

TEST_F(ClientAPITest, lAdresseJointLeCheminEtEncodeLaRequete) {
    struct Cas {
        std::string base;
        std::string chemin;
        ClientAPI::Requete requete;
        std::string attendue;
    };
    const std::vector<Cas> cas = {
        {"https://h.fr", "/read", {}, "https://h.fr/read"},
        {"https://h.fr/", "/read", {}, "https://h.fr/read"},
        {"https://h.fr/api", "/read", {}, "https://h.fr/api/read"},
        {"https://h.fr/api/", "/device/update-status", {}, "https://h.fr/api/device/update-status"},
        {"https://h.fr", "/read", {{"token", "a&b=c d+é"}}, "https://h.fr/read?token=a%26b%3Dc%20d%2B%C3%A9"},
        {"https://h.fr", "/read", {{"a", "1"}, {"b", ""}}, "https://h.fr/read?a=1&b="},
    };
    for (const auto& c : cas) EXPECT_EQ(ClientAPI(c.base).url(c.chemin, c.requete), c.attendue) << c.base << c.chemin;
}

// ----- What travels ---------------------------------------------------------------------------------

TEST_F(ClientAPITest, chaqueAppelEnvoieSaMethodeSonCheminSesEntetesEtSonCorps) {
    const Config c = fiche("t&k=v é");
    auto validation = api().validerClient("CODE_1");
    EXPECT_TRUE(validation.valid);
    api().envoyerBattement(c, Json{{"platform", "macos"}, {"dnsProtected", true}});
    (void)api().recupererPolitique(c);
    (void)api().lireNouveauPin(c);
    api().poster("/alert/bypass-attempt", Json{{"vector", "x"}});

    auto recues = serveur->recues();
    ASSERT_EQ(recues.size(), 5u);
    const std::string agent = "Sentrelle-macOS/" + versionService();
    for (const auto& r : recues) {
        EXPECT_EQ(r.entetes.at("user-agent"), agent) << r.chemin;
        const bool avecCorps = r.methode == "POST";
        EXPECT_EQ(r.entetes.count("content-type"), avecCorps ? 1u : 0u) << r.chemin;
        if (avecCorps) {
            EXPECT_EQ(r.entetes.at("content-type"), "application/json");
        } else {
            EXPECT_TRUE(r.corps.empty());
        }
    }
    EXPECT_EQ(recues[0].methode, "POST");
    EXPECT_EQ(recues[0].chemin, "/validate-client");
    EXPECT_EQ(analyserJSON(recues[0].corps), Json({{"clientCode", "CODE_1"}}));

    EXPECT_EQ(recues[1].chemin, "/heartbeat");
    auto battement = analyserJSON(recues[1].corps);
    ASSERT_TRUE(battement);
    EXPECT_EQ((*battement)["clientCode"], "CLIENT-1");
    EXPECT_EQ((*battement)["token"], "t&k=v é");
    EXPECT_EQ((*battement)["deviceId"], "mac-0f0e");
    EXPECT_EQ((*battement)["heartbeat"], Json({{"platform", "macos"}, {"dnsProtected", true}}));

    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(recues[i].methode, "GET");
        EXPECT_EQ(recues[i].chemin, i == 2 ? "/windows-policy" : "/read");
        // A token holding an ampersand, an equals sign and a blank arrives intact.
        std::multimap<std::string, std::string> attendus = {
            {"clientCode", "CLIENT-1"}, {"deviceId", "mac-0f0e"}, {"token", "t&k=v é"}};
        EXPECT_EQ(recues[i].parametres, attendus);
    }
    EXPECT_EQ(recues[4].chemin, "/alert/bypass-attempt");
}

TEST_F(ClientAPITest, leCheminDeLaBaseResteDevant) {
    (void)ClientAPI(serveur->base() + "/api").lireNouveauPin(fiche());
    auto recues = serveur->recues();
    ASSERT_EQ(recues.size(), 1u);
    EXPECT_EQ(recues[0].chemin, "/api/read");
    EXPECT_EQ(recues[0].parametres.size(), 3u);
}

// ----- Replies --------------------------------------------------------------------------------------

// Each call of the client, run against the current programmed reply.
struct Appel {
    const char* nom;
    const char* chemin;
    std::function<void(const ClientAPI&)> lancer;
};

const std::vector<Appel>& appels() {
    static const std::vector<Appel> liste = {
        {"validerClient", "/validate-client", [](const ClientAPI& a) { (void)a.validerClient("C"); }},
        {"envoyerBattement", "/heartbeat", [](const ClientAPI& a) { a.envoyerBattement(fiche(), Json::object()); }},
        {"recupererPolitique", "/windows-policy", [](const ClientAPI& a) { (void)a.recupererPolitique(fiche()); }},
        {"lireNouveauPin", "/read", [](const ClientAPI& a) { (void)a.lireNouveauPin(fiche()); }},
        {"rapport de mise à jour", "/device/update-status",
         [](const ClientAPI& a) { a.poster("/device/update-status", Json::object()); }},
        {"alerte", "/alert/bypass-attempt", [](const ClientAPI& a) { a.poster("/alert/bypass-attempt", Json::object()); }},
    };
    return liste;
}

// The outcome of a call: "ok", or the error's kind and text.
std::string issue(const Appel& appel, const ClientAPI& api) {
    try {
        appel.lancer(api);
        return "ok";
    } catch (const ClientAPI::Erreur& e) {
        return std::string("serveur:") + e.what();
    } catch (const ClientAPI::ErreurDecodage&) {
        return "decodage";
    } catch (const plateforme::ErreurTransport&) {
        return "transport";
    }
}

TEST_F(ClientAPITest, lesReponsesHorsSuccesDonnentLeTexteDuServeurOuLeStatut) {
    struct Cas {
        ReponseProgrammee reponse;
        std::string attendue;
    };
    const std::vector<Cas> cas = {
        {reponse(404, R"({"error":"Appareil inconnu"})"), "serveur:Appareil inconnu"},
        {reponse(403, R"({"error":"ligne 1\nligne 2"})"), "serveur:ligne 1\nligne 2"},
        {reponse(502, "<html><body>Bad gateway</body></html>", "text/html"), "serveur:HTTP 502"},
        {reponse(500, R"({"error":5})"), "serveur:HTTP 500"},
        {reponse(401, R"(["error"])"), "serveur:HTTP 401"},
        {reponse(503, ""), "serveur:HTTP 503"},
        {reponse(302, R"({"message":"ailleurs"})"), "serveur:HTTP 302"},
    };
    for (const auto& c : cas) {
        for (const auto& appel : appels()) {
            serveur->programmer(appel.chemin, c.reponse);
            EXPECT_EQ(issue(appel, api()), c.attendue) << appel.nom << " / " << c.reponse.statut;
        }
    }
}

TEST_F(ClientAPITest, unCorpsDeSuccesDoitEtreDuJSONDeLaBonneForme) {
    // "null" is accepted only by the two calls whose acknowledgement is optional.
    struct Cas {
        std::string corps;
        std::vector<std::string> attendues;  // per call, in the order of appels()
    };
    const std::vector<Cas> cas = {
        {"", {"decodage", "decodage", "decodage", "decodage", "decodage", "decodage"}},
        {"null", {"decodage", "decodage", "decodage", "decodage", "ok", "ok"}},
        {"pas du json", {"decodage", "decodage", "decodage", "decodage", "decodage", "decodage"}},
        {"[]", {"decodage", "decodage", "decodage", "decodage", "decodage", "decodage"}},
        {"{}", {"decodage", "ok", "ok", "ok", "ok", "ok"}},
        {R"({"success":"oui"})", {"decodage", "decodage", "ok", "ok", "decodage", "decodage"}},
    };
    for (const auto& c : cas) {
        for (size_t i = 0; i < appels().size(); ++i) {
            serveur->programmer(appels()[i].chemin, reponse(200, c.corps));
            EXPECT_EQ(issue(appels()[i], api()), c.attendues[i]) << appels()[i].nom << " / « " << c.corps << " »";
        }
    }
}

TEST(ClientAPIDecodage, validation) {
    struct Cas {
        std::string corps;
        bool decode;
    };
    const std::vector<Cas> cas = {
        {R"({"valid":false})", true},
        {R"({"valid":true,"token":"t","pin":"1","prenom":"A","nom":"B","reason":"r","autre":[1]})", true},
        {R"({"valid":true,"token":null,"pin":null})", true},
        {R"({})", false},
        {R"({"valid":null})", false},
        {R"({"valid":"true"})", false},
        {R"({"valid":1})", false},
        {R"({"valid":true,"pin":1234})", false},
        {R"({"valid":true,"prenom":["A"]})", false},
    };
    for (const auto& c : cas) {
        auto j = analyserJSON(c.corps);
        ASSERT_TRUE(j) << c.corps;
        if (!c.decode) {
            EXPECT_THROW(ClientAPI::Validation::decoder(*j), ClientAPI::ErreurDecodage) << c.corps;
            continue;
        }
        EXPECT_NO_THROW(ClientAPI::Validation::decoder(*j)) << c.corps;
    }
    auto v = ClientAPI::Validation::decoder(Json{{"valid", false}});
    EXPECT_FALSE(v.valid);
    EXPECT_FALSE(v.reason || v.pin || v.token || v.prenom || v.nom);
}

TEST(ClientAPIDecodage, ordreDeMiseAJour) {
    struct Cas {
        std::string corps;
        bool lu;
    };
    const std::vector<Cas> cas = {
        {R"({"targetVersion":"1.9","url":"https://u","sha256":"ab"})", true},
        {R"({"targetVersion":"1.9","url":"https://u","sha256":"ab","sizeBytes":3.0,"mode":"tonight"})", true},
        {R"({"targetVersion":"1.9","url":"https://u","sha256":"ab","sizeBytes":null,"mode":null})", true},
        {R"({"targetVersion":"1.9","sha256":"ab"})", false},
        {R"({"targetVersion":"1.9","url":"https://u"})", false},
        {R"({"targetVersion":19,"url":"https://u","sha256":"ab"})", false},
        {R"({"targetVersion":"1.9","url":"https://u","sha256":"ab","sizeBytes":3.5})", false},
        {R"({"targetVersion":"1.9","url":"https://u","sha256":"ab","sizeBytes":"3"})", false},
        {R"({"targetVersion":"1.9","url":"https://u","sha256":"ab","mode":1})", false},
        {R"("1.9")", false},
    };
    for (const auto& c : cas) {
        auto j = analyserJSON(c.corps);
        ASSERT_TRUE(j);
        EXPECT_EQ(OrdreMiseAJour::lire(*j).has_value(), c.lu) << c.corps;
    }
    auto o = OrdreMiseAJour::lire(*analyserJSON(cas[1].corps));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sizeBytes, 3);
    EXPECT_EQ(o->mode, "tonight");
    EXPECT_EQ(OrdreMiseAJour::lire(o->versJSON()), o);
}

TEST_F(ClientAPITest, laPolitiquePrendLaVersionDeLaReponse) {
    struct Cas {
        std::string corps;
        std::string attendue;  // "echec", or "politique vN" / "aucune politique", then " + ordre" when one came
    };
    const std::vector<Cas> cas = {
        {R"({"windowsPolicy":{"version":7}})", "politique v0"},
        {R"({"windowsPolicy":{"version":7},"version":12})", "politique v12"},
        {R"({"windowsPolicy":{},"version":3.0})", "politique v3"},
        {R"({"version":4})", "aucune politique"},
        {R"({"windowsPolicy":null,"update":{"targetVersion":"2.0","url":"https://m/p.pkg","sha256":"00"}})",
         "aucune politique + ordre"},
        {R"({"windowsPolicy":{},"version":1,"update":{"targetVersion":"2.0","url":"https://m/p.pkg","sha256":"00"}})",
         "politique v1 + ordre"},
        // A faulty nested order fails the whole reply: neither the policy nor the order reaches the caller.
        {R"({"windowsPolicy":{},"version":1,"update":{"targetVersion":"2.0","sha256":"00"}})", "echec"},
        {R"({"windowsPolicy":{},"update":{"targetVersion":"2.0","url":"u","sha256":"00","sizeBytes":1.5}})", "echec"},
        {R"({"windowsPolicy":"strict"})", "echec"},
        {R"({"windowsPolicy":{},"version":"12"})", "echec"},
        {R"({"windowsPolicy":{},"version":12.5})", "echec"},
    };
    for (const auto& c : cas) {
        serveur->programmer("/windows-policy", reponse(200, c.corps));
        std::string obtenue;
        try {
            auto [politique, ordre] = api().recupererPolitique(fiche());
            obtenue = politique ? "politique v" + std::to_string(politique->version) : "aucune politique";
            if (ordre) obtenue += " + ordre";
        } catch (const ClientAPI::ErreurDecodage&) {
            obtenue = "echec";
        }
        EXPECT_EQ(obtenue, c.attendue) << c.corps;
    }
}

TEST_F(ClientAPITest, leNouveauPinEstLuSansEtreExige) {
    serveur->programmer("/read", reponse(200, R"({"newPinHash":"abc"})"));
    EXPECT_EQ(api().lireNouveauPin(fiche()).newPinHash, "abc");
    serveur->programmer("/read", reponse(200, R"({"newPinHash":null})"));
    EXPECT_FALSE(api().lireNouveauPin(fiche()).newPinHash);
}

// ----- Transport ------------------------------------------------------------------------------------

TEST_F(ClientAPITest, unCertificatQueLaChaineNeReconnaitPasEstRefuse) {
    tests::RacineTemporaire dossier;
    auto autre = tests::creerCertificatTest(dossier.chemin(), "autre");
    plateforme::Reglages r = plateforme::reglages();
    r.fichierCA = autre.autorite;
    plateforme::definirReglages(r);
    try {
        (void)api().lireNouveauPin(fiche("JETON-SECRET"));
        FAIL() << "un serveur non reconnu a été accepté";
    } catch (const plateforme::ErreurTransport& e) {
        // The description never carries the request (its URL holds the token).
        EXPECT_EQ(std::string(e.what()).find("JETON-SECRET"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(serveur->recues().empty());
}

TEST_F(ClientAPITest, unServeurInjoignableEstUneErreurDeTransport) {
    int port;
    {
        ServeurCompte ferme;
        port = ferme.port();
    }
    ClientAPI injoignable("https://127.0.0.1:" + std::to_string(port));
    try {
        (void)injoignable.lireNouveauPin(fiche("JETON-SECRET"));
        FAIL();
    } catch (const plateforme::ErreurTransport& e) {
        EXPECT_EQ(std::string(e.what()).find("JETON-SECRET"), std::string::npos) << e.what();
    }
}

TEST_F(ClientAPITest, unServeurEnClairSurCetteMachineNEstParleQueSousUnBancDeTest) {
    // A local user's plain http server on a loopback port, serving a policy and a console PIN of their own.
    ServeurCompte clair(false);
    EXPECT_EQ(ClientAPI(clair.base()).base(), baseIntegree);
    plateforme::permettreHttpLocalPourTests(true);
    ClientAPI local(clair.base());
    EXPECT_EQ(local.base(), clair.base());
    EXPECT_TRUE(local.validerClient("C").valid);
    plateforme::permettreHttpLocalPourTests(false);
    EXPECT_THROW((void)local.validerClient("C"), plateforme::ErreurTransport);
    EXPECT_EQ(clair.recues().size(), 1u);
}

TEST_F(ClientAPITest, lesMandatairesDeLEnvironnementSontIgnores) {
    // A proxy that would swallow every request: nothing listens there.
    int port;
    {
        ServeurCompte ferme(false);
        port = ferme.port();
    }
    const std::string mandataire = "http://127.0.0.1:" + std::to_string(port);
    const std::vector<const char*> noms = {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
    for (const char* n : noms) ::setenv(n, mandataire.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    EXPECT_NO_THROW((void)api().lireNouveauPin(fiche()));
    ServeurCompte clair(false);
    plateforme::permettreHttpLocalPourTests(true);
    EXPECT_NO_THROW((void)ClientAPI(clair.base()).lireNouveauPin(fiche()));
    plateforme::permettreHttpLocalPourTests(false);
    for (const char* n : noms) ::unsetenv(n);
    EXPECT_EQ(serveur->recues().size(), 1u);
    EXPECT_EQ(clair.recues().size(), 1u);
}

TEST_F(ClientAPITest, uneReponseDemesureeEstRefusee) {
    std::string enorme = R"({"windowsPolicy":{"contentFilter":{"customBlockedKeywords":[")" +
                         std::string(ClientAPI::tailleMaxReponse, 'x') + R"("]}}})";
    serveur->programmer("/windows-policy", reponse(200, enorme));
    EXPECT_THROW((void)api().recupererPolitique(fiche()), plateforme::ErreurTransport);
    // The next call is served normally.
    serveur->retablir();
    EXPECT_NO_THROW((void)api().recupererPolitique(fiche()));
}

}  // namespace
}  // namespace sentrelle
