// The proxy with real peers: Debian's unbound serving DNS-over-HTTPS on loopback as the filtering resolver
// and a second instance as the family resolver; dig and raw sockets as clients.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"
#include "protection/ProxyDNS.hpp"
#include "support/Memoire.hpp"
#include "support/UnboundDoH.hpp"

using namespace sentrelle;
using namespace sentrelle::tests;
using plateforme::FamilleIP;

namespace {

const std::string texteGros(200, 'g');

UnboundDoH::Options optionsPrimaire() {
    UnboundDoH::Options o;
    o.donneesLocales = {
        "exemple.test. 300 IN A 192.0.2.1",
        "exemple.test. 300 IN AAAA 2001:db8::1",
        "exemple.test. 300 IN TXT \"primaire\"",
        "multi.test. 300 IN A 192.0.2.10",
        "multi.test. 300 IN A 192.0.2.11",
        "multi.test. 300 IN A 192.0.2.12",
    };
    // An answer well over 4096 bytes.
    for (int i = 0; i < 40; ++i) o.donneesLocales.push_back("gros.test. 300 IN TXT \"" + std::to_string(i) + texteGros + "\"");
    return o;
}

UnboundDoH::Options optionsFamille() {
    UnboundDoH::Options o;
    o.donneesLocales = {"exemple.test. 300 IN A 198.51.100.1"};
    return o;
}

double maintenantSecondes() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string requete(const std::string& nom, uint16_t type, uint16_t id) { return *construireRequeteDNS(id, nom, type); }

uint8_t rcode(const std::string& r) { return static_cast<uint8_t>(r[3]) & 0x0F; }

struct ReponseDig {
    std::string statut;
    std::vector<std::string> reponses;
    bool operator==(const ReponseDig&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ReponseDig& r) {
    o << r.statut << " [";
    for (const auto& l : r.reponses) o << l << "; ";
    return o << "]";
}

ReponseDig dig(const std::string& adresse, uint16_t port, const std::string& nom, const std::string& type,
               bool tcp = false, const std::string& options = "") {
    const std::string commande = "dig @" + adresse + " -p " + std::to_string(port) + " " + nom + " " + type +
                                 " +noall +answer +comments +time=3 +tries=1 " + (tcp ? "+tcp " : "") + options + " 2>&1";
    const std::string sortie = sortieCommande(commande);
    ReponseDig r;
    std::smatch m;
    if (std::regex_search(sortie, m, std::regex("status: ([A-Z]+)"))) r.statut = m[1];
    std::istringstream lignes(sortie);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        if (!ligne.empty() && ligne[0] != ';') r.reponses.push_back(ligne);
    }
    return r;
}

class ProxyDNSReseau : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        primaire_ = new UnboundDoH(optionsPrimaire());
        famille_ = new UnboundDoH(optionsFamille());
        primaire_->demarrer();
        famille_->demarrer();
        // One bundle trusts both resolvers.
        bundle_ = primaire_->dossier() + "/bundle.pem";
        std::ofstream b(bundle_);
        b << std::ifstream(primaire_->fichierCA()).rdbuf() << std::ifstream(famille_->fichierCA()).rdbuf();
    }
    static void TearDownTestSuite() {
        delete primaire_;
        delete famille_;
        primaire_ = famille_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(programmeDisponible("dig")) << "dig (dnsutils) manque";
        if (!primaire_->enMarche()) primaire_->demarrer();
    }
    void TearDown() override {
        proxy.reset();
        client.reset();
        plateforme::definirHorloge(nullptr);
        plateforme::definirCaptureJournal(nullptr);
    }

    // A proxy on a free port with its four listeners.
    void demarrerProxy(std::string resolveur = {}, std::vector<std::string> v4 = {"127.0.0.1"},
                       std::vector<std::string> v6 = {"::1"}, plateforme::LimitesServeurDNS limites = {}) {
        if (resolveur.empty()) resolveur = primaire_->url();
        plateforme::OptionsClientDoH oc;
        oc.fichierCA = bundle_;
        oc.delaiSansReponse = delaiSansReponse;
        client = std::make_shared<plateforme::ClientDoH>(oc);
        for (int essai = 0; essai < 5; ++essai) {
            ProxyDNS::Options o;
            o.port = portLibre();
            o.urlSecours = famille_->url();
            o.amorceSecoursV4 = {"127.0.0.1"};
            o.amorceSecoursV6 = {};
            o.limites = limites;
            o.transport = client;
            proxy = std::make_unique<ProxyDNS>(resolveur, v4, v6, o);
            try {
                proxy->ecouterUDP(FamilleIP::IPv4);
                proxy->ecouterUDP(FamilleIP::IPv6);
                proxy->ecouterTCP(FamilleIP::IPv4);
                proxy->ecouterTCP(FamilleIP::IPv6);
                port = proxy->port();
                return;
            } catch (const ErreurProxyDNS&) {
                // Another test took the port in between: try another.
            }
        }
        FAIL() << "aucun port pour le proxy";
    }

    std::string resoudre(const std::string& q) {
        auto p = std::make_shared<std::promise<std::string>>();
        auto f = p->get_future();
        proxy->resoudre(q, [p](std::string r) { p->set_value(std::move(r)); });
        if (f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return "pas de réponse";
        return f.get();
    }

    static UnboundDoH* primaire_;
    static UnboundDoH* famille_;
    static std::string bundle_;
    std::shared_ptr<plateforme::ClientDoH> client;
    std::unique_ptr<ProxyDNS> proxy;
    uint16_t port = 0;
    double delaiSansReponse = plateforme::OptionsClientDoH{}.delaiSansReponse;
};

