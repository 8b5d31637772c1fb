// The network lock over the simulated macOS: drift repaired and reported, the firewall anchor kept
// current, tools that fail or hang, DNS saved and given back.
#include "protection/VerrouReseau.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "commun/Json.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "support/Racine.hpp"

namespace sentrelle {
namespace {

using plateforme::CommandeSimulee;
using plateforme::ModeleMac;
using plateforme::ProxyMac;
using plateforme::SimulationMac;

const std::string NS = "/usr/sbin/networksetup";
const std::string PF = "/sbin/pfctl";
const std::string USB = "USB 10/100/1000 LAN";
const std::vector<std::string> boucle{"127.0.0.1", "::1"};

class VerrouReseauTest : public ::testing::Test {
protected:
    tests::RacineTemporaire racine;
    std::shared_ptr<SimulationMac> sim = std::make_shared<SimulationMac>();
    std::mutex verrouLignes;
    std::vector<std::string> lignesJournal;

    void SetUp() override {
        racine.installer();
        plateforme::creerDossiers(racine.sous("/Library/Application Support/Sentrelle"), 0755);
        plateforme::definirExecuteur(sim);
        plateforme::definirCaptureJournal([this](const std::string& l) {
            std::lock_guard<std::mutex> g(verrouLignes);
            lignesJournal.push_back(l);
        });
    }
    void TearDown() override {
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirExecuteur(nullptr);
    }
    std::vector<std::string> journal() {
        std::lock_guard<std::mutex> g(verrouLignes);
        return lignesJournal;
    }
    std::string fichierRegles() const { return racine.sous(std::string(pare_feu::fichierRegles)); }
    // The commands of one program the simulation ran since the last clearing.
    std::vector<std::vector<std::string>> commandes(const std::string& programme) {
        std::vector<std::vector<std::string>> r;
        for (const auto& c : sim->journal())
            if (c.programme == programme) r.push_back(c.arguments);
        return r;
    }
    // Brings the computer to the locked state, then forgets what that took.
    void verrouiller() {
        VerrouReseau v;
        v.forcer();
        v.appliquerPareFeu();
        sim->viderJournal();
        sim->modifier([](ModeleMac& m) {
            m.cachesVides = 0;
            m.signauxMDNSResponder = 0;
        });
    }
};

// ------------------------------------------------------------------------------------------------
// Forcing DNS and proxies

TEST_F(VerrouReseauTest, DeriveRepareeEtSignaleeParService) {
    struct Cas {
        const char* nom;
        std::function<void(ModeleMac&)> deriver;
        std::vector<std::string> elements;
    };
    const Cas cas[] = {
        {"rien à faire", [](ModeleMac&) {}, {}},
        {"DNS changé", [](ModeleMac& m) { m.service("Wi-Fi")->dns = {"8.8.8.8"}; }, {"dns:Wi-Fi"}},
        {"ordre inversé", [](ModeleMac& m) { m.service("Wi-Fi")->dns = {"::1", "127.0.0.1"}; }, {"dns:Wi-Fi"}},
        {"loopback en trop", [](ModeleMac& m) { m.service(USB)->dns = {"127.0.0.1", "::1", "127.0.0.1"}; }, {"dns:" + USB}},
        {"DNS automatique", [](ModeleMac& m) { m.service(USB)->dns.clear(); }, {"dns:" + USB}},
        {"deux proxys sur un service au nom avec espaces",
         [](ModeleMac& m) {
             m.service(USB)->web = ProxyMac{true, "proxy", 3128, false};
             m.service(USB)->socks = ProxyMac{true, "socks", 1080, false};
         },
         {"proxy:" + USB, "proxy:" + USB}},
        {"proxy sécurisé, PAC et découverte",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->webSecurise.actif = true;
             m.service("Wi-Fi")->proxyAutoActif = true;
             m.service("Wi-Fi")->decouverteProxy = true;
         },
         {"proxy:Wi-Fi", "proxy:Wi-Fi", "proxy:Wi-Fi"}},
        {"DNS et proxy dans l'ordre des services",
         [](ModeleMac& m) {
             m.service(USB)->dns = {"1.1.1.1"};
             m.service("Wi-Fi")->web.actif = true;
         },
         {"proxy:Wi-Fi", "dns:" + USB}},
        {"service désactivé jamais touché",
         [](ModeleMac& m) {
             m.service("Thunderbolt Bridge")->dns = {"8.8.8.8"};
             m.service("Thunderbolt Bridge")->web.actif = true;
         },
         {}},
    };
    for (const auto& c : cas) {
        sim->definirModele(ModeleMac::parDefaut());
        verrouiller();
        sim->modifier(c.deriver);
        auto elements = VerrouReseau().forcer();
        EXPECT_EQ(elements, c.elements) << c.nom;

        auto m = sim->modele();
        for (const char* nom : {"Wi-Fi", "USB 10/100/1000 LAN"}) {
            const auto* s = m.service(nom);
            EXPECT_EQ(s->dns, boucle) << c.nom << " / " << nom;
            EXPECT_FALSE(s->web.actif || s->webSecurise.actif || s->socks.actif || s->proxyAutoActif || s->decouverteProxy)
                << c.nom << " / " << nom;
        }
        // One cache flush for the whole pass, and only after a repair.
        uint64_t vidages = c.elements.empty() ? 0 : 1;
        EXPECT_EQ(m.cachesVides, vidages) << c.nom;
        EXPECT_EQ(m.signauxMDNSResponder, vidages) << c.nom;
        for (const auto& a : commandes(NS)) EXPECT_NE(a.size() > 1 ? a[1] : "", "Thunderbolt Bridge") << c.nom;
    }
}

TEST_F(VerrouReseauTest, CommandesExactesDUnService) {
    sim->modifier([](ModeleMac& m) {
        m.services.resize(1);
        m.service("Wi-Fi")->decouverteProxy = true;
    });
    sim->viderJournal();
    VerrouReseau().forcer();
    EXPECT_EQ(sim->journal(), (std::vector<CommandeSimulee>{
                                  {NS, {"-listallnetworkservices"}},
                                  {NS, {"-getdnsservers", "Wi-Fi"}},
                                  {NS, {"-setdnsservers", "Wi-Fi", "127.0.0.1", "::1"}},
                                  {NS, {"-getwebproxy", "Wi-Fi"}},
                                  {NS, {"-getsecurewebproxy", "Wi-Fi"}},
                                  {NS, {"-getsocksfirewallproxy", "Wi-Fi"}},
                                  {NS, {"-getautoproxyurl", "Wi-Fi"}},
                                  {NS, {"-getproxyautodiscovery", "Wi-Fi"}},
                                  {NS, {"-setproxyautodiscovery", "Wi-Fi", "off"}},
                                  {"/usr/bin/dscacheutil", {"-flushcache"}},
                                  {"/usr/bin/killall", {"-HUP", "mDNSResponder"}},
                              }));
}

TEST_F(VerrouReseauTest, SansServiceLisibleRienNEstForce) {
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
    };
    const Cas cas[] = {
        {"en-tête seul", [&] { sim->modifier([](ModeleMac& m) { m.services.clear(); }); }},
        {"networksetup introuvable", [&] { sim->echecLancement(NS); }},
    };
    for (const auto& c : cas) {
        sim = std::make_shared<SimulationMac>();
        plateforme::definirExecuteur(sim);
        c.preparer();
        VerrouReseau v;
        EXPECT_TRUE(v.servicesReseau().empty()) << c.nom;
        EXPECT_TRUE(v.forcer().empty()) << c.nom;
        EXPECT_EQ(commandes(NS).size(), 2u) << c.nom;  // the two service listings, nothing set
        EXPECT_EQ(sim->modele().cachesVides, 0u) << c.nom;
    }
}

