// The HTTP client against loopback cpp-httplib servers, over plain http and over HTTPS with test certificates.
#include "plateforme/reseau/ClientHTTP.hpp"

#include "plateforme/base/Reglages.hpp"
#include "support/CertificatTest.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace sentrelle::plateforme;
using namespace std::chrono_literals;

namespace {

// Every failing URL carries this token: no error text may repeat it.
const std::string jeton = "JETON-SECRET-42";

// A loopback server on a free port, stopped and joined on destruction.
class Serveur {
public:
    Serveur(std::unique_ptr<httplib::Server> s, const std::string& hote) : s_(std::move(s)) {
        s_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requetes;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port = s_->bind_to_any_port(hote);
        if (port <= 0) return;
        fil_ = std::thread([this] { s_->listen_after_bind(); });
        for (int i = 0; i < 5000 && !s_->is_running(); ++i) std::this_thread::sleep_for(2ms);
    }
    ~Serveur() {
        s_->stop();
        if (fil_.joinable()) fil_.join();
    }
    httplib::Server& operator*() { return *s_; }
    bool actif() const { return port > 0; }

    int port = 0;
    std::atomic<int> requetes{0};

private:
    std::unique_ptr<httplib::Server> s_;
    std::thread fil_;
};

// Lets handlers that hold the connection open go when the test ends.
struct Liberation {
    std::mutex m;
    std::condition_variable cv;
    bool fin = false;
    // True when released, false when the wait ran out.
    bool attendre(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, d, [&] { return fin; });
    }
    void liberer() {
        std::lock_guard<std::mutex> l(m);
        fin = true;
        cv.notify_all();
    }
};

// A listening socket that nobody serves: it stands for a proxy and tells whether anyone connected to it.
class Ecouteur {
public:
    Ecouteur() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Ecouteur() { ::close(fd_); }
    bool aEteContacte() {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        ::close(c);
        return true;
    }
    int port = 0;

private:
    int fd_ = -1;
};