UnboundDoH* ProxyDNSReseau::primaire_ = nullptr;
UnboundDoH* ProxyDNSReseau::famille_ = nullptr;
std::string ProxyDNSReseau::bundle_;

}  // namespace

TEST_F(ProxyDNSReseau, DigRecoitCeQueDitLeResolveur) {
    demarrerProxy();
    const std::vector<std::pair<std::string, std::string>> questions = {
        {"exemple.test", "A"}, {"exemple.test", "AAAA"}, {"Exemple.TEST", "TXT"}, {"multi.test", "A"}, {"absent.test", "A"},
    };
    for (const auto& [nom, type] : questions) {
        const ReponseDig direct = dig("127.0.0.1", primaire_->portDNS(), nom, type);
        ASSERT_FALSE(direct.statut.empty()) << nom;
        for (const char* adresse : {"127.0.0.1", "::1"}) {
            for (bool tcp : {false, true}) {
                EXPECT_EQ(dig(adresse, port, nom, type, tcp), direct)
                    << nom << " " << type << " via " << adresse << (tcp ? " TCP" : " UDP");
            }
        }
    }
    // The resolver saw id 0; the client gets its own id back.
    const auto r = echangeUDP("::1", port, requete("exemple.test", 1, 0xBEEF));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 2), "\xBE\xEF");
}

TEST_F(ProxyDNSReseau, GrandeReponseEntiereEnUDPEtTCP) {
    demarrerProxy();
    const auto udp = echangeUDP("127.0.0.1", port, requete("gros.test", 16, 0x0A0B));
    ASSERT_TRUE(udp);
    EXPECT_GT(udp->size(), 4096u);
    EXPECT_EQ(static_cast<uint8_t>((*udp)[2]) & 0x02, 0) << "TC mis";
    ConnexionTCP c("127.0.0.1", port);
    ASSERT_TRUE(c.envoyerMessage(requete("gros.test", 16, 0x0A0B)));
    EXPECT_EQ(c.recevoirMessage(), udp);
}

TEST_F(ProxyDNSReseau, NomsRepondusParLeProxyLuiMeme) {
    // The resolver named by host: the proxy answers that name from its bootstrap table and connects there.
    demarrerProxy("https://localhost:" + std::to_string(primaire_->portDoH()) + "/dns-query", {"127.0.0.1"}, {"::1"});
    EXPECT_EQ(dig("127.0.0.1", port, "localhost", "A"), (ReponseDig{"NOERROR", {"localhost.\t\t300\tIN\tA\t127.0.0.1"}}));
    EXPECT_EQ(dig("::1", port, "LOCALHOST", "AAAA", true), (ReponseDig{"NOERROR", {"LOCALHOST.\t\t300\tIN\tAAAA\t::1"}}));
    EXPECT_EQ(dig("127.0.0.1", port, "localhost", "TXT"), (ReponseDig{"NOERROR", {}}));
    for (const char* nom : {"use-application-dns.net", "mask.icloud.com", "Mask-H2.icloud.com"}) {
        EXPECT_EQ(dig("127.0.0.1", port, nom, "AAAA"), (ReponseDig{"NXDOMAIN", {}})) << nom;
    }
    EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A").reponses, std::vector<std::string>{"exemple.test.\t\t300\tIN\tA\t192.0.2.1"});
}

