// The proxy's logic with a scripted DoH transport: local answers, forwarding, the failure accounting on a
// manual clock, the fallback and its probe, the bootstrap table. No socket and no network here.
#include "protection/ProxyDNS.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"

using namespace sentrelle;
using plateforme::RequeteDoH;
using plateforme::ResultatDoH;

namespace {

// Keeps every request; the test answers them, in any order, from any thread.
class TransportScripte : public plateforme::TransportDoH {
public:
    struct Envoi {
        RequeteDoH requete;
        std::function<void(ResultatDoH)> fin;
    };
    void envoyer(RequeteDoH r, std::function<void(ResultatDoH)> fin) override {
        std::lock_guard<std::mutex> l(m_);
        envois_.push_back({std::move(r), std::move(fin)});
    }
    void arreter() override {
        std::lock_guard<std::mutex> l(m_);
        envois_.clear();
    }
    size_t nombre() {
        std::lock_guard<std::mutex> l(m_);
        return envois_.size();
    }
    RequeteDoH requete(size_t i) {
        std::lock_guard<std::mutex> l(m_);
        return envois_.at(i).requete;
    }
    void repondre(size_t i, ResultatDoH r) {
        std::function<void(ResultatDoH)> fin;
        {
            std::lock_guard<std::mutex> l(m_);
            fin = std::move(envois_.at(i).fin);
        }
        ASSERT_TRUE(fin) << "requête " << i << " déjà terminée";
        fin(std::move(r));
    }
    void reussir(size_t i, std::string corps) { repondre(i, {true, 200, std::move(corps), {}}); }
    void echouer(size_t i) { repondre(i, {false, 0, {}, "connexion refusée"}); }
    // An answer built from the request itself, with these records.
    void repondreAvec(size_t i, const std::vector<std::pair<uint16_t, std::string>>& enregistrements) {
        const std::string corps = requete(i).corps;
        reussir(i, construireReponseDNS(corps, lireQuestionDNS(corps), dns::noError, enregistrements));
    }
    size_t dernier() { return nombre() - 1; }

private:
    std::mutex m_;
    std::vector<Envoi> envois_;
};

std::string ip(const char* texte) { return *plateforme::analyserAdresseIP(texte); }

std::string requete(const std::string& nom, uint16_t type, uint16_t id = 0x4242) {
    return *construireRequeteDNS(id, nom, type);
}

class ProxyDNSLogique : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        bascules.clear();
        horloge = std::make_shared<plateforme::HorlogeManuelle>(1'700'000'000.0);
        plateforme::definirHorloge(horloge);
        plateforme::definirCaptureJournal([this](const std::string& ligne) {
            std::lock_guard<std::mutex> l(mJournal);
            journal.push_back(ligne);
        });
        transport = std::make_shared<TransportScripte>();
        ProxyDNS::Options o;
        o.port = 0;
        o.urlSecours = "https://Secours.Test/dns-query";
        o.amorceSecoursV4 = {"192.0.2.53", "192.0.2.54"};
        o.amorceSecoursV6 = {"2001:db8::53"};
        o.transport = transport;
        proxy = std::make_unique<ProxyDNS>("https://DNS.Filtre.test/client42", std::vector<std::string>{"198.51.100.1", "198.51.100.2"},
                                           std::vector<std::string>{"2001:db8::1"}, o);
        proxy->definirSurSecours([this](bool etat) {
            // Called outside the lock: reading the proxy's state here must not deadlock.
            (void)proxy->enSecours();
            (void)proxy->derniereReussite();
            std::lock_guard<std::mutex> l(mJournal);
            bascules.push_back(etat);
        });
    }
    void TearDown() override {
        proxy.reset();
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirHorloge(nullptr);
    }