TEST_F(VerrouReseauTest, ServeursDNSLusDepuisLaSortieDeLOutil) {
    struct Cas {
        std::string sortie;
        std::vector<std::string> serveurs;
    };
    const Cas cas[] = {
        {"There aren't any DNS Servers set on Wi-Fi.\n", {}},
        {"127.0.0.1\n::1\n", {"127.0.0.1", "::1"}},
        {"  8.8.8.8\t\n\n\tfe80::1%en0 \n", {"8.8.8.8", "fe80::1%en0"}},
        {"** Error: The parameters were not valid.\n", {}},
        {"localhost\n", {}},
    };
    for (const auto& c : cas) {
        sim->ajouterOutil(NS, [&](const std::vector<std::string>&) { return plateforme::ResultatCommande{0, c.sortie}; });
        EXPECT_EQ(VerrouReseau().serveursDNS("Wi-Fi"), c.serveurs) << c.sortie;
    }
}

// ------------------------------------------------------------------------------------------------
// Conformity

TEST_F(VerrouReseauTest, ConformiteLueDansLeStore) {
    struct Cas {
        const char* nom;
        std::function<void(ModeleMac&)> regler;
        bool conforme;
    };
    const Cas cas[] = {
        {"DNS d'origine", [](ModeleMac&) {}, false},
        {"loopback partout", [](ModeleMac& m) { m.service("Wi-Fi")->dns = {"::1", "127.0.0.1"}; }, true},
        {"tout automatique sans serveur", [](ModeleMac& m) { m.service("Wi-Fi")->dns.clear(); }, true},
        {"bail DHCP en service",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->dns.clear();
             m.service("Wi-Fi")->dnsDHCP = {"192.168.1.254"};
         },
         false},
        {"proxy web du service principal",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->dns = boucle;
             m.service("Wi-Fi")->web.actif = true;
         },
         false},
        {"découverte de proxy",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->dns = boucle;
             m.service("Wi-Fi")->decouverteProxy = true;
         },
         false},
        {"store indisponible",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->dns = boucle;
             m.storeIndisponible = true;
         },
         false},
    };
    for (const auto& c : cas) {
        ModeleMac m = ModeleMac::parDefaut();
        c.regler(m);
        sim->definirModele(m);
        EXPECT_EQ(VerrouReseau().conforme(), c.conforme) << c.nom;
    }
}