TEST_F(ProxyDNSReseau, LHoteDuResolveurVientDeLAmorce) {
    // Pinned to an address where nothing listens: the system's resolution of "localhost" is never used.
    demarrerProxy("https://localhost:" + std::to_string(primaire_->portDoH()) + "/dns-query", {"127.0.0.2"}, {"aucune"});
    EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A").statut, "SERVFAIL");
    proxy->definirAmorce({"127.0.0.1"}, {"aucune"});
    EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A").reponses, std::vector<std::string>{"exemple.test.\t\t300\tIN\tA\t192.0.2.1"});
}

TEST_F(ProxyDNSReseau, RafraichissementParLeResolveur) {
    demarrerProxy("https://localhost:" + std::to_string(primaire_->portDoH()) + "/dns-query", {"127.0.0.1", "127.0.0.1"}, {"aucune"});
    std::promise<void> fini;
    proxy->rafraichirAmorce([&] { fini.set_value(); });
    ASSERT_EQ(fini.get_future().wait_for(std::chrono::seconds(15)), std::future_status::ready);
    const auto table = proxy->amorce();
    EXPECT_EQ(table.at(1), std::vector<std::string>{*plateforme::analyserAdresseIP("127.0.0.1")});
    EXPECT_EQ(table.at(28), std::vector<std::string>{*plateforme::analyserAdresseIP("::1")});
}