    // Resolves and returns the answer given at once (local answers), or nothing when it was forwarded.
    std::optional<std::string> resoudreSync(const std::string& q) {
        std::optional<std::string> r;
        proxy->resoudre(q, [&](std::string a) { r = std::move(a); });
        return r;
    }
    // One forwarded query; the test then answers transport request `dernier()`. The answer lands in *sortie.
    void transmettre(const std::string& q, std::optional<std::string>* sortie) {
        const size_t avant = transport->nombre();
        proxy->resoudre(q, [sortie](std::string a) {
            if (sortie) *sortie = std::move(a);
        });
        ASSERT_EQ(transport->nombre(), avant + 1) << "la requête n'a pas été transmise";
    }
    void echecPrimaire() {
        transmettre(requete("site.test", 1), nullptr);
        transport->echouer(transport->dernier());
    }
    void reussitePrimaire() {
        transmettre(requete("site.test", 1), nullptr);
        transport->repondreAvec(transport->dernier(), {});
    }
    size_t lignesContenant(const std::string& texte) {
        std::lock_guard<std::mutex> l(mJournal);
        return static_cast<size_t>(std::count_if(journal.begin(), journal.end(),
                                                 [&](const std::string& j) { return j.find(texte) != std::string::npos; }));
    }
    std::vector<bool> basculesVues() {
        std::lock_guard<std::mutex> l(mJournal);
        return bascules;
    }
    void entrerEnSecours() {
        echecPrimaire();
        horloge->avancer(181);
        for (int i = 0; i < 9; ++i) echecPrimaire();
        ASSERT_TRUE(proxy->enSecours());
    }

    std::shared_ptr<plateforme::HorlogeManuelle> horloge;
    std::shared_ptr<TransportScripte> transport;
    std::unique_ptr<ProxyDNS> proxy;
    std::mutex mJournal;
    std::vector<std::string> journal;
    std::vector<bool> bascules;
};

uint8_t rcode(const std::string& r) { return static_cast<uint8_t>(r[3]) & 0x0F; }
uint16_t ancount(const std::string& r) {
    return static_cast<uint16_t>((static_cast<uint8_t>(r[6]) << 8) | static_cast<uint8_t>(r[7]));
}

}  // namespace

TEST_F(ProxyDNSLogique, NomsConstruits) {
    EXPECT_EQ(proxy->hotePrimaire(), "dns.filtre.test");
    EXPECT_EQ(proxy->hoteFamille(), "secours.test");
    EXPECT_EQ(proxy->resolveur(), "https://DNS.Filtre.test/client42");
}