// A store that shows exactly what a test puts in it.
class StoreFixe : public plateforme::StoreDynamique {
public:
    std::optional<Json> dns, proxy;
    std::optional<Json> valeur(const std::string& cle) override {
        return cle == "State:/Network/Global/DNS" ? dns : std::nullopt;
    }
    std::optional<Json> reglagesProxy() override { return proxy; }
};

TEST(VerrouReseauConformite, ValeursLimitesDuStore) {
    struct Cas {
        const char* nom;
        std::optional<Json> dns, proxy;
        bool conforme;
    };
    const Cas cas[] = {
        {"rien dans le store", std::nullopt, std::nullopt, true},
        {"DNS sans ServerAddresses", Json{{"SearchDomains", {"lan"}}}, Json::object(), true},
        {"liste vide", Json{{"ServerAddresses", Json::array()}}, std::nullopt, true},
        {"une adresse publique", Json{{"ServerAddresses", {"127.0.0.1", "1.1.1.1"}}}, std::nullopt, false},
        {"une entrée qui n'est pas un texte", Json{{"ServerAddresses", {"127.0.0.1", 1}}}, std::nullopt, false},
        {"proxy à 2", std::nullopt, Json{{"HTTPEnable", 2}}, true},
        {"proxy à 0", std::nullopt, Json{{"SOCKSEnable", 0}, {"ProxyAutoConfigEnable", 0}}, true},
        {"proxy à 1", std::nullopt, Json{{"HTTPSEnable", 1}}, false},
        {"proxy à 1.0", std::nullopt, Json{{"ProxyAutoDiscoveryEnable", 1.0}}, false},
        {"proxy en texte", std::nullopt, Json{{"HTTPEnable", "1"}}, true},
        {"autre clé à 1", std::nullopt, Json{{"FTPEnable", 1}}, true},
    };
    for (const auto& c : cas) {
        auto store = std::make_shared<StoreFixe>();
        store->dns = c.dns;
        store->proxy = c.proxy;
        EXPECT_EQ(VerrouReseau("/usr/sbin/networksetup", "/sbin/pfctl", store).conforme(), c.conforme) << c.nom;
    }
    EXPECT_FALSE(VerrouReseau("/usr/sbin/networksetup", "/sbin/pfctl", nullptr).conforme());
}