TEST_F(ProxyDNSReseau, EntreesMalformeesUDP) {
    demarrerProxy();
    const std::string entete12("\x12\x34\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    // Too short: nothing comes back.
    EXPECT_FALSE(echangeUDP("127.0.0.1", port, entete12.substr(0, 11), 0.3));
    EXPECT_FALSE(echangeUDP("127.0.0.1", port, "", 0.3));
    const std::vector<std::pair<const char*, std::string>> illisibles = {
        {"QDCOUNT 0", entete12},
        {"pointeur", std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x01" "a\xC0\x0C\x00\x01\x00\x01", 20)},
        {"label de 64", std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + '\x40' + std::string(64, 'x') + std::string("\0\0\1\0\1", 5)},
        {"compte faux", std::string("\x12\x34\x01\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12)},
    };
    for (const auto& [quoi, q] : illisibles) {
        const auto r = echangeUDP("127.0.0.1", port, q);
        ASSERT_TRUE(r) << quoi;
        EXPECT_EQ(*r, std::string("\x12\x34\x81\x81\0\0\0\0\0\0\0\0", 12)) << quoi;
    }
    // A datagram larger than the read buffer is dropped, and the proxy still serves.
    std::string enorme = requete("exemple.test", 1, 7) + std::string(5000, '\0');
    EXPECT_FALSE(echangeUDP("127.0.0.1", port, enorme, 0.3));
    const auto r = echangeUDP("127.0.0.1", port, requete("exemple.test", 1, 8));
    ASSERT_TRUE(r);
    EXPECT_EQ(rcode(*r), 0);
}

TEST_F(ProxyDNSReseau, EntreesMalformeesTCP) {
    demarrerProxy();
    const std::vector<std::pair<const char*, std::string>> fermees = {
        {"longueur 5", std::string("\x00\x05", 2) + "abcde"},
        {"longueur 0", std::string("\x00\x00", 2)},
        {"longueur 11", std::string("\x00\x0B", 2) + std::string(11, 'x')},
    };
    for (const auto& [quoi, octets] : fermees) {
        ConnexionTCP c("::1", port);
        ASSERT_TRUE(c.envoyer(octets)) << quoi;
        EXPECT_TRUE(c.fermeeParLeServeur(3)) << quoi;
    }
    // Cut short and abandoned: a prefix alone, a body cut in the middle.
    {
        ConnexionTCP c("127.0.0.1", port);
        c.envoyer(std::string("\x00", 1));
    }
    {
        ConnexionTCP c("127.0.0.1", port);
        c.envoyer(std::string("\x00\x40", 2) + requete("exemple.test", 1, 1));
    }
    // An unreadable question over TCP gets FORMERR; two queries sent at once are answered in order.
    ConnexionTCP c("127.0.0.1", port);
    const std::string qd0("\x55\x66\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    ASSERT_TRUE(c.envoyerMessage(qd0));
    EXPECT_EQ(c.recevoirMessage(), std::string("\x55\x66\x81\x81\0\0\0\0\0\0\0\0", 12));
    std::string deux;
    for (uint16_t id : {0x0101, 0x0202}) {
        const std::string q = requete(id == 0x0101 ? "exemple.test" : "multi.test", 1, id);
        deux += std::string{static_cast<char>(q.size() >> 8), static_cast<char>(q.size() & 0xFF)} + q;
    }
    ASSERT_TRUE(c.envoyer(deux));
    const auto r1 = c.recevoirMessage(), r2 = c.recevoirMessage();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->substr(0, 2), "\x01\x01");
    EXPECT_EQ(r2->substr(0, 2), "\x02\x02");
    EXPECT_EQ(extraireReponses(*r2, lireQuestionDNS(*r2)->fin, 1).size(), 3u);
}

TEST_F(ProxyDNSReseau, SERVFAILQuandLeResolveurEchoue) {
    demarrerProxy();
    primaire_->arreter();
    const auto r = echangeUDP("127.0.0.1", port, requete("Exemple.test", 1, 0x3344));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 2), "\x33\x44");
    EXPECT_EQ(rcode(*r), 2);
    EXPECT_EQ(r->substr(12), requete("Exemple.test", 1, 0x3344).substr(12));
    EXPECT_EQ(dig("::1", port, "exemple.test", "A", true).statut, "SERVFAIL");
    EXPECT_FALSE(proxy->enSecours());
}

TEST_F(ProxyDNSReseau, SecoursPuisRetourDuResolveur) {
    auto horloge = std::make_shared<plateforme::HorlogeManuelle>();
    plateforme::definirHorloge(horloge);
    std::mutex m;
    std::vector<std::string> lignes;
    plateforme::definirCaptureJournal([&](const std::string& l) {
        std::lock_guard<std::mutex> g(m);
        lignes.push_back(l);
    });
    demarrerProxy();
    std::vector<bool> bascules;
    proxy->definirSurSecours([&](bool b) {
        std::lock_guard<std::mutex> g(m);
        bascules.push_back(b);
    });
    EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A").reponses.size(), 1u);
    EXPECT_TRUE(proxy->derniereReussite());

    primaire_->arreter();
    EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A").statut, "SERVFAIL");
    horloge->avancer(181);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rcode(resoudre(requete("exemple.test", 1, 1))), 2);
    EXPECT_FALSE(proxy->enSecours());
    EXPECT_EQ(rcode(resoudre(requete("exemple.test", 1, 1))), 2);  // the tenth
    EXPECT_TRUE(proxy->enSecours());

    // The family resolver answers now.
    EXPECT_EQ(dig("::1", port, "exemple.test", "A").reponses, std::vector<std::string>{"exemple.test.\t\t300\tIN\tA\t198.51.100.1"});
    std::promise<void> p1;
    proxy->sonder([&] { p1.set_value(); });
    ASSERT_EQ(p1.get_future().wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_TRUE(proxy->enSecours());

    primaire_->demarrer();
    std::promise<void> p2;
    proxy->sonder([&] { p2.set_value(); });
    ASSERT_EQ(p2.get_future().wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_FALSE(proxy->enSecours());
    EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A").reponses, std::vector<std::string>{"exemple.test.\t\t300\tIN\tA\t192.0.2.1"});
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(bascules, (std::vector<bool>{true, false}));
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "DNS : ControlD injoignable depuis 3 min → filtre familial de secours"), 1);
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "DNS : ControlD répond de nouveau → fin du secours"), 1);
}