// Sets environment variables for the scope and puts the old values back.
class Environnement {
public:
    void definir(const std::string& nom, const std::string& valeur) {
        const char* ancien = std::getenv(nom.c_str());
        anciens_.emplace_back(nom, ancien ? std::optional<std::string>(ancien) : std::nullopt);
        ::setenv(nom.c_str(), valeur.c_str(), 1);
    }
    ~Environnement() {
        for (auto it = anciens_.rbegin(); it != anciens_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> anciens_;
};

// The bytes [debut, debut + n) of the test body.
std::string motif(size_t n, size_t debut = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (debut + i) % 26);
    return s;
}

size_t taille(const httplib::Request& req) { return std::stoul(req.get_param_value("n")); }

class ClientHTTP : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char modele[] = "/tmp/sentrelle-http-XXXXXX";
        dossier_ = ::mkdtemp(modele);
        certificats_ = sentrelle::tests::creerCertificatTest(dossier_, "serveur");
        etranger_ = sentrelle::tests::creerCertificatTest(dossier_, "etranger");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dossier_); }

    void SetUp() override {
        reglagesAvant_ = reglages();
        faireConfiance(certificats_.autorite);
        // The plain http server below is this harness's; programs never speak plain http.
        permettreHttpLocalPourTests(true);

        http_ = std::make_unique<Serveur>(std::make_unique<httplib::Server>(), "127.0.0.1");
        https_ = std::make_unique<Serveur>(
            std::make_unique<httplib::SSLServer>(certificats_.certificat.c_str(), certificats_.cle.c_str()),
            "127.0.0.1");
        ASSERT_TRUE(http_->actif());
        ASSERT_TRUE(https_->actif());
        routes(**http_);
        routes(**https_);
    }

    void TearDown() override {
        liberation_.liberer();
        http_.reset();
        https_.reset();
        definirReglages(reglagesAvant_);
        permettreHttpLocalPourTests(false);
    }

    static void faireConfiance(const std::string& fichierCA) {
        Reglages r = reglages();
        r.fichierCA = fichierCA;
        definirReglages(r);
    }

    void routes(httplib::Server& s) {
        s.Get("/texte", [](const httplib::Request&, httplib::Response& res) { res.set_content("bonjour", "text/plain"); });
        s.Get("/absent", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("introuvable", "text/plain");
        });
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content(req.method + "|" + req.get_header_value("X-Essai") + "|" + req.body, "text/plain");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Delete("/echo", echo);
        s.Patch("/echo", echo);
        // n bytes with a Content-Length.
        s.Get("/annonce", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = taille(req);
            res.set_content_provider(n, "application/octet-stream", [](size_t debut, size_t longueur, httplib::DataSink& sink) {
                std::string morceau = motif(std::min<size_t>(longueur, 16384), debut);
                return sink.write(morceau.data(), morceau.size());
            });
        });
        // n bytes in chunks, no length announced.
        s.Get("/flot", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = taille(req);
            res.set_chunked_content_provider("application/octet-stream", [n](size_t envoye, httplib::DataSink& sink) {
                if (envoye >= n) {
                    sink.done();
                    return true;
                }
                std::string morceau = motif(std::min<size_t>(n - envoye, 16384), envoye);
                return sink.write(morceau.data(), morceau.size());
            });
        });
        // 1000 bytes, then nothing more until the test ends.
        s.Get("/cale", [this](const httplib::Request&, httplib::Response& res) {
            auto envoye = std::make_shared<bool>(false);
            res.set_chunked_content_provider("application/octet-stream", [this, envoye](size_t, httplib::DataSink& sink) {
                if (!*envoye) {
                    *envoye = true;
                    std::string debut = motif(1000);
                    return sink.write(debut.data(), debut.size());
                }
                liberation_.attendre(20s);
                return false;
            });
        });
        s.Get("/lent", [this](const httplib::Request&, httplib::Response& res) {
            liberation_.attendre(20s);
            res.set_content("enfin", "text/plain");
        });
        s.Get("/boucle", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/boucle"); });
        s.Get("/vers-https", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("https://127.0.0.1:" + std::to_string(https_->port) + "/texte");
        });
        s.Get("/vers-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(http_->port) + "/texte");
        });
    }

    std::string urlHttp(const std::string& chemin) const {
        return "http://127.0.0.1:" + std::to_string(http_->port) + chemin;
    }
    std::string urlHttps(const std::string& chemin) const {
        return "https://127.0.0.1:" + std::to_string(https_->port) + chemin;
    }

    // The request's failure text; fails the test when it succeeds or when the text gives the URL away.
    template <typename F>
    std::string echec(F&& appel) {
        try {
            appel();
        } catch (const ErreurTransport& e) {
            std::string texte = e.what();
            EXPECT_EQ(texte.find(jeton), std::string::npos) << texte;
            EXPECT_EQ(texte.find("127.0.0.1"), std::string::npos) << texte;
            EXPECT_FALSE(texte.empty());
            return texte;
        }
        ADD_FAILURE() << "aucune erreur";
        return {};
    }

    static inline std::string dossier_;
    static inline sentrelle::tests::CertificatTest certificats_;
    static inline sentrelle::tests::CertificatTest etranger_;
    Reglages reglagesAvant_;
    Liberation liberation_;
    std::unique_ptr<Serveur> http_;
    std::unique_ptr<Serveur> https_;
};

RequeteHTTP requete(const std::string& url, const std::string& methode = "GET") {
    RequeteHTTP r;
    r.url = url;
    r.methode = methode;
    return r;
}