// ------------------------------------------------------------------------------------------------
// Firewall

TEST_F(VerrouReseauTest, PremierePassePuisPareFeuCourant) {
    VerrouReseau v;
    EXPECT_EQ(v.appliquerPareFeu(), (std::vector<std::string>{"pf:regles", "pf:active"}));
    auto m = sim->modele();
    EXPECT_TRUE(m.pf.active);
    const auto& regles = m.pf.ancres.at(std::string(pare_feu::ancre));
    EXPECT_EQ(m.pf.tables.at(std::string(pare_feu::ancre)).at("sntr_doh").size(), 29u);
    EXPECT_EQ(plateforme::lireFichier(fichierRegles()), VerrouReseau::reglesPareFeu(true));
    auto info = plateforme::infoFichier(fichierRegles());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, 0644u);
    // Root's pass to the fallback resolver comes before every block.
    auto secours = std::find_if(regles.begin(), regles.end(), [](const std::string& l) { return l.find("user = 0") != std::string::npos; });
    auto bloc = std::find_if(regles.begin(), regles.end(), [](const std::string& l) { return l.rfind("block", 0) == 0; });
    ASSERT_NE(secours, regles.end());
    EXPECT_LT(secours, bloc);

    sim->viderJournal();
    EXPECT_TRUE(v.appliquerPareFeu().empty());
    EXPECT_EQ(commandes(PF), (std::vector<std::vector<std::string>>{
                                 {"-s", "Anchors"},
                                 {"-a", "com.apple/250.Sentrelle", "-s", "rules"},
                                 {"-s", "info"},
                             }));
    EXPECT_TRUE(journal().empty());
}

TEST_F(VerrouReseauTest, DeriveDuPareFeuReparee) {
    struct Cas {
        const char* nom;
        std::function<void()> deriver;
        std::vector<std::string> elements;
    };
    const Cas cas[] = {
        {"jeu principal retiré",
         [&] { sim->modifier([](ModeleMac& m) { m.pf.jeuPrincipalCharge = false; }); },
         {"pf:jeu_apple"}},
        {"fichier de règles retouché d'un octet",
         [&] {
             auto t = *plateforme::lireFichier(fichierRegles());
             t[t.size() - 2] = '5';
             std::ofstream(fichierRegles(), std::ios::binary | std::ios::trunc) << t;
         },
         {"pf:regles"}},
        {"fichier de règles supprimé", [&] { std::filesystem::remove(fichierRegles()); }, {"pf:regles"}},
        {"ancre vide après redémarrage",
         [&] { sim->modifier([](ModeleMac& m) { m.pf.ancres.clear(); m.pf.tables.clear(); }); },
         {"pf:regles"}},
        {"ancre sans le blocage DoT",
         [&] {
             sim->modifier([](ModeleMac& m) {
                 auto& l = m.pf.ancres.at("com.apple/250.Sentrelle");
                 l.erase(std::remove_if(l.begin(), l.end(), [](const std::string& x) { return x.find("port = 853") != std::string::npos; }),
                         l.end());
             });
         },
         {"pf:regles"}},
        {"pf désactivé", [&] { sim->executer(PF, {"-d"}); }, {"pf:active"}},
        {"tout à la fois",
         [&] { sim->modifier([](ModeleMac& m) { m.pf = plateforme::PareFeuMac{}; m.pf.jeuPrincipalCharge = false; }); },
         {"pf:jeu_apple", "pf:regles", "pf:active"}},
    };
    for (const auto& c : cas) {
        sim->definirModele(ModeleMac::parDefaut());
        verrouiller();
        c.deriver();
        VerrouReseau v;
        EXPECT_EQ(v.appliquerPareFeu(), c.elements) << c.nom;
        EXPECT_EQ(plateforme::lireFichier(fichierRegles()), VerrouReseau::reglesPareFeu(true)) << c.nom;
        auto m = sim->modele();
        EXPECT_TRUE(m.pf.active && m.pf.jeuPrincipalCharge) << c.nom;
        EXPECT_TRUE(v.appliquerPareFeu().empty()) << c.nom << " : la passe suivante n'a plus rien à faire";
    }
}