TEST_F(ProxyDNSReseau, PortOccupe) {
    const uint16_t p = portLibre();
    struct Cas {
        FamilleIP famille;
        int type;
        const char* texte;
    };
    for (const Cas& c : {Cas{FamilleIP::IPv4, SOCK_DGRAM, "IPv4"}, Cas{FamilleIP::IPv6, SOCK_DGRAM, "IPv6"},
                         Cas{FamilleIP::IPv4, SOCK_STREAM, "IPv4"}, Cas{FamilleIP::IPv6, SOCK_STREAM, "IPv6"}}) {
        SCOPED_TRACE(std::string(c.texte) + (c.type == SOCK_DGRAM ? " UDP" : " TCP"));
        // The squatter asks to share the address: it must not hide the conflict.
        const int domaine = c.famille == FamilleIP::IPv4 ? AF_INET : AF_INET6;
        const int fd = ::socket(domaine, c.type, 0);
        int un = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
        if (domaine == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &un, sizeof un);
        sockaddr_storage a{};
        socklen_t l;
        if (domaine == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(p);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            l = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(p);
            v6->sin6_addr = in6addr_loopback;
            l = sizeof *v6;
        }
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), l), 0);
        if (c.type == SOCK_STREAM) ::listen(fd, 1);
        ProxyDNS::Options o;
        o.port = p;
        o.transport = std::make_shared<plateforme::ClientDoH>();
        ProxyDNS px("https://127.0.0.1:1/dns-query", {"127.0.0.1"}, {"::1"}, o);
        try {
            if (c.type == SOCK_DGRAM) px.ecouterUDP(c.famille); else px.ecouterTCP(c.famille);
            ADD_FAILURE() << "pas d'erreur";
        } catch (const ErreurProxyDNS& e) {
            EXPECT_EQ(e.code(), EADDRINUSE);
            EXPECT_STREQ(ErreurProxyDNS::domaine(), "ProxyDNS");
            EXPECT_EQ(std::string(e.what()), "port " + std::to_string(p) + " (" + c.texte + ") : Address already in use");
        }
        ::close(fd);
    }
}

