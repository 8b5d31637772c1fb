#include "protection/MessagesDNS.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace sentrelle;

namespace {

std::string octets(std::initializer_list<int> liste) {
    std::string s;
    for (int o : liste) s.push_back(static_cast<char>(o));
    return s;
}

std::string entete(uint16_t id = 0xABCD, uint8_t b2 = 0x01, uint8_t b3 = 0x00, uint16_t qd = 1, uint16_t an = 0,
                   uint16_t ar = 0) {
    return octets({id >> 8, id & 0xFF, b2, b3, qd >> 8, qd & 0xFF, an >> 8, an & 0xFF, 0, 0, ar >> 8, ar & 0xFF});
}

std::string nom(std::initializer_list<std::string> labels) {
    std::string s;
    for (const auto& l : labels) {
        s.push_back(static_cast<char>(l.size()));
        s += l;
    }
    s.push_back('\0');
    return s;
}

std::string typeClasse(uint16_t type, uint16_t classe = 1) {
    return octets({type >> 8, type & 0xFF, classe >> 8, classe & 0xFF});
}

std::string rr(const std::string& proprietaire, uint16_t type, const std::string& donnees) {
    return proprietaire + typeClasse(type) + octets({0, 0, 1, 0x2C, static_cast<int>(donnees.size() >> 8),
                                                    static_cast<int>(donnees.size() & 0xFF)}) +
           donnees;
}

const std::string pointeur = octets({0xC0, 0x0C});
const std::string edns = octets({0, 0, 41, 0x04, 0xD0, 0, 0, 0, 0, 0, 0});

}  // namespace

TEST(LireQuestionDNS, QuestionsLisibles) {
    struct Cas {
        const char* quoi;
        std::string message;
        std::string nom;
        uint16_t type;
        size_t fin;
    };
    const std::string q = nom({"exemple", "test"}) + typeClasse(1);
    const std::vector<Cas> cas = {
        {"simple", entete() + q, "exemple.test", 1, 12 + q.size()},
        {"casse mélangée abaissée", entete() + nom({"ExEmple", "TEST"}) + typeClasse(28), "exemple.test", 28, 12 + q.size()},
        {"racine", entete() + octets({0}) + typeClasse(2), "", 2, 17},
        {"enregistrement EDNS ignoré", entete(0xABCD, 1, 0, 1, 0, 1) + q + edns, "exemple.test", 1, 12 + q.size()},
        {"questions suivantes ignorées", entete(0xABCD, 1, 0, 2) + q + nom({"autre"}) + typeClasse(1), "exemple.test", 1, 12 + q.size()},
        {"label de 63 octets", entete() + nom({std::string(63, 'a')}) + typeClasse(16), std::string(63, 'a'), 16, 12 + 65 + 4},
        {"UTF-8 invalide remplacé", entete() + nom({"\xC3\x28", "t"}) + typeClasse(1), "\xEF\xBF\xBD(.t", 1, 12 + 6 + 4},
        {"UTF-8 valide gardé, seul l'ASCII abaissé", entete() + nom({"\xC3\x89T\xC3\xA9"}) + typeClasse(1), "\xC3\x89t\xC3\xA9", 1, 12 + 7 + 4},
        {"QCLASS quelconque", entete() + q.substr(0, q.size() - 2) + octets({0xFF, 0xFF}), "exemple.test", 1, 12 + q.size()},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        auto lue = lireQuestionDNS(c.message);
        ASSERT_TRUE(lue.has_value());
        EXPECT_EQ(lue->nom, c.nom);
        EXPECT_EQ(lue->type, c.type);
        EXPECT_EQ(lue->fin, c.fin);
    }
}

TEST(LireQuestionDNS, QuestionsIllisibles) {
    const std::vector<std::pair<const char*, std::string>> cas = {
        {"vide", ""},
        {"11 octets", entete().substr(0, 11)},
        {"QDCOUNT 0", entete(1, 1, 0, 0) + nom({"a"}) + typeClasse(1)},
        {"en-tête seul", entete()},
        {"pointeur de compression", entete() + octets({7}) + "exemple" + pointeur + typeClasse(1)},
        {"pointeur d'entrée", entete() + pointeur + typeClasse(1)},
        {"label de 64 octets", entete() + nom({std::string(64, 'a')}) + typeClasse(1)},
        {"label qui dépasse le message", entete() + octets({10}) + "abc"},
        {"nom sans fin", entete() + octets({3}) + "abc"},
        {"QTYPE et QCLASS absents", entete() + nom({"a"})},
        {"QCLASS tronquée", entete() + nom({"a"}) + octets({0, 1, 0})},
    };
    for (const auto& [quoi, message] : cas) {
        EXPECT_FALSE(lireQuestionDNS(message).has_value()) << quoi;
    }
}

TEST(ConstruireReponseDNS, EnteteEtQuestionEchoeeSansSectionAdditionnelle) {
    // RD and opcode kept, AA and TC cleared; byte 3 is RA plus the code; EDNS of the query not echoed.
    const std::string q = nom({"ExEmple", "Test"}) + typeClasse(28);
    const std::string requete = entete(0x1234, 0x97, 0x30, 1, 0, 1) + q + edns;
    const auto question = lireQuestionDNS(requete);
    ASSERT_TRUE(question);
    const std::string r = construireReponseDNS(requete, question, dns::nxDomain);
    EXPECT_EQ(r, octets({0x12, 0x34, 0x91, 0x83, 0, 1, 0, 0, 0, 0, 0, 0}) + q);
}