TEST_F(VerrouReseauTest, RegleParUtilisateurRefuseeRepliSansSecours) {
    sim->modifier([](ModeleMac& m) { m.pf.accepteReglesUtilisateur = false; });
    VerrouReseau v;
    EXPECT_EQ(v.appliquerPareFeu(), (std::vector<std::string>{"pf:regles", "pf:active"}));
    EXPECT_EQ(plateforme::lireFichier(fichierRegles()), VerrouReseau::reglesPareFeu(false));
    auto lignes = journal();
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].rfind("pf : chargement refusé (avec secours) : ", 0), 0u) << lignes[0];
    EXPECT_EQ(commandes(PF).size(), 6u);  // anchors, listing, two loads, info, enable
    // The fallback-less anchor is current: the next pass leaves it alone.
    EXPECT_TRUE(v.appliquerPareFeu().empty());
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(VerrouReseauTest, PfctlImpossibleALancerToutEstRetenteAChaquePasse) {
    sim->echecLancement(PF);
    VerrouReseau v;
    for (int passe = 0; passe < 2; ++passe) {
        EXPECT_EQ(v.appliquerPareFeu(), (std::vector<std::string>{"pf:jeu_apple", "pf:regles", "pf:active"}));
    }
    auto lignes = journal();
    ASSERT_EQ(lignes.size(), 4u);
    EXPECT_EQ(lignes[0].rfind("pf : chargement refusé (avec secours) : ", 0), 0u);
    EXPECT_EQ(lignes[1].rfind("pf : chargement refusé : ", 0), 0u);
    EXPECT_EQ(plateforme::lireFichier(fichierRegles()), VerrouReseau::reglesPareFeu(false));
}

TEST_F(VerrouReseauTest, OutilsBloquesNArretentPasLeVerrou) {
    // The runner gives up on a hung tool: the pass ends, reports failing closed, and the next one
    // works once the tool answers again.
    sim->definirDelaiBlocage(0.02);
    sim->bloquer(PF);
    sim->bloquer(NS);
    VerrouReseau v;
    EXPECT_TRUE(v.forcer().empty());
    EXPECT_EQ(v.appliquerPareFeu(), (std::vector<std::string>{"pf:jeu_apple", "pf:regles", "pf:active"}));
    sim->liberer(PF);
    sim->liberer(NS);
    EXPECT_EQ(v.forcer(), (std::vector<std::string>{"dns:Wi-Fi", "dns:" + USB}));
    EXPECT_EQ(v.appliquerPareFeu(), (std::vector<std::string>{"pf:regles", "pf:active"}));
    EXPECT_TRUE(v.conforme());
}

TEST_F(VerrouReseauTest, SuppressionDuPareFeu) {
    verrouiller();
    VerrouReseau().supprimerPareFeu();
    auto m = sim->modele();
    EXPECT_FALSE(m.pf.ancres.count("com.apple/250.Sentrelle"));
    EXPECT_FALSE(m.pf.tables.count("com.apple/250.Sentrelle"));
    EXPECT_FALSE(plateforme::existe(fichierRegles()));
    EXPECT_TRUE(m.pf.active);
    EXPECT_TRUE(m.pf.jeuPrincipalCharge);
    // Again, with nothing left to remove: no error.
    VerrouReseau().supprimerPareFeu();
    EXPECT_EQ(commandes(PF).back(), (std::vector<std::string>{"-a", "com.apple/250.Sentrelle", "-F", "all"}));
}

