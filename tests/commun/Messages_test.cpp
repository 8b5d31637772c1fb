#include "commun/Messages.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

namespace sentrelle {
namespace {

TEST(MessageAgent, LectureStricte) {
    auto m = MessageAgent::lire(R"({"type":"statut"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, "statut");
    EXPECT_FALSE(m->version || m->permissionEcran || m->adaActive || m->analyses || m->blocages || m->detail ||
                 m->pin || m->minutes || m->vecteur);

    auto d = MessageAgent::lire(R"({"type":"deverrouiller","pin":"1234","minutes":null,"inconnu":[1]})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pin, "1234");
    EXPECT_FALSE(d->minutes);

    EXPECT_TRUE(MessageAgent::lire(" {\"type\":\"bonjour\"}\r"));
    for (const char* illisible : {R"({"version":"1"})", R"({"type":3})", R"({"type":"statut","analyses":"3"})",
                                  R"({"type":"pause","minutes":2.5})", R"({"type":"pause","pin":1234})",
                                  R"({"type":"statut","adaActive":1})", R"([{"type":"statut"}])", "", "{",
                                  R"({"type":"statut","analyses":9223372036854775808})"})
        EXPECT_FALSE(MessageAgent::lire(illisible)) << illisible;
}

TEST(MessageAgent, EcritureSansChampsAbsents) {
    MessageAgent m;
    m.type = "blocage";
    m.detail = "image";
    EXPECT_EQ(m.versTexte(), R"({"type":"blocage","detail":"image"})");
    m.detail = std::string("\xff\xfe");  // invalid UTF-8 never throws
    EXPECT_NE(m.versTexte().find("detail"), std::string::npos);
}

TEST(MessageService, EtatInactifEtAllerRetour) {
    MessageService attente;
    attente.type = "etat";
    attente.active = false;
    EXPECT_EQ(attente.versTexte(), R"({"type":"etat","active":false})");

    MessageService e;
    e.type = "etat";
    e.active = true;
    e.politique = PolitiqueMac{};
    e.politique->version = 9;
    e.verrou = "limite";
    e.minutesUtilisees = 121;
    e.deblocageJusqua = 1700000000.25;
    e.secoursDNS = false;
    auto relu = MessageService::lire(e.versTexte());
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->politique->version, 9);
    EXPECT_EQ(relu->verrou, "limite");
    EXPECT_DOUBLE_EQ(*relu->deblocageJusqua, 1700000000.25);
    EXPECT_FALSE(relu->pauseADAJusqua);
    EXPECT_FALSE(MessageService::lire(R"({"type":"etat","politique":3})"));
    EXPECT_FALSE(MessageService::lire(R"({"type":"etat","deblocageJusqua":"demain"})"));
}

TEST(DecoupeLignes, Decoupage) {
    DecoupeLignes d;
    EXPECT_EQ(d.ajouter("a\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(d.ajouter("\n\n\n").empty());
    EXPECT_TRUE(d.ajouter("{\"ty").empty());
    EXPECT_TRUE(d.ajouter("pe\":").empty());
    EXPECT_EQ(d.ajouter("1}\nc"), (std::vector<std::string>{"{\"type\":1}"}));
    EXPECT_EQ(d.ajouter("\r\n"), (std::vector<std::string>{"c\r"}));
}

TEST(DecoupeLignes, ResteTropLongJete) {
    DecoupeLignes d;
    d.ajouter(std::string(1'000'000, 'x'));
    EXPECT_EQ(d.enAttente(), 1'000'000u);
    d.ajouter("x");
    EXPECT_EQ(d.enAttente(), 0u);
    // The rest of that line forms one unreadable line once its line feed arrives.
    auto l = d.ajouter("fin}\n{\"type\":\"statut\"}\n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_FALSE(MessageAgent::lire(l[0]));
    EXPECT_TRUE(MessageAgent::lire(l[1]));
}

TEST(EcrireTout, PairFermeRendFauxSansSignal) {
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    EXPECT_TRUE(ecrireTout(s[0], ""));
    EXPECT_TRUE(ecrireTout(s[0], "abc\n"));
    char b[8];
    EXPECT_EQ(read(s[1], b, sizeof b), 4);
    close(s[1]);
    EXPECT_FALSE(ecrireTout(s[0], "perdu\n"));
    close(s[0]);
}

TEST(RemplirCheminSocket, CheminTropLongRefuse) {
    sockaddr_un a{};
    EXPECT_TRUE(remplirCheminSocket(a.sun_path, sizeof a.sun_path, "/var/run/sentrelle.sock"));
    EXPECT_STREQ(a.sun_path, "/var/run/sentrelle.sock");
    std::string juste(sizeof a.sun_path - 1, 'a');
    EXPECT_TRUE(remplirCheminSocket(a.sun_path, sizeof a.sun_path, juste));
    EXPECT_FALSE(remplirCheminSocket(a.sun_path, sizeof a.sun_path, juste + "b"));
    EXPECT_EQ(a.sun_path[0], '\0');
}

}  // namespace
}  // namespace sentrelle