TEST_F(ProxyDNSReseau, ArretFermeLesSockets) {
    demarrerProxy();
    ConnexionTCP ouverte("127.0.0.1", port);
    ASSERT_TRUE(ouverte.envoyerMessage(requete("exemple.test", 1, 1)));
    ASSERT_TRUE(ouverte.recevoirMessage());
    proxy->arreter();
    EXPECT_TRUE(ouverte.fermeeParLeServeur(2));
    EXPECT_FALSE(echangeUDP("127.0.0.1", port, requete("exemple.test", 1, 2), 0.3));
    // The same port can be listened on again at once.
    ProxyDNS::Options o;
    o.port = port;
    o.transport = client;
    ProxyDNS second(primaire_->url(), {"127.0.0.1"}, {"::1"}, o);
    EXPECT_NO_THROW({
        second.ecouterUDP(FamilleIP::IPv4);
        second.ecouterUDP(FamilleIP::IPv6);
        second.ecouterTCP(FamilleIP::IPv4);
        second.ecouterTCP(FamilleIP::IPv6);
    });
    const auto r = echangeUDP("127.0.0.1", port, requete("exemple.test", 1, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(rcode(*r), 0);
}

TEST_F(ProxyDNSReseau, ConnexionsTCPLentesOuInactivesCoupees) {
    plateforme::LimitesServeurDNS limites;
    limites.delaiTCP = 1;
    limites.connexionsTCP = 6;
    demarrerProxy({}, {"127.0.0.1"}, {"::1"}, limites);

    // Idle: closed after the delay, not before.
    {
        ConnexionTCP c("127.0.0.1", port);
        const double debut = maintenantSecondes();
        EXPECT_TRUE(c.fermeeParLeServeur(4));
        EXPECT_GT(maintenantSecondes() - debut, 0.8);
    }
    // Trickling a query byte by byte does not buy more time.
    {
        ConnexionTCP c("127.0.0.1", port);
        const std::string q = requete("exemple.test", 1, 9);
        const std::string trame = std::string{0, static_cast<char>(q.size())} + q;
        const double debut = maintenantSecondes();
        bool fermee = false;
        for (size_t i = 0; i < trame.size() && !fermee; ++i) {
            if (!c.envoyer(trame.substr(i, 1))) fermee = true;
            if (c.fermeeParLeServeur(0.2)) fermee = true;
        }
        EXPECT_TRUE(fermee || c.fermeeParLeServeur(2));
        EXPECT_LT(maintenantSecondes() - debut, 5.0);  // byte by byte, the query alone takes over 6 s
    }
    // Full: the connection idle longest makes room for a new client, which is served.
    std::vector<std::unique_ptr<ConnexionTCP>> inactives;
    for (int i = 0; i < 6; ++i) {
        inactives.push_back(std::make_unique<ConnexionTCP>("127.0.0.1", port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ConnexionTCP nouvelle("127.0.0.1", port);
    ASSERT_TRUE(nouvelle.envoyerMessage(requete("exemple.test", 1, 10)));
    const auto r = nouvelle.recevoirMessage();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 2), std::string("\x00\x0A", 2));
    EXPECT_TRUE(inactives.front()->fermeeParLeServeur(5));
    EXPECT_LE(proxy->serveur().connexionsOuvertes(), 6u);
}

TEST_F(ProxyDNSReseau, ClientQuiNeLitPasSesReponses) {
    plateforme::LimitesServeurDNS limites;
    limites.delaiTCP = 1;
    demarrerProxy({}, {"127.0.0.1"}, {"::1"}, limites);
    ConnexionTCP muet("127.0.0.1", port);
    int reception = 4096;
    ::setsockopt(muet.descripteur(), SOL_SOCKET, SO_RCVBUF, &reception, sizeof reception);
    std::string lot;
    for (int i = 0; i < 3000; ++i) {
        const std::string q = requete("gros.test", 16, static_cast<uint16_t>(i));
        lot += std::string{static_cast<char>(q.size() >> 8), static_cast<char>(q.size() & 0xFF)} + q;
    }
    std::thread envoi([&] { muet.envoyer(lot); });
    // Meanwhile others are served, and the silent client is cut off once its answers no longer fit.
    const double limite = maintenantSecondes() + 20;
    bool coupe = false;
    while (maintenantSecondes() < limite) {
        EXPECT_EQ(dig("127.0.0.1", port, "exemple.test", "A", true).statut, "NOERROR");
        if (proxy->serveur().connexionsOuvertes() == 0) {
            coupe = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(coupe);
    ::shutdown(muet.descripteur(), SHUT_RDWR);
    envoi.join();
}

TEST_F(ProxyDNSReseau, InondationUDPBorneeSansBasculer) {
    auto horloge = std::make_shared<plateforme::HorlogeManuelle>();
    plateforme::definirHorloge(horloge);
    plateforme::LimitesServeurDNS limites;
    limites.requetesEnVol = 256;
    demarrerProxy({}, {"127.0.0.1"}, {"::1"}, limites);

    auto inonder = [&](double secondes) {
        std::atomic<bool> fin{false};
        std::vector<std::thread> fils;
        // Two threads, two sockets each, in bursts: far more than the resolver serves, while leaving the
        // proxy some CPU on a small machine.
        for (int f = 0; f < 2; ++f) {
            fils.emplace_back([&, f] {
                const int fds[2] = {::socket(AF_INET, SOCK_DGRAM, 0), ::socket(AF_INET, SOCK_DGRAM, 0)};
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const std::string q = requete("exemple.test", 1, static_cast<uint16_t>(f));
                while (!fin.load()) {
                    for (int i = 0; i < 200; ++i)
                        ::sendto(fds[i % 2], q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                }
                ::close(fds[0]);
                ::close(fds[1]);
            });
        }
        // A client asking as a stub resolver would (three tries) is still answered during the flood.
        const ReponseDig pendant = dig("127.0.0.1", port, "exemple.test", "A", false, "+tries=3 +time=1");
        std::this_thread::sleep_for(std::chrono::duration<double>(secondes));
        fin.store(true);
        for (auto& t : fils) t.join();
        return pendant;
    };

    EXPECT_EQ(inonder(1.5).statut, "NOERROR");
    // Failures counted during the first flood would start the fallback during the second one.
    horloge->avancer(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long apresPremiere = memoireOccupee();  // under ASan, the live heap
    EXPECT_EQ(inonder(3).statut, "NOERROR");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long apresSeconde = memoireOccupee();

    EXPECT_FALSE(proxy->enSecours());
    EXPECT_GT(proxy->serveur().datagrammesRejetes(), 0u);
    EXPECT_LE(client->connexionsMax(), 4);
    EXPECT_LT(apresSeconde - apresPremiere, 16L << 20) << "la mémoire grandit pendant l'inondation";
    // Everything in flight drains.
    const double limite = maintenantSecondes() + 10;
    while (proxy->serveur().requetesEnCours() > 0 && maintenantSecondes() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(proxy->serveur().requetesEnCours(), 0u);
}

TEST_F(ProxyDNSReseau, RequetesSimultaneesSurQuatreConnexionsAuPlus) {
    // What counts here is that every request is answered over four connections at most, not how fast: a
    // slow machine (a loaded CI, the sanitizer build) may take longer than the usual limit for the last ones.
    delaiSansReponse = 60;
    demarrerProxy();
    const int n = 3000;
    std::atomic<int> reponses{0}, bonnes{0};
    std::promise<void> toutes;
    for (int i = 0; i < n; ++i) {
        proxy->resoudre(requete(i % 2 ? "exemple.test" : "multi.test", 1, static_cast<uint16_t>(i)), [&](std::string r) {
            if (r.size() > 12 && rcode(r) == 0) bonnes.fetch_add(1);
            if (reponses.fetch_add(1) + 1 == n) toutes.set_value();
        });
    }
    ASSERT_EQ(toutes.get_future().wait_for(std::chrono::seconds(90)), std::future_status::ready);
    EXPECT_EQ(bonnes.load(), n);
    EXPECT_GE(client->connexionsMax(), 1);
    EXPECT_LE(client->connexionsMax(), 4);
}

TEST_F(ProxyDNSReseau, PlusDeDescripteursSansTournerAVide) {
    demarrerProxy();
    // The event thread's CPU time, from /proc.
    std::string tache;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream nom(t.path() / "comm");
        std::string n;
        std::getline(nom, n);
        if (n == "sntr.dns.lect") tache = t.path();
    }
    ASSERT_FALSE(tache.empty());
    // Opened now: later no descriptor is left to open it.
    const int stat = ::open((tache + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stat, 0);
    auto tempsCPU = [&] {
        char tampon[1024];
        const ssize_t n = ::pread(stat, tampon, sizeof tampon - 1, 0);
        const std::string contenu(tampon, n > 0 ? static_cast<size_t>(n) : 0);
        std::istringstream champs(contenu.substr(contenu.rfind(')') + 2));
        std::vector<std::string> v((std::istream_iterator<std::string>(champs)), std::istream_iterator<std::string>());
        return (std::stod(v.at(11)) + std::stod(v.at(12))) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    };

    rlimit avant{};
    ::getrlimit(RLIMIT_NOFILE, &avant);
    rlimit bas = avant;
    bas.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &bas), 0);
    // Every descriptor taken but one, which the client's socket takes: the proxy cannot accept it.
    std::vector<int> bouchons;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) bouchons.push_back(fd);
    ::close(bouchons.back());
    bouchons.pop_back();
    ConnexionTCP client("127.0.0.1", port);
    const bool connecte = client.ouverte();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double debut = tempsCPU();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double pendant = tempsCPU() - debut;
    for (int fd : bouchons) ::close(fd);
    ::close(stat);
    ::setrlimit(RLIMIT_NOFILE, &avant);
    ASSERT_TRUE(connecte);
    EXPECT_LT(pendant, 0.2) << "le fil d'écoute tourne à vide";
    // Descriptors back: the waiting connection is served.
    ASSERT_TRUE(client.envoyerMessage(requete("exemple.test", 1, 0x0C0D)));
    const auto r = client.recevoirMessage(5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 2), "\x0C\x0D");
}