TEST_F(ProxyDNSLogique, ReponsesLocales) {
    struct Cas {
        std::string nom;
        uint16_t type;
        uint8_t code;
        std::vector<std::string> donnees;
    };
    const std::vector<Cas> cas = {
        {"use-application-dns.net", 28, dns::nxDomain, {}},
        {"MASK.icloud.com", 1, dns::nxDomain, {}},
        {"mask-h2.icloud.com", 65, dns::nxDomain, {}},
        {"dns.filtre.test", 1, dns::noError, {ip("198.51.100.1"), ip("198.51.100.2")}},
        {"DNS.Filtre.TEST", 28, dns::noError, {ip("2001:db8::1")}},
        {"dns.filtre.test", 65, dns::noError, {}},
        {"secours.test", 1, dns::noError, {ip("192.0.2.53"), ip("192.0.2.54")}},
        {"secours.test", 28, dns::noError, {ip("2001:db8::53")}},
        {"secours.test", 16, dns::noError, {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom + " type " + std::to_string(c.type));
        const std::string q = requete(c.nom, c.type, 0x7777);
        auto r = resoudreSync(q);
        ASSERT_TRUE(r) << "pas de réponse locale";
        const auto question = lireQuestionDNS(q);
        EXPECT_EQ(r->substr(0, 2), q.substr(0, 2));
        EXPECT_EQ(rcode(*r), c.code);
        EXPECT_EQ(ancount(*r), c.donnees.size());
        // The question is echoed as sent (letter case included); every record is of the query's type.
        EXPECT_EQ(r->substr(12, question->fin - 12), q.substr(12, question->fin - 12));
        EXPECT_EQ(extraireReponses(*r, question->fin, c.type), c.donnees);
        EXPECT_EQ(r->size(), question->fin + c.donnees.size() * 12 +
                                 std::accumulate(c.donnees.begin(), c.donnees.end(), size_t{0},
                                                 [](size_t s, const std::string& d) { return s + d.size(); }));
    }
    EXPECT_EQ(transport->nombre(), 0u);
    // Names below a refused name are not refused.
    std::optional<std::string> sortie;
    transmettre(requete("x.use-application-dns.net", 1), &sortie);
}

TEST_F(ProxyDNSLogique, QuestionIllisible) {
    const std::string entete12 = std::string("\xAB\xCD\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    const std::string pointeur = std::string("\xAB\xCD\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\xC0\x0C\x00\x01\x00\x01", 18);
    const std::string long64 =
        std::string("\xAB\xCD\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + '\x40' + std::string(64, 'a') + std::string("\0\0\1\0\1", 5);
    for (const auto& q : {entete12, pointeur, long64}) {
        auto r = resoudreSync(q);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, std::string("\xAB\xCD\x81\x81\0\0\0\0\0\0\0\0", 12));
    }
    EXPECT_EQ(resoudreSync("\x01\x02\x03"), "");
    EXPECT_EQ(transport->nombre(), 0u);
}

TEST_F(ProxyDNSLogique, TransmissionAuPrimaire) {
    // With an EDNS record: forwarded unchanged but for the id.
    std::string q = requete("Www.Site.test", 28, 0x9A9B);
    q[11] = 1;
    q += std::string("\0\0\x29\x04\xD0\0\0\0\0\0\0", 11);
    std::optional<std::string> sortie;
    transmettre(q, &sortie);
    const RequeteDoH envoyee = transport->requete(0);
    EXPECT_EQ(envoyee.url, "https://DNS.Filtre.test/client42");
    EXPECT_EQ(envoyee.corps, std::string("\0\0", 2) + q.substr(2));
    EXPECT_EQ(std::set<std::string>(envoyee.adresses.begin(), envoyee.adresses.end()),
              (std::set<std::string>{"198.51.100.1", "198.51.100.2", "2001:db8::1"}));
    EXPECT_FALSE(sortie);

    // The resolver's answer comes back whole, with the client's id.
    std::string reponse = construireReponseDNS(envoyee.corps, lireQuestionDNS(envoyee.corps), 0, {{28, std::string(16, '\x05')}});
    reponse += "reste du résolveur";
    transport->reussir(0, reponse);
    ASSERT_TRUE(sortie);
    EXPECT_EQ(*sortie, "\x9A\x9B" + reponse.substr(2));
    EXPECT_EQ(proxy->derniereReussite(), horloge->maintenant());
}

TEST_F(ProxyDNSLogique, EchecDuResolveurDonneSERVFAIL) {
    const std::vector<std::pair<const char*, ResultatDoH>> cas = {
        {"statut 500", {true, 500, std::string(40, 'x'), {}}},
        {"statut 204", {true, 204, std::string(40, 'x'), {}}},
        {"corps de 11 octets", {true, 200, std::string(11, 'x'), {}}},
        {"transport", {false, 0, {}, "délai"}},
        {"corps trop long pour un message", {true, 200, std::string(70000, 'x'), {}}},
    };
    for (const auto& [quoi, resultat] : cas) {
        SCOPED_TRACE(quoi);
        const std::string q = requete("Site.test", 1, 0x0102);
        std::optional<std::string> sortie;
        transmettre(q, &sortie);
        transport->repondre(transport->dernier(), resultat);
        ASSERT_TRUE(sortie);
        EXPECT_EQ(rcode(*sortie), dns::servFail);
        EXPECT_EQ(sortie->substr(0, 2), "\x01\x02");
        EXPECT_EQ(ancount(*sortie), 0);
        EXPECT_EQ(sortie->substr(12), q.substr(12));
    }
    EXPECT_FALSE(proxy->derniereReussite());
}

TEST_F(ProxyDNSLogique, DecisionDeSecours) {
    // Each step: seconds since the start, then 'E' (primary failure) or 'S' (primary success).
    struct Cas {
        const char* quoi;
        std::vector<std::pair<double, char>> etapes;
        bool secours;
    };
    auto espaces = [](int n, double debut, double pas) {
        std::vector<std::pair<double, char>> e;
        for (int i = 0; i < n; ++i) e.push_back({debut + i * pas, 'E'});
        return e;
    };
    auto plus = [](std::vector<std::pair<double, char>> a, std::vector<std::pair<double, char>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Cas> cas = {
        {"9 échecs sur dix minutes", espaces(9, 0, 75), false},
        {"le dixième, plus de 180 s après le premier", espaces(10, 0, 75), true},
        {"10 échecs en moins de 180 s", espaces(10, 0, 19), false},
        {"10 échecs, le dernier 180 s tout juste après le premier", espaces(10, 0, 20), false},
        {"le suivant après les 180 s", plus(espaces(10, 0, 20), {{180.5, 'E'}}), true},
        {"une réussite recommence le compte", plus(plus(espaces(5, 0, 50), {{260, 'S'}}), espaces(9, 270, 30)), false},
        {"puis un dixième échec de la nouvelle série", plus(plus(espaces(5, 0, 50), {{260, 'S'}}), espaces(10, 270, 30)), true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        TearDown();
        SetUp();
        const double t0 = horloge->maintenant();
        for (const auto& [t, quoi] : c.etapes) {
            horloge->fixer(t0 + t);
            if (quoi == 'E') {
                echecPrimaire();
            } else {
                reussitePrimaire();
            }
        }
        EXPECT_EQ(proxy->enSecours(), c.secours);
        EXPECT_EQ(basculesVues(), c.secours ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(lignesContenant("DNS : ControlD injoignable depuis 3 min → filtre familial de secours"), c.secours ? 1u : 0u);
    }
}

TEST_F(ProxyDNSLogique, EnSecoursPuisSondeQuiTermine) {
    entrerEnSecours();

    // Ordinary queries go to the family resolver, at its bootstrap addresses; its failures change nothing.
    std::optional<std::string> sortie;
    transmettre(requete("site.test", 1), &sortie);
    RequeteDoH envoyee = transport->requete(transport->dernier());
    EXPECT_EQ(envoyee.url, "https://Secours.Test/dns-query");
    EXPECT_EQ(std::set<std::string>(envoyee.adresses.begin(), envoyee.adresses.end()),
              (std::set<std::string>{"192.0.2.53", "192.0.2.54", "2001:db8::53"}));
    transport->echouer(transport->dernier());
    EXPECT_EQ(rcode(*sortie), dns::servFail);
    EXPECT_FALSE(proxy->derniereReussite());
    transmettre(requete("site.test", 1), &sortie);
    horloge->avancer(5);
    transport->repondreAvec(transport->dernier(), {});
    EXPECT_EQ(proxy->derniereReussite(), horloge->maintenant());

    // A failed probe and a successful bootstrap refresh leave the fallback on.
    proxy->sonder();
    envoyee = transport->requete(transport->dernier());
    EXPECT_EQ(envoyee.url, proxy->resolveur());
    EXPECT_EQ(lireQuestionDNS(envoyee.corps)->nom, ProxyDNS::nomSonde());
    transport->echouer(transport->dernier());
    proxy->rafraichirAmorce();
    transport->repondreAvec(transport->dernier(), {{1, ip("198.51.100.7")}});
    transport->repondreAvec(transport->dernier(), {});
    EXPECT_TRUE(proxy->enSecours());
    EXPECT_EQ(basculesVues(), std::vector<bool>{true});

    // A probe that gets an answer ends it, once.
    proxy->sonder();
    transport->repondreAvec(transport->dernier(), {});
    EXPECT_FALSE(proxy->enSecours());
    EXPECT_EQ(basculesVues(), (std::vector<bool>{true, false}));
    EXPECT_EQ(lignesContenant("DNS : ControlD répond de nouveau → fin du secours"), 1u);
    transmettre(requete("site.test", 1), nullptr);
    EXPECT_EQ(transport->requete(transport->dernier()).url, proxy->resolveur());

    // Out of the fallback the probe asks nothing.
    const size_t avant = transport->nombre();
    bool fini = false;
    proxy->sonder([&] { fini = true; });
    EXPECT_TRUE(fini);
    EXPECT_EQ(transport->nombre(), avant);
}

TEST_F(ProxyDNSLogique, BasculesAnnonceesUneFoisSousConcurrence) {
    echecPrimaire();
    horloge->avancer(200);
    const size_t premier = transport->nombre();
    for (int i = 0; i < 400; ++i) transmettre(requete("site.test", 1), nullptr);
    std::vector<std::thread> fils;
    for (int f = 0; f < 8; ++f) {
        fils.emplace_back([&, f] {
            for (size_t i = premier + f; i < premier + 400; i += 8) transport->echouer(i);
        });
    }
    for (auto& f : fils) f.join();
    EXPECT_EQ(basculesVues(), std::vector<bool>{true});

    // Two probes in flight at once that both get an answer end the fallback once.
    proxy->sonder();
    proxy->sonder();
    const size_t n = transport->nombre();
    std::thread a([&] { transport->repondreAvec(n - 2, {}); });
    std::thread b([&] { transport->repondreAvec(n - 1, {}); });
    a.join();
    b.join();
    EXPECT_EQ(basculesVues(), (std::vector<bool>{true, false}));
    EXPECT_EQ(lignesContenant("fin du secours"), 1u);
}

TEST_F(ProxyDNSLogique, TableAmorce) {
    struct Cas {
        const char* quoi;
        std::vector<std::string> v4, v6;
        std::vector<std::string> attendu4, attendu6;
    };
    const std::vector<Cas> cas = {
        {"listes vides : adresses intégrées", {}, {}, {ip("76.76.2.0"), ip("76.76.10.0")}, {ip("2606:1a40::"), ip("2606:1a40:1::")}},
        {"textes illisibles : entrée vide", {"dns", "300.1.1.1"}, {"::g"}, {}, {}},
        {"mélange", {"192.0.2.9", "rien", " 192.0.2.8"}, {"2001:db8::9"}, {ip("192.0.2.9")}, {ip("2001:db8::9")}},
        {"IPv6 dans la liste IPv4", {"2001:db8::7"}, {"192.0.2.7"}, {ip("2001:db8::7")}, {ip("192.0.2.7")}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        proxy->definirAmorce(c.v4, c.v6);
        const auto table = proxy->amorce();
        EXPECT_EQ(table.at(1), c.attendu4);
        EXPECT_EQ(table.at(28), c.attendu6);
    }
}

TEST_F(ProxyDNSLogique, RafraichissementDeLAmorce) {
    const auto initiale = proxy->amorce();
    struct Cas {
        const char* quoi;
        std::optional<std::vector<std::pair<uint16_t, std::string>>> a, aaaa;  // nothing: the request fails
        std::vector<std::string> attendu4, attendu6;
    };
    const std::string n4a = ip("203.0.113.1"), n4b = ip("203.0.113.2"), n6 = ip("2001:db8::99");
    const std::vector<Cas> cas = {
        {"A et AAAA", {{{5, std::string("\x03www\xC0\x0C", 6)}, {1, n4a}, {1, n4b}}}, {{{28, n6}}}, {n4a, n4b}, {n6}},
        {"A en échec, AAAA reçu", std::nullopt, {{{28, n6}}}, initiale.at(1), initiale.at(28)},
        {"A sans adresse", {{}}, {{{28, n6}}}, initiale.at(1), initiale.at(28)},
        {"AAAA vide : l'IPv6 reste", {{{1, n4a}}}, {{}}, {n4a}, initiale.at(28)},
        {"AAAA en échec : l'IPv6 reste", {{{1, n4b}}}, std::nullopt, {n4b}, initiale.at(28)},
        {"données de mauvaise taille ignorées", {{{1, "\x01\x02\x03\x04\x05"}}}, {{{28, n6}}}, initiale.at(1), initiale.at(28)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        proxy->definirAmorce({"198.51.100.1", "198.51.100.2"}, {"2001:db8::1"});
        bool fini = false;
        proxy->rafraichirAmorce([&] { fini = true; });
        const size_t ia = transport->dernier();
        const RequeteDoH ra = transport->requete(ia);
        EXPECT_EQ(ra.url, proxy->resolveur());
        EXPECT_EQ(*lireQuestionDNS(ra.corps), (QuestionDNS{"dns.filtre.test", 1, lireQuestionDNS(ra.corps)->fin}));
        if (c.a) transport->repondreAvec(ia, *c.a); else transport->echouer(ia);
        // The AAAA query goes only after the A answer.
        ASSERT_EQ(transport->nombre(), ia + 2);
        EXPECT_EQ(lireQuestionDNS(transport->requete(ia + 1).corps)->type, 28);
        if (c.aaaa) transport->repondreAvec(ia + 1, *c.aaaa); else transport->echouer(ia + 1);
        EXPECT_TRUE(fini);
        const auto table = proxy->amorce();
        EXPECT_EQ(table.at(1), c.attendu4);
        EXPECT_EQ(table.at(28), c.attendu6);
        // The next forwarded query connects to the table in force.
        transmettre(requete("site.test", 1), nullptr);
        std::set<std::string> attendues;
        for (const auto& a : c.attendu4) attendues.insert(plateforme::texteAdresseIP(a));
        for (const auto& a : c.attendu6) attendues.insert(plateforme::texteAdresseIP(a));
        const auto adresses = transport->requete(transport->dernier()).adresses;
        EXPECT_EQ(std::set<std::string>(adresses.begin(), adresses.end()), attendues);
    }
}

TEST(HoteDeURL, Formes) {
    const std::vector<std::pair<std::string, std::string>> cas = {
        {"https://dns.controld.com/abc", "dns.controld.com"},
        {"https://DNS.ControlD.com:8443/abc?x=1", "dns.controld.com"},
        {"https://127.0.0.1:4443/dns-query", "127.0.0.1"},
        {"https://[::1]:4443/dns-query", "::1"},
        {"https://user@Hote.test/x", "hote.test"},
        {"https://hote.test", "hote.test"},
        {"hote.test/x", ""},
        {"https://[::1/x", ""},
    };
    for (const auto& [url, hote] : cas) EXPECT_EQ(hoteDeURL(url), hote) << url;
}