TEST(ConstruireReponseDNS, ReponsesPointentSurLaQuestion) {
    const std::string q = nom({"a", "test"}) + typeClasse(1);
    const std::string requete = entete(0x0102) + q;
    const auto question = lireQuestionDNS(requete);
    const std::string v4a = octets({192, 0, 2, 1}), v4b = octets({192, 0, 2, 2});
    const std::string r = construireReponseDNS(requete, question, dns::noError, {{1, v4a}, {1, v4b}});
    EXPECT_EQ(r, octets({1, 2, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0}) + q + rr(pointeur, 1, v4a) + rr(pointeur, 1, v4b));
    // The answers read back with the same helpers.
    EXPECT_EQ(extraireReponses(r, question->fin, 1), (std::vector<std::string>{v4a, v4b}));
}

TEST(ConstruireReponseDNS, SansQuestionOuRequeteTropCourte) {
    EXPECT_EQ(construireReponseDNS(entete().substr(0, 11), std::nullopt, dns::servFail), "");
    EXPECT_EQ(construireReponseDNS(entete(0x4142, 0x01, 0, 0), std::nullopt, dns::servFail),
              octets({0x41, 0x42, 0x81, 0x82, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A question that does not belong to this query is not copied out of bounds.
    QuestionDNS etrangere{"x", 1, 500};
    EXPECT_EQ(construireReponseDNS(entete(), etrangere, dns::servFail).size(), 12u);
}

TEST(ReponseFormErr, EnTeteDeDouzeOctets) {
    EXPECT_EQ(reponseFormErr(entete(0xBEEF, 0xFF, 0xFF, 0)), octets({0xBE, 0xEF, 0xF9, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reponseFormErr(entete(0xBEEF, 0x01, 0, 3) + "suite"), octets({0xBE, 0xEF, 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reponseFormErr("court"), "");
}

TEST(ExtraireReponses, ParcoursDeLaSectionReponse) {
    const std::string q = nom({"www", "test"}) + typeClasse(1);
    const std::string a1 = octets({192, 0, 2, 1}), a2 = octets({192, 0, 2, 2});
    const std::string cname = rr(pointeur, 5, nom({"cible", "test"}));
    const std::string parNom = rr(nom({"cible", "test"}), 1, a1);  // owner written out, not a pointer
    const std::string v6 = rr(pointeur, 28, std::string(16, '\x01'));
    const size_t debut = 12 + q.size();
    struct Cas {
        const char* quoi;
        std::string message;
        uint16_t type;
        std::vector<std::string> attendu;
    };
    const std::vector<Cas> cas = {
        {"CNAME puis A", entete(1, 0x81, 0x80, 1, 3) + q + cname + parNom + rr(pointeur, 1, a2), 1, {a1, a2}},
        {"seulement le type demandé", entete(1, 0x81, 0x80, 1, 2) + q + v6 + rr(pointeur, 1, a1), 28, {std::string(16, '\x01')}},
        {"ANCOUNT plus grand que la section", entete(1, 0x81, 0x80, 1, 9) + q + rr(pointeur, 1, a1), 1, {a1}},
        {"données tronquées", entete(1, 0x81, 0x80, 1, 2) + q + rr(pointeur, 1, a1) + rr(pointeur, 1, a2).substr(0, 13), 1, {a1}},
        {"en-tête fixe tronqué", entete(1, 0x81, 0x80, 1, 2) + q + rr(pointeur, 1, a1) + pointeur + octets({0, 1, 0}), 1, {a1}},
        {"nom sans fin", entete(1, 0x81, 0x80, 1, 1) + q + octets({40}) + "abc", 1, {}},
        {"ANCOUNT 0", entete(1, 0x81, 0x80, 1, 0) + q + rr(pointeur, 1, a1), 1, {}},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(extraireReponses(c.message, debut, c.type), c.attendu) << c.quoi;
    }
    EXPECT_TRUE(extraireReponses("court", 0, 1).empty());
    EXPECT_TRUE(extraireReponses(entete(1, 0x81, 0x80, 1, 1), 5000, 1).empty());
}

TEST(ConstruireRequeteDNS, RequeteRecursiveDuNomDonne) {
    EXPECT_EQ(construireRequeteDNS(0x5220, "apple.com", 1),
              octets({0x52, 0x20, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + nom({"apple", "com"}) + typeClasse(1));
    // Empty pieces dropped, so a trailing or doubled dot changes nothing.
    EXPECT_EQ(construireRequeteDNS(0x1234, ".dns..controld.com.", 28),
              octets({0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + nom({"dns", "controld", "com"}) + typeClasse(28));
    EXPECT_FALSE(construireRequeteDNS(1, std::string(64, 'a') + ".com", 1).has_value());
    const auto lue = lireQuestionDNS(*construireRequeteDNS(7, "Apple.COM", 28));
    ASSERT_TRUE(lue);
    EXPECT_EQ(lue->nom, "apple.com");
}