// A download into a fresh file, read back afterwards.
struct Fichier {
    explicit Fichier(const std::string& dossier) {
        chemin = dossier + "/telechargement-XXXXXX";
        fd = ::mkstemp(chemin.data());
    }
    ~Fichier() {
        if (fd >= 0) ::close(fd);
        ::unlink(chemin.c_str());
    }
    std::string contenu() const {
        std::ifstream f(chemin, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string chemin;
    int fd = -1;
};

}  // namespace

TEST(ClientHTTPAdresses, SeulHttpsEtHttpVersLaMachineLocaleSousUnBancDeTest) {
    struct Cas {
        const char* url;
        bool acceptable;  // while a test harness allows plain http to this machine
    };
    const Cas cas[] = {
        {"https://api.sentrelle.fr/validate-client", true},
        {"HTTPS://API.SENTRELLE.FR/", true},
        {"https://127.0.0.1:8443/dns-query", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.4.5.6/", true},
        {"http://[::1]:8080/", true},
        {"http://localhost:1234/", true},
        {"http://LocalHost/", true},
        {"http://api.sentrelle.fr/", false},
        {"http://10.0.0.1/", false},
        {"http://0.0.0.0:8080/", false},
        {"http://[::]/", false},
        {"http://127.0.0.1@autre.example/", false},  // the host is what follows the user name
        {"http://autre.example#@127.0.0.1/", false},
        {"http://localhost.autre.example/", false},
        {"http://127.0.0.1.autre.example/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"api.sentrelle.fr/validate-client", false},
        {"https://", false},
        {"", false},
        {"https://exemple .fr/", false},
        {"http://127.0.0.1/\r\nHost: autre", false},
    };
    permettreHttpLocalPourTests(true);
    for (const auto& c : cas) EXPECT_EQ(urlAcceptable(c.url), c.acceptable) << c.url;
    // Otherwise https only, whatever the host.
    permettreHttpLocalPourTests(false);
    for (const auto& c : cas) {
        const bool https = std::string_view(c.url).substr(0, 6) == "https:" ||
                           std::string_view(c.url).substr(0, 6) == "HTTPS:";
        EXPECT_EQ(urlAcceptable(c.url), c.acceptable && https) << c.url;
    }
}

TEST(ClientHTTPAdresses, EncoderComposantNeGardeQueLesCaracteresNonReserves) {
    const std::pair<std::string, std::string> cas[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"&=+", "%26%3D%2B"},
        {"/?#[]@!$'()*,;:%", "%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A%25"},
        {"é", "%C3%A9"},
        {std::string("\0\n\x7f\xff", 4), "%00%0A%7F%FF"},
    };
    for (const auto& [entree, attendu] : cas) EXPECT_EQ(encoderComposant(entree), attendu) << entree;
}

TEST_F(ClientHTTP, StatutCorpsMethodeEtEntetesEnHttpLocal) {
    struct Cas {
        const char* methode;
        std::optional<std::string> corps;
        std::string attendu;
    };
    const Cas cas[] = {
        {"GET", std::nullopt, "GET|essai|"},
        {"POST", std::string(R"({"clientCode":"ABC"})"), R"(POST|essai|{"clientCode":"ABC"})"},
        {"POST", std::nullopt, "POST|essai|"},
        {"POST", std::string(200000, 'x'), "POST|essai|" + std::string(200000, 'x')},
        {"PUT", std::string("mise"), "PUT|essai|mise"},
        {"PATCH", std::string("{}"), "PATCH|essai|{}"},
        {"DELETE", std::nullopt, "DELETE|essai|"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.methode);
        RequeteHTTP r = requete(urlHttp("/echo"), c.methode);
        r.entetes = {{"X-Essai", "essai"}, {"Content-Type", "application/json"}};
        r.corps = c.corps;
        ReponseHTTP rep = envoyerRequete(r);
        EXPECT_EQ(rep.statut, 201);
        EXPECT_EQ(rep.corps, c.attendu);
    }

    // An error status is an answer, not a transport failure.
    ReponseHTTP absent = envoyerRequete(requete(urlHttp("/absent")));
    EXPECT_EQ(absent.statut, 404);
    EXPECT_EQ(absent.corps, "introuvable");
}

TEST_F(ClientHTTP, EntetesEtMethodesQuiChangeraientLaRequeteSontRefuses) {
    const std::vector<std::pair<std::string, std::string>> entetes[] = {
        {{"X-Essai", "a\r\nX-Injecte: oui"}},
        {{"X-Essai", std::string("a\0b", 3)}},
        {{"X-Essai\r\nX-Injecte", "oui"}},
        {{"X Essai", "oui"}},
        {{"", "vide"}},
    };
    for (const auto& e : entetes) {
        RequeteHTTP r = requete(urlHttp("/echo?jeton=" + jeton));
        r.entetes = e;
        echec([&] { envoyerRequete(r); });
    }
    for (const char* methode : {"", "GET /autre HTTP/1.1\r\nX:", "G ET"}) echec([&] { envoyerRequete(requete(urlHttp("/echo"), methode)); });
    EXPECT_EQ(http_->requetes.load(), 0);
}

TEST_F(ClientHTTP, HttpsVerifieLeServeurAvecLAutoriteDesReglages) {
    ReponseHTTP rep = envoyerRequete(requete(urlHttps("/texte")));
    EXPECT_EQ(rep.statut, 200);
    EXPECT_EQ(rep.corps, "bonjour");

    // Through the name and over IPv6 too, both in the certificate.
    rep = envoyerRequete(requete("https://localhost:" + std::to_string(https_->port) + "/texte"));
    EXPECT_EQ(rep.corps, "bonjour");
    Serveur v6(std::make_unique<httplib::SSLServer>(certificats_.certificat.c_str(), certificats_.cle.c_str()), "::1");
    if (!v6.actif()) GTEST_SKIP() << "pas d'IPv6 sur cette machine";
    (*v6).Get("/texte", [](const httplib::Request&, httplib::Response& res) { res.set_content("v6", "text/plain"); });
    EXPECT_EQ(envoyerRequete(requete("https://[::1]:" + std::to_string(v6.port) + "/texte")).corps, "v6");
}

TEST_F(ClientHTTP, UnCertificatSansAutoriteReconnueEstRefuse) {
    // Another authority, then the system's store: neither vouches for the test server.
    for (const std::string& ca : {etranger_.autorite, std::string()}) {
        SCOPED_TRACE(ca.empty() ? "magasin du système" : "autre autorité");
        faireConfiance(ca);
        std::string texte = echec([&] { envoyerRequete(requete(urlHttps("/texte?jeton=" + jeton))); });
        EXPECT_NE(texte.find("Certificat"), std::string::npos) << texte;
        Fichier f(dossier_);
        Telechargement t;
        t.url = urlHttps("/flot?n=10&jeton=" + jeton);
        t.descripteur = f.fd;
        echec([&] { telecharger(t); });
        EXPECT_EQ(f.contenu(), "");
    }
    EXPECT_EQ(https_->requetes.load(), 0);
}

TEST_F(ClientHTTP, LeCorpsEstPlafonneQuIlSoitAnnonceOuEnFlot) {
    const size_t plafond = 100000;
    for (const std::string chemin : {"/annonce", "/flot"}) {
        for (size_t n : {plafond - 1, plafond, plafond + 1, 5 * plafond}) {
            SCOPED_TRACE(chemin + " " + std::to_string(n));
            RequeteHTTP r = requete(urlHttps(chemin + "?n=" + std::to_string(n) + "&jeton=" + jeton));
            r.tailleMaxReponse = plafond;
            if (n <= plafond) {
                ReponseHTTP rep = envoyerRequete(r);
                EXPECT_EQ(rep.statut, 200);
                EXPECT_EQ(rep.corps, motif(n));
            } else {
                EXPECT_EQ(echec([&] { envoyerRequete(r); }), "Réponse trop volumineuse.");
            }
        }
    }
}

TEST_F(ClientHTTP, LesRedirectionsNeMenentQuAHttps) {
    struct Cas {
        std::string url;
        bool suivie;
    };
    const Cas cas[] = {
        {urlHttps("/vers-https?jeton=" + jeton), true},
        {urlHttp("/vers-https?jeton=" + jeton), true},
        {urlHttps("/vers-http?jeton=" + jeton), false},
        {urlHttp("/vers-http?jeton=" + jeton), false},  // plain http to loopback is for the first request only
        {urlHttps("/boucle?jeton=" + jeton), false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.url);
        int avant = http_->requetes.load() + https_->requetes.load();
        if (c.suivie) {
            ReponseHTTP rep = envoyerRequete(requete(c.url));
            EXPECT_EQ(rep.statut, 200);
            EXPECT_EQ(rep.corps, "bonjour");
        } else {
            echec([&] { envoyerRequete(requete(c.url)); });
        }
        int apres = http_->requetes.load() + https_->requetes.load();
        EXPECT_LE(apres - avant, 6);  // at most five redirects followed
    }
    // The refused hops never reached the plain http server's /texte.
    EXPECT_EQ(http_->requetes.load(), 2);  // the two first requests of the http cases, nothing else
}

TEST_F(ClientHTTP, HttpEnClairRefuseSansConnexionHorsDuBancDeTest) {
    // What a program gets: a local user's plain http server on loopback is never contacted.
    permettreHttpLocalPourTests(false);
    for (const std::string& url : {urlHttp("/texte?jeton=" + jeton), "http://localhost:" + std::to_string(http_->port) +
                                                                         "/texte?jeton=" + jeton}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(echec([&] { envoyerRequete(requete(url)); }), "Adresse refusée : seul https est accepté.");
        Fichier f(dossier_);
        Telechargement t;
        t.url = url;
        t.descripteur = f.fd;
        echec([&] { telecharger(t); });
    }
    EXPECT_EQ(http_->requetes.load(), 0);
    EXPECT_EQ(envoyerRequete(requete(urlHttps("/texte"))).corps, "bonjour");
}

TEST_F(ClientHTTP, HttpVersUnHoteNonLocalEstRefuseSansConnexion) {
    // 0.0.0.0 reaches this machine's servers on Linux: a client that connected would be counted.
    const std::string port = std::to_string(http_->port);
    for (const std::string& url : {"http://0.0.0.0:" + port + "/texte?jeton=" + jeton,
                                  "http://127.0.0.1@0.0.0.0:" + port + "/texte?jeton=" + jeton}) {
        SCOPED_TRACE(url);
        echec([&] { envoyerRequete(requete(url)); });
        Fichier f(dossier_);
        Telechargement t;
        t.url = url;
        t.descripteur = f.fd;
        echec([&] { telecharger(t); });
    }
    EXPECT_EQ(http_->requetes.load(), 0);
}

TEST_F(ClientHTTP, LesProxysDeLEnvironnementSontIgnores) {
    Ecouteur proxy;
    Environnement env;
    const std::string adresse = "http://127.0.0.1:" + std::to_string(proxy.port);
    for (const char* nom : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.definir(nom, adresse);
    env.definir("no_proxy", "");
    env.definir("NO_PROXY", "");

    // Short limits: a client that went through the "proxy" would wait on it forever.
    for (const std::string& url : {urlHttp("/texte"), urlHttps("/texte")}) {
        RequeteHTTP r = requete(url);
        r.delaiSecondes = 5;
        EXPECT_EQ(envoyerRequete(r).corps, "bonjour");
    }
    Fichier f(dossier_);
    Telechargement t;
    t.url = urlHttps("/flot?n=100");
    t.descripteur = f.fd;
    t.delaiInactiviteSecondes = 5;
    EXPECT_EQ(telecharger(t).second, 100u);
    EXPECT_FALSE(proxy.aEteContacte());
}

TEST_F(ClientHTTP, LaRequeteEntiereALaDureeQuOnLuiDonne) {
    RequeteHTTP r = requete(urlHttps("/lent?jeton=" + jeton));
    r.delaiSecondes = 0.5;
    EXPECT_EQ(echec([&] { envoyerRequete(r); }), "Délai dépassé : le serveur ne répond pas.");
}

TEST_F(ClientHTTP, TelechargementVersUnDescripteur) {
    for (const std::string chemin : {"/flot", "/annonce"}) {
        SCOPED_TRACE(chemin);
        Fichier f(dossier_);
        std::string vu;
        size_t appels = 0;
        Telechargement t;
        t.url = urlHttps(chemin + "?n=300000");
        t.descripteur = f.fd;
        t.tailleMax = 0;  // no cap
        t.surOctets = [&](const char* p, size_t n) {
            vu.append(p, n);
            ++appels;
        };
        auto [statut, octets] = telecharger(t);
        EXPECT_EQ(statut, 200);
        EXPECT_EQ(octets, 300000u);
        EXPECT_EQ(f.contenu(), motif(300000));
        EXPECT_EQ(vu, motif(300000));  // every piece passed to the hash, in order
        EXPECT_GT(appels, 1u);
    }
}

TEST_F(ClientHTTP, TelechargementPlafonne) {
    const uint64_t plafond = 100000;
    struct Cas {
        std::string chemin;
        size_t n;
        bool reussi;
        bool rienRecu;  // refused on the announced length, before any byte
    };
    const Cas cas[] = {
        {"/annonce", plafond, true, false},
        {"/flot", plafond, true, false},
        {"/annonce", 50 * plafond, false, true},
        {"/flot", 50 * plafond, false, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.chemin + " " + std::to_string(c.n));
        Fichier f(dossier_);
        uint64_t vus = 0;
        Telechargement t;
        t.url = urlHttps(c.chemin + "?n=" + std::to_string(c.n) + "&jeton=" + jeton);
        t.descripteur = f.fd;
        t.tailleMax = plafond;
        t.surOctets = [&](const char*, size_t n) { vus += n; };
        if (c.reussi) {
            EXPECT_EQ(telecharger(t).second, c.n);
            EXPECT_EQ(f.contenu().size(), c.n);
            continue;
        }
        EXPECT_EQ(echec([&] { telecharger(t); }), "Réponse trop volumineuse.");
        std::string ecrit = f.contenu();
        EXPECT_LE(ecrit.size(), plafond);  // never a byte past the cap on disk
        EXPECT_EQ(vus, ecrit.size());
        EXPECT_EQ(ecrit, motif(c.n).substr(0, ecrit.size()));
        if (c.rienRecu) {
            EXPECT_EQ(vus, 0u);
        }
    }
}

TEST_F(ClientHTTP, UnTelechargementQuiNAvancePlusEchoue) {
    Fichier f(dossier_);
    Telechargement t;
    t.url = urlHttps("/cale?jeton=" + jeton);
    t.descripteur = f.fd;
    t.delaiInactiviteSecondes = 1;
    EXPECT_EQ(echec([&] { telecharger(t); }), "Téléchargement interrompu : le serveur n'envoie plus rien.");
    EXPECT_EQ(f.contenu(), motif(1000));
}

TEST_F(ClientHTTP, EchecsDuCoteDeLAppelant) {
    // A descriptor that cannot be written.
    int lecture = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Telechargement t;
    t.url = urlHttps("/flot?n=1000&jeton=" + jeton);
    t.descripteur = lecture;
    std::string texte = echec([&] { telecharger(t); });
    EXPECT_NE(texte.find("Écriture"), std::string::npos) << texte;
    ::close(lecture);

    // The hash callback's own exception comes back as it was thrown.
    Fichier f(dossier_);
    t.descripteur = f.fd;
    t.surOctets = [](const char*, size_t) { throw std::logic_error("empreinte"); };
    EXPECT_THROW(telecharger(t), std::logic_error);
    EXPECT_EQ(f.contenu(), "");

    t.descripteur = -1;
    echec([&] { telecharger(t); });
}