TEST(VerrouReseauRegles, TexteDesReglesEtSesDeuxFormes) {
    const std::string avec = VerrouReseau::reglesPareFeu(true), sans = VerrouReseau::reglesPareFeu(false);
    ASSERT_FALSE(avec.empty());
    EXPECT_EQ(avec.back(), '\n');
    EXPECT_NE(avec.find("{ 1.1.1.3, 1.0.0.3, 2606:4700:4700::1113, 2606:4700:4700::1003 } port 443 user root\n"), std::string::npos);
    EXPECT_EQ(sans.find("user root"), std::string::npos);
    EXPECT_NE(sans.find("# secours : règle par utilisateur refusée par pf\n"), std::string::npos);
    // The family fallback's IPv4 addresses are blocked for everyone but root; the table holds
    // exactly the 29 resolvers.
    size_t v4 = 0, reseaux = 0, v6 = 0;
    for (auto a : adressesResolveursPublics) {
        std::string s(a);
        if (s.find(':') != std::string::npos) ++v6;
        else if (s.find('/') != std::string::npos) ++reseaux;
        else ++v4;
    }
    EXPECT_EQ(v4, 19u);
    EXPECT_EQ(reseaux, 2u);
    EXPECT_EQ(v6, 8u);
    for (auto a : {"1.1.1.3", "1.0.0.3"})
        EXPECT_NE(std::find(adressesResolveursPublics.begin(), adressesResolveursPublics.end(), a), adressesResolveursPublics.end());
    EXPECT_TRUE(VerrouReseau::reglesAJour(sans, {avec, sans}));
    EXPECT_FALSE(VerrouReseau::reglesAJour(sans + " ", {avec, sans}));
    EXPECT_FALSE(VerrouReseau::reglesAJour("", {avec, sans}));
}

// ------------------------------------------------------------------------------------------------
// Saving and restoring DNS

TEST_F(VerrouReseauTest, SauvegardeDesServeursDesServicesActifs) {
    auto s = VerrouReseau().sauvegarderDNS();
    EXPECT_EQ(s, (std::map<std::string, std::vector<std::string>>{{"Wi-Fi", {"192.168.1.1"}}, {USB, {}}}));
}

TEST_F(VerrouReseauTest, RestaurationDesServeursSauvegardes) {
    struct Cas {
        const char* nom;
        std::map<std::string, std::vector<std::string>> sauvegarde;
        std::vector<std::string> wifi, usb;
    };
    const Cas cas[] = {
        {"sauvegarde de l'enrôlement", {{"Wi-Fi", {"192.168.1.1", "fd00::1"}}, {USB, {}}}, {"192.168.1.1", "fd00::1"}, {}},
        {"sauvegarde vide : tout en automatique", {}, {}, {}},
        {"service disparu ignoré, service nouveau en automatique",
         {{"Ethernet", {"10.0.0.1"}}, {USB, {"9.9.9.9"}}},
         {},
         {"9.9.9.9"}},
    };
    for (const auto& c : cas) {
        sim->definirModele(ModeleMac::parDefaut());
        verrouiller();
        VerrouReseau().restaurerDNS(c.sauvegarde);
        auto m = sim->modele();
        EXPECT_EQ(m.service("Wi-Fi")->dns, c.wifi) << c.nom;
        EXPECT_EQ(m.service(USB)->dns, c.usb) << c.nom;
        EXPECT_EQ(m.signauxMDNSResponder, 1u) << c.nom;
        EXPECT_FALSE(m.service("Ethernet")) << c.nom;
        for (const auto& a : commandes(NS)) EXPECT_NE(a.size() > 1 ? a[1] : "", "Thunderbolt Bridge") << c.nom;
    }
    sim->viderJournal();
    VerrouReseau().restaurerDNS({});
    EXPECT_EQ(commandes(NS)[1], (std::vector<std::string>{"-setdnsservers", "Wi-Fi", "Empty"}));
}

}  // namespace
}  // namespace sentrelle
