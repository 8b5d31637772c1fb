// The simulated macOS: the tools' answers and their shapes, the derived system state, failure
// injection, launchd, and the state shared between processes.
#include "plateforme/systeme/SimulationMac.hpp"

#include <gtest/gtest.h>

#include "support/Temps.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/ListePropriete.hpp"
#include "support/Racine.hpp"

namespace sentrelle::plateforme {
namespace {

const std::string NS = "/usr/sbin/networksetup";
const std::string PF = "/sbin/pfctl";
const std::string LC = "/bin/launchctl";


void ecrire(const std::string& chemin, const std::string& texte) {
    std::filesystem::create_directories(std::filesystem::path(chemin).parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// ------------------------------------------------------------------------------------------------
// networksetup

TEST(SimulationMacNetworksetup, ListeLesServicesAvecEnTeteEtDesactivesMarques) {
    SimulationMac sim;
    auto r = sim.executer(NS, {"-listallnetworkservices"});
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie,
              "An asterisk (*) denotes that a network service is disabled.\n"
              "Wi-Fi\nUSB 10/100/1000 LAN\n*Thunderbolt Bridge\n");
}

TEST(SimulationMacNetworksetup, LecturesOntLaFormeDesVraisOutils) {
    SimulationMac sim;
    sim.modifier([](ModeleMac& m) {
        auto* usb = m.service("USB 10/100/1000 LAN");
        usb->socks = ProxyMac{true, "10.0.0.9", 1080, true};
        usb->proxyAutoActif = true;
        usb->proxyAutoURL = "http://wpad/proxy.pac";
        usb->decouverteProxy = true;
    });
    struct Cas {
        std::vector<std::string> args;
        std::string sortie;
    };
    const Cas cas[] = {
        {{"-getdnsservers", "Wi-Fi"}, "192.168.1.1\n"},
        {{"-getdnsservers", "USB 10/100/1000 LAN"}, "There aren't any DNS Servers set on USB 10/100/1000 LAN.\n"},
        {{"-getwebproxy", "Wi-Fi"}, "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
        {{"-getsecurewebproxy", "Wi-Fi"}, "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
        {{"-getsocksfirewallproxy", "USB 10/100/1000 LAN"},
         "Enabled: Yes\nServer: 10.0.0.9\nPort: 1080\nAuthenticated Proxy Enabled: 1\n"},
        {{"-getautoproxyurl", "Wi-Fi"}, "URL: (null)\nEnabled: No\n"},
        {{"-getautoproxyurl", "USB 10/100/1000 LAN"}, "URL: http://wpad/proxy.pac\nEnabled: Yes\n"},
        {{"-getproxyautodiscovery", "Wi-Fi"}, "Auto Proxy Discovery: Off\n"},
        {{"-getproxyautodiscovery", "USB 10/100/1000 LAN"}, "Auto Proxy Discovery: On\n"},
    };
    for (const auto& c : cas) {
        auto r = sim.executer(NS, c.args);
        EXPECT_EQ(r.statut, 0) << c.args[0];
        EXPECT_EQ(r.sortie, c.sortie) << c.args[0] << " " << c.args[1];
    }
}

TEST(SimulationMacNetworksetup, ReglagesModifientLeModele) {
    SimulationMac sim;
    ASSERT_EQ(sim.executer(NS, {"-setdnsservers", "USB 10/100/1000 LAN", "127.0.0.1", "::1"}).statut, 0);
    ASSERT_EQ(sim.executer(NS, {"-setdnsservers", "Wi-Fi", "Empty"}).statut, 0);
    ASSERT_EQ(sim.executer(NS, {"-setwebproxy", "Wi-Fi", "proxy.example", "3128"}).statut, 0);
    ASSERT_EQ(sim.executer(NS, {"-setproxyautodiscovery", "Wi-Fi", "on"}).statut, 0);
    auto m = sim.modele();
    EXPECT_EQ(m.service("USB 10/100/1000 LAN")->dns, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_TRUE(m.service("Wi-Fi")->dns.empty());
    EXPECT_TRUE(m.service("Wi-Fi")->web.actif);
    EXPECT_EQ(m.service("Wi-Fi")->web.port, 3128);
    EXPECT_TRUE(m.service("Wi-Fi")->decouverteProxy);

    ASSERT_EQ(sim.executer(NS, {"-setwebproxystate", "Wi-Fi", "off"}).statut, 0);
    ASSERT_EQ(sim.executer(NS, {"-setproxyautodiscovery", "Wi-Fi", "off"}).statut, 0);
    m = sim.modele();
    EXPECT_FALSE(m.service("Wi-Fi")->web.actif);
    EXPECT_FALSE(m.service("Wi-Fi")->decouverteProxy);
}

TEST(SimulationMacNetworksetup, ArgumentsInvalidesRefusesSansRienChanger) {
    SimulationMac sim;
    const std::vector<std::vector<std::string>> cas = {
        {"-getdnsservers", "Wi-Fx"},
        {"-setdnsservers", "Wi-Fi", "8.8.8.8; rm -rf /"},
        {"-setdnsservers", "Wi-Fi", "dns.example"},
        {"-setdnsservers", "Wi-Fi"},
        {"-setwebproxystate", "Wi-Fi", "peut-etre"},
        {"-getwebproxy"},
        {"-listallnetworkservices", "en trop"},
        {"-inventee", "Wi-Fi"},
        {},
    };
    for (const auto& args : cas) {
        auto r = sim.executer(NS, args);
        EXPECT_NE(r.statut, 0) << (args.empty() ? "(rien)" : args[0]);
        EXPECT_FALSE(r.sortie.empty());
    }
    EXPECT_EQ(sim.modele().service("Wi-Fi")->dns, (std::vector<std::string>{"192.168.1.1"}));
}

// ------------------------------------------------------------------------------------------------
// Global state derived from the services

TEST(SimulationMacEtatGlobal, DNSDuPremierServiceActifQuiEnA) {
    struct Cas {
        const char* nom;
        std::function<void(ModeleMac&)> regler;
        std::optional<std::vector<std::string>> attendu;
    };
    const Cas cas[] = {
        {"réglage manuel du premier service", [](ModeleMac&) {}, std::vector<std::string>{"192.168.1.1"}},
        {"tout en automatique sans bail", [](ModeleMac& m) { m.service("Wi-Fi")->dns.clear(); }, std::nullopt},
        {"bail DHCP du premier service",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->dns.clear();
             m.service("Wi-Fi")->dnsDHCP = {"10.0.0.1"};
         },
         std::vector<std::string>{"10.0.0.1"}},
        {"service désactivé ignoré",
         [](ModeleMac& m) {
             m.service("Wi-Fi")->actif = false;
             m.service("Thunderbolt Bridge")->dns = {"9.9.9.9"};
             m.service("USB 10/100/1000 LAN")->dns = {"1.1.1.1"};
         },
         std::vector<std::string>{"1.1.1.1"}},
    };
    for (const auto& c : cas) {
        ModeleMac m = ModeleMac::parDefaut();
        c.regler(m);
        auto dns = m.dnsGlobal();
        if (!c.attendu) {
            EXPECT_FALSE(dns.has_value()) << c.nom;
            continue;
        }
        ASSERT_TRUE(dns.has_value()) << c.nom;
        EXPECT_EQ((*dns)["ServerAddresses"].get<std::vector<std::string>>(), *c.attendu) << c.nom;
    }
}

TEST(SimulationMacEtatGlobal, ProxysDuServicePrincipalSeulement) {
    ModeleMac m = ModeleMac::parDefaut();
    m.service("USB 10/100/1000 LAN")->web.actif = true;
    EXPECT_EQ(m.proxyGlobal()["HTTPEnable"], 0);
    m.service("Wi-Fi")->webSecurise = ProxyMac{true, "p", 8080, false};
    m.service("Wi-Fi")->decouverteProxy = true;
    auto p = m.proxyGlobal();
    EXPECT_EQ(p["HTTPSEnable"], 1);
    EXPECT_EQ(p["HTTPSProxy"], "p");
    EXPECT_EQ(p["ProxyAutoDiscoveryEnable"], 1);
    EXPECT_EQ(p["SOCKSEnable"], 0);
}

// ------------------------------------------------------------------------------------------------
// pfctl

class SimulationMacPf : public ::testing::Test {
protected:
    tests::RacineTemporaire racine;
    SimulationMac sim;
    std::string fichier = racine.sous("/pf.rules");

    ResultatCommande charger(const std::string& texte, const std::string& ancre = "com.apple/250.Test") {
        ecrire(fichier, texte);
        return sim.executer(PF, {"-a", ancre, "-f", fichier});
    }
    std::string regles(const std::string& ancre = "com.apple/250.Test") {
        return sim.executer(PF, {"-a", ancre, "-s", "rules"}).sortie;
    }
};

TEST_F(SimulationMacPf, ChargementDevelopeLesListesCommePfctl) {
    auto r = charger(
        "# commentaire\n"
        "table <sntr_doh> const { 1.1.1.1, 45.90.28.0/24, 2606:4700:4700::1111 }\n"
        "pass out quick proto tcp from any to { 1.1.1.3, 2606:4700:4700::1113 } port 443 user root\n"
        "pass out quick proto { tcp, udp } from any to { 127.0.0.1, ::1 } port 53\n"
        "block return out quick proto { tcp, udp } from any to any port { 53, 853 }\n"
        "block return out quick proto tcp from any to <sntr_doh> port 443\n");
    ASSERT_EQ(r.statut, 0) << r.sortie;
    EXPECT_EQ(sentrelle::tests::decouperLignes(regles()),
              (std::vector<std::string>{
                  "pass out quick inet proto tcp from any to 1.1.1.3 port = 443 user = 0 flags S/SA keep state",
                  "pass out quick inet6 proto tcp from any to 2606:4700:4700::1113 port = 443 user = 0 flags S/SA keep state",
                  "pass out quick inet proto tcp from any to 127.0.0.1 port = 53 flags S/SA keep state",
                  "pass out quick inet6 proto tcp from any to ::1 port = 53 flags S/SA keep state",
                  "pass out quick inet proto udp from any to 127.0.0.1 port = 53 keep state",
                  "pass out quick inet6 proto udp from any to ::1 port = 53 keep state",
                  "block return out quick proto tcp from any to any port = 53",
                  "block return out quick proto tcp from any to any port = 853",
                  "block return out quick proto udp from any to any port = 53",
                  "block return out quick proto udp from any to any port = 853",
                  "block return out quick proto tcp from any to <sntr_doh> port = 443",
              }));
    auto tables = sim.modele().pf.tables.at("com.apple/250.Test");
    EXPECT_EQ(tables.at("sntr_doh"), (std::vector<std::string>{"1.1.1.1", "45.90.28.0/24", "2606:4700:4700::1111"}));
    EXPECT_EQ(regles("com.apple/250.Autre"), "");
}

TEST_F(SimulationMacPf, ChargementRefuseLaisseLAncreCommeElleEtait) {
    ASSERT_EQ(charger("block return out quick proto udp from any to any port 53\n").statut, 0);
    const std::string avant = regles();
    struct Cas {
        const char* nom;
        std::string texte;
        bool accepteUtilisateur;
    };
    const Cas cas[] = {
        {"règle par utilisateur refusée", "pass out quick proto tcp from any to 1.1.1.3 port 443 user root\n", false},
        {"mot inconnu", "laisser passer tout\n", true},
        {"adresse invalide", "block return out quick proto tcp from any to 999.1.1.1 port 443\n", true},
        {"port invalide", "block return out quick proto tcp from any to any port 70000\n", true},
        {"accolade non fermée", "block return out quick proto { tcp, udp from any to any port 53\n", true},
        {"table mal formée", "table sntr_doh { 1.1.1.1 }\n", true},
    };
    for (const auto& c : cas) {
        sim.modifier([&](ModeleMac& m) { m.pf.accepteReglesUtilisateur = c.accepteUtilisateur; });
        auto r = charger(c.texte);
        EXPECT_NE(r.statut, 0) << c.nom;
        EXPECT_NE(r.sortie.find("pf rules not loaded"), std::string::npos) << c.nom << ": " << r.sortie;
        EXPECT_EQ(regles(), avant) << c.nom;
    }
    EXPECT_NE(sim.executer(PF, {"-a", "com.apple/250.Test", "-f", racine.sous("/absent.rules")}).statut, 0);
    EXPECT_EQ(regles(), avant);
}

TEST_F(SimulationMacPf, EtatInfoActivationEtJeuPrincipal) {
    EXPECT_NE(sim.executer(PF, {"-s", "info"}).sortie.find("Status: Disabled"), std::string::npos);
    auto e = sim.executer(PF, {"-E"});
    EXPECT_EQ(e.statut, 0);
    EXPECT_NE(e.sortie.find("Token : "), std::string::npos);
    EXPECT_NE(sim.executer(PF, {"-s", "info"}).sortie.find("Status: Enabled"), std::string::npos);
    EXPECT_NE(sim.executer(PF, {"-E"}).sortie.find("already enabled"), std::string::npos);

    EXPECT_EQ(sim.executer(PF, {"-s", "Anchors"}).sortie, "  com.apple\n");
    sim.modifier([](ModeleMac& m) { m.pf.jeuPrincipalCharge = false; });
    EXPECT_EQ(sim.executer(PF, {"-s", "Anchors"}).sortie.find("com.apple"), std::string::npos);
    EXPECT_EQ(sim.executer(PF, {"-f", "/etc/pf.conf"}).statut, 0);
    EXPECT_EQ(sim.executer(PF, {"-s", "Anchors"}).sortie, "  com.apple\n");
}

TEST_F(SimulationMacPf, ViderLAncreEffaceReglesEtTablesSeulement) {
    ASSERT_EQ(charger("table <t> { 1.1.1.1 }\nblock return out quick proto tcp from any to <t> port 443\n").statut, 0);
    ASSERT_EQ(charger("block return out quick proto udp from any to any port 1194\n", "com.apple/200.Voisin").statut, 0);
    sim.executer(PF, {"-E"});
    auto r = sim.executer(PF, {"-a", "com.apple/250.Test", "-F", "all"});
    EXPECT_EQ(r.statut, 0);
    EXPECT_NE(r.sortie.find("rules cleared"), std::string::npos);
    EXPECT_NE(r.sortie.find("1 tables deleted."), std::string::npos);
    auto m = sim.modele();
    EXPECT_EQ(regles(), "");
    EXPECT_FALSE(m.pf.tables.count("com.apple/250.Test"));
    EXPECT_FALSE(regles("com.apple/200.Voisin").empty());
    EXPECT_TRUE(m.pf.active);
    EXPECT_TRUE(m.pf.jeuPrincipalCharge);
}

TEST_F(SimulationMacPf, OptionsInconnuesRefusees) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-z"}, {"-s"}, {"-s", "bidule"}, {"-E", "-d"}, {}}) {
        EXPECT_NE(sim.executer(PF, args).statut, 0);
    }
}

// ------------------------------------------------------------------------------------------------
// launchctl, dscacheutil, killall

TEST(SimulationMacLaunchd, AgentDeLUtilisateurConsole) {
    SimulationMac sim;
    const std::string plist = "/Library/LaunchAgents/com.sentrelle.agent.plist";
    EXPECT_EQ(sim.executer(LC, {"kickstart", "gui/501/com.sentrelle.agent"}).statut, 113);
    EXPECT_EQ(sim.executer(LC, {"bootstrap", "gui/501", plist}).statut, 0);
    auto deuxieme = sim.executer(LC, {"bootstrap", "gui/501", plist});
    EXPECT_NE(deuxieme.statut, 0);  // already loaded, as launchctl refuses it
    EXPECT_NE(deuxieme.sortie.find("Bootstrap failed"), std::string::npos);
    EXPECT_EQ(sim.executer(LC, {"kickstart", "gui/501/com.sentrelle.agent"}).statut, 0);
    auto p = sim.executer(LC, {"print", "gui/501/com.sentrelle.agent"});
    EXPECT_EQ(p.statut, 0);
    EXPECT_NE(p.sortie.find("path = " + plist), std::string::npos);
    EXPECT_EQ(sim.modele().launchd.at("gui/501").at("com.sentrelle.agent").lancements, 2);

    // Another user's GUI domain does not exist while they are not logged in.
    EXPECT_NE(sim.executer(LC, {"bootstrap", "gui/502", plist}).statut, 0);

    // Booting out the GUI domain ends the session.
    EXPECT_EQ(sim.executer(LC, {"bootout", "gui/501"}).statut, 0);
    auto m = sim.modele();
    EXPECT_FALSE(m.launchd.count("gui/501"));
    ASSERT_TRUE(m.console.has_value());
    EXPECT_EQ(m.console->nom, "loginwindow");
    EXPECT_EQ(m.console->uid, 0u);
}

TEST(SimulationMacLaunchd, TacheSystemeLueDansSonPlistEtSignalee) {
    tests::RacineTemporaire racine;
    const std::string plist = racine.sous("/Library/LaunchDaemons/maj.plist");
    auto octets = listeProprieteXML(nlohmann::ordered_json{{"Label", "com.sentrelle.maj"}, {"RunAtLoad", true}});
    ASSERT_TRUE(octets);
    ecrire(plist, *octets);

    SimulationMac sim;
    std::vector<std::string> vu;
    sim.surBootstrap([&](const std::string& d, const std::string& l, const std::string& c) {
        // Called without the simulation's lock: it may look at the state.
        EXPECT_TRUE(sim.modele().launchd.at(d).count(l));
        vu = {d, l, c};
    });
    EXPECT_EQ(sim.executer(LC, {"bootstrap", "system", plist}).statut, 0);
    EXPECT_EQ(vu, (std::vector<std::string>{"system", "com.sentrelle.maj", plist}));
    EXPECT_EQ(sim.executer(LC, {"bootout", "system/com.sentrelle.maj"}).statut, 0);
    EXPECT_NE(sim.executer(LC, {"bootout", "system/com.sentrelle.maj"}).statut, 0);
    EXPECT_NE(sim.executer(LC, {"print", "system/com.sentrelle.maj"}).statut, 0);
    EXPECT_NE(sim.executer(LC, {"load", plist}).statut, 0);
}

TEST(SimulationMacCaches, VidageDesCachesCompte) {
    SimulationMac sim;
    EXPECT_EQ(sim.executer("/usr/bin/dscacheutil", {"-flushcache"}).statut, 0);
    EXPECT_EQ(sim.executer("/usr/bin/killall", {"-HUP", "mDNSResponder"}).statut, 0);
    EXPECT_NE(sim.executer("/usr/bin/killall", {"-HUP", "Safari"}).statut, 0);
    EXPECT_NE(sim.executer("/usr/bin/dscacheutil", {"-q", "host"}).statut, 0);
    auto m = sim.modele();
    EXPECT_EQ(m.cachesVides, 1u);
    EXPECT_EQ(m.signauxMDNSResponder, 1u);
}

// ------------------------------------------------------------------------------------------------
// Injection, extra tools, journal

TEST(SimulationMacInjection, ProgrammeInconnuOuImpossibleALancer) {
    SimulationMac sim;
    auto inconnu = sim.executer("/bin/sh", {"-c", "true"});
    EXPECT_EQ(inconnu.statut, -1);
    EXPECT_FALSE(inconnu.sortie.empty());

    sim.echecLancement(PF);
    auto r = sim.executer(PF, {"-E"});
    EXPECT_EQ(r.statut, -1);
    EXPECT_FALSE(r.sortie.empty());
    EXPECT_FALSE(sim.modele().pf.active);
    sim.echecLancement(PF, false);
    EXPECT_EQ(sim.executer(PF, {"-E"}).statut, 0);
    EXPECT_EQ(sim.journal(), (std::vector<CommandeSimulee>{{"/bin/sh", {"-c", "true"}}, {PF, {"-E"}}, {PF, {"-E"}}}));
}

TEST(SimulationMacInjection, OutilBloqueRelacheOuAbandonne) {
    SimulationMac sim;
    sim.bloquer(NS);
    sim.definirDelaiBlocage(60);
    auto appel = std::async(std::launch::async, [&] { return sim.executer(NS, {"-getdnsservers", "Wi-Fi"}); });
    while (sim.appelsBloques() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The other tools keep answering meanwhile.
    EXPECT_EQ(sim.executer(PF, {"-s", "info"}).statut, 0);
    sim.liberer(NS);
    auto r = appel.get();
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "192.168.1.1\n");

    sim.bloquer(NS);
    sim.definirDelaiBlocage(0.05);
    auto abandonne = sim.executer(NS, {"-setdnsservers", "Wi-Fi", "Empty"});
    EXPECT_EQ(abandonne.statut, -1);
    EXPECT_EQ(sim.modele().service("Wi-Fi")->dns, (std::vector<std::string>{"192.168.1.1"}));
    EXPECT_EQ(sim.appelsBloques(), 0);
}

TEST(SimulationMacInjection, OutilAjouteAppeleSansVerrou) {
    SimulationMac sim;
    std::vector<std::string> recus;
    sim.ajouterOutil("/usr/sbin/spctl", [&](const std::vector<std::string>& a) {
        recus = a;
        // A tool may look at the simulation's state: no deadlock.
        return ResultatCommande{0, sim.modele().nomOrdinateur.value_or("?")};
    });
    auto r = sim.executer("/usr/sbin/spctl", {"-a", "-vv"});
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "Mac de la famille");
    EXPECT_EQ(recus, (std::vector<std::string>{"-a", "-vv"}));
    sim.echecLancement("/usr/sbin/spctl");
    EXPECT_EQ(sim.executer("/usr/sbin/spctl", {}).statut, -1);
}

TEST(SimulationMacInjection, AppelsConcurrentsSansPerte) {
    SimulationMac sim;
    std::vector<std::thread> fils;
    for (int i = 0; i < 8; ++i)
        fils.emplace_back([&] {
            for (int j = 0; j < 50; ++j) sim.executer("/usr/bin/dscacheutil", {"-flushcache"});
        });
    for (auto& f : fils) f.join();
    EXPECT_EQ(sim.modele().cachesVides, 400u);
    EXPECT_EQ(sim.journal().size(), 400u);
}

// ------------------------------------------------------------------------------------------------
// Persistence and the system view

TEST(SimulationMacPersistance, DeuxInstancesPartagentLEtat) {
    tests::RacineTemporaire racine;
    const std::string dossier = racine.sous("/sim");
    auto a = SimulationMac::persistante(dossier);
    auto b = SimulationMac::persistante(dossier);
    // Reading leaves no trace on the machine.
    EXPECT_EQ(b->executer(NS, {"-getdnsservers", "Wi-Fi"}).sortie, "192.168.1.1\n");
    EXPECT_FALSE(existe(dossier));
    ASSERT_EQ(a->executer(NS, {"-setdnsservers", "Wi-Fi", "127.0.0.1", "::1"}).statut, 0);
    EXPECT_EQ(b->executer(NS, {"-getdnsservers", "Wi-Fi"}).sortie, "127.0.0.1\n::1\n");
    b->modifier([](ModeleMac& m) { m.pf.active = true; });
    EXPECT_NE(a->executer(PF, {"-s", "info"}).sortie.find("Status: Enabled"), std::string::npos);

    // A damaged file leaves each process with the state it last knew.
    ecrire(dossier + "/macos.json", "{pas du json");
    EXPECT_EQ(a->executer(NS, {"-getdnsservers", "Wi-Fi"}).sortie, "127.0.0.1\n::1\n");
}

TEST(SimulationMacPersistance, LeModeleSurvitASaFormeJSON) {
    ModeleMac m = ModeleMac::parDefaut();
    m.service("Wi-Fi")->web = ProxyMac{true, "p", 8080, true};
    m.service("USB 10/100/1000 LAN")->dnsDHCP = {"10.0.0.1"};
    m.pf.ancres["a"] = {"block return out quick proto tcp from any to any port = 53"};
    m.pf.tables["a"]["t"] = {"1.1.1.1"};
    m.launchd["gui/501"]["x"] = JobLaunchd{"/x.plist", false, 3};
    m.console.reset();
    m.inactiviteSecondes.reset();
    m.volume = CapaciteVolume{500, 100};
    m.memoire = StatistiquesMemoire{1, 2, 3, 16384};
    auto relu = ModeleMac::depuisJson(m.versJson());
    ASSERT_TRUE(relu.has_value());
    EXPECT_EQ(relu->versJson(), m.versJson());
    EXPECT_FALSE(ModeleMac::depuisJson(nlohmann::ordered_json{{"services", "pas une liste"}}).has_value());
}

TEST(SimulationMacSysteme, StoreEtFaitsDuModele) {
    auto sim = std::make_shared<SimulationMac>();
    sim->modifier([](ModeleMac& m) {
        m.inactiviteSecondes = 2.5;
        m.assertionsAffichage = 3;
    });
    auto s = sim->systeme();
    auto store = s->ouvrirStore("com.sentrelle.daemon");
    ASSERT_TRUE(store);
    EXPECT_EQ((*store->valeur("State:/Network/Global/DNS"))["ServerAddresses"][0], "192.168.1.1");
    // The store follows the model's later changes.
    sim->executer(NS, {"-setdnsservers", "Wi-Fi", "127.0.0.1", "::1"});
    EXPECT_EQ((*store->valeur("State:/Network/Global/DNS"))["ServerAddresses"][1], "::1");
    EXPECT_EQ((*s->proprieteHID("HIDIdleTime")).get<uint64_t>(), 2'500'000'000u);
    EXPECT_EQ((*s->etatAssertions())["PreventUserIdleDisplaySleep"], 3);
    EXPECT_EQ(*s->sysctl("hw.model"), std::string("Mac14,2") + '\0');
    EXPECT_FALSE(s->sysctl("kern.inconnu").has_value());

    sim->modifier([](ModeleMac& m) { m.storeIndisponible = true; });
    EXPECT_EQ(s->ouvrirStore("com.sentrelle.daemon"), nullptr);
}

TEST(SimulationMacSysteme, LeSystemeDuProcessusSuitLExecuteurInstalle) {
    auto sim = std::make_shared<SimulationMac>();
    sim->modifier([](ModeleMac& m) { m.nomOrdinateur = "Mac installé"; });
    definirExecuteur(sim);
    EXPECT_EQ(systemeMac()->nomOrdinateur(), "Mac installé");
    definirExecuteur(nullptr);
}

}  // namespace
}  // namespace sentrelle::plateforme
