// Site requests and the service-absence alert: bodies, reply texts, the list's rows, against the HTTPS
// stand-in of the account server.
#include "agent/DemandesSite.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Reglages.hpp"
#include "support/ServeurCompte.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;

TEST(DemandesSite, CorpsDeLaDemande) {
    // Cuts count characters, not bytes; the site is trimmed of Unicode blanks, the reason kept as typed.
    std::string site = "\u00a0 " + std::string(199, 'e') + "éé\n";
    std::string motif = std::string(299, 'x') + "« \"guillemets\" & co »";
    auto j = analyserJSON(corpsDemande("C", "T", site, motif, false));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["target"], std::string(199, 'e') + "é");
    EXPECT_EQ((*j)["motif"], std::string(299, 'x') + "«");
    EXPECT_EQ((*j)["sens"], "ouvrir");
    EXPECT_EQ((*j)["clientCode"], "C");
    EXPECT_EQ((*j)["token"], "T");
    j = analyserJSON(corpsDemande("C", "T", "zara", "", true));
    EXPECT_EQ((*j)["sens"], "bloquer");
    EXPECT_EQ((*j)["motif"], "");
}

TEST(DemandesSite, TexteDesReponses) {
    struct Cas {
        bool bloquer;
        const char* corps;
        Resultat attendu;
    };
    const Cas cas[] = {
        {true, R"({"success":true})", {true, "Demande reçue : le blocage est en cours."}},
        {false, R"({"success":true,"analyse":true})", {true, "Demande reçue : analyse en cours, puis vérification par le support."}},
        {false, R"({"success":true,"analyse":"oui"})", {true, "Demande envoyée au support."}},
        {false, R"({"success":"true"})", {false, "La demande n'a pas pu être envoyée."}},
        {false, R"({"error":"hostname_invalide"})", {false, "Cette adresse n'est pas valide."}},
        {false, R"({"error":"quota_jour_atteint"})", {false, "Nombre de demandes du jour atteint. Réessaie demain."}},
        {false, R"({"error":"cible_contournement"})", {false, "Ce site sert à contourner la protection : il ne peut pas être autorisé."}},
        {false, R"({"error":"demande_deja_en_attente"})", {false, "Une demande pour ce site est déjà en attente."}},
        {true, R"({"error":"trop_de_demandes_en_attente"})", {false, "Trop de demandes en attente. Patiente un peu."}},
        {false, R"({"error":42})", {false, "La demande n'a pas pu être envoyée."}},
        {false, "<html>502</html>", {false, "La demande n'a pas pu être envoyée."}},
        {false, "[]", {false, "La demande n'a pas pu être envoyée."}},
    };
    for (const auto& c : cas) {
        auto r = resultatDemande(c.bloquer, c.corps);
        EXPECT_EQ(r.succes, c.attendu.succes) << c.corps;
        EXPECT_EQ(r.texte, c.attendu.texte) << c.corps;
    }
}

TEST(DemandesSite, LignesDeMesDemandes) {
    Json demandes = Json::array();
    // Rows that never show and never count.
    demandes.push_back({{"type", "app"}, {"destinataire", "support"}, {"status", "pending"}, {"target", "a"}});
    demandes.push_back({{"type", "site"}, {"destinataire", "parent"}, {"status", "pending"}, {"target", "b"}});
    demandes.push_back({{"type", "site"}, {"status", "pending"}, {"target", "c"}});
    demandes.push_back({{"type", "site"}, {"destinataire", "support"}, {"status", "cancelled"}, {"target", "d"}});
    demandes.push_back({{"type", "site"}, {"destinataire", "support"}, {"status", "approved"}, {"sens", "bloquer"},
                        {"texteClient", "<b>jeux</b>"}, {"target", "jeux.test"}});
    demandes.push_back({{"type", "site"}, {"destinataire", "support"}, {"status", "approved"}, {"texteClient", ""},
                        {"target", "ecole.test"}});
    demandes.push_back({{"type", "site"}, {"destinataire", "support"}, {"status", "refused"}});
    demandes.push_back({{"type", "site"}, {"destinataire", "support"}, {"status", "analyse"}, {"target", "x"}});
    for (int i = 0; i < 20; ++i)
        demandes.push_back({{"type", "site"}, {"destinataire", "support"}, {"target", "s" + std::to_string(i)}});
    auto lignes = lignesDemandes(ecrireJSON({{"requests", demandes}}));
    ASSERT_TRUE(lignes);
    ASSERT_EQ(lignes->size(), 12u);
    using T = LigneDemande::Ton;
    EXPECT_EQ((*lignes)[0], (LigneDemande{"Bloquer · <b>jeux</b>", "Bloqué", T::bleu}));
    EXPECT_EQ((*lignes)[1], (LigneDemande{"ecole.test", "Autorisé", T::bleu}));
    EXPECT_EQ((*lignes)[2], (LigneDemande{"", "Refusé", T::secondaire}));
    EXPECT_EQ((*lignes)[3], (LigneDemande{"x", "Analyse…", T::orange}));
    EXPECT_EQ((*lignes)[4], (LigneDemande{"s0", "En attente", T::orange}));
    EXPECT_EQ((*lignes)[11].texte, "s7");

    EXPECT_EQ(lignesDemandes(R"({"requests":[]})")->size(), 0u);
    for (const char* mauvais : {"", "[]", R"({"requests":{}})", R"({"requests":[1]})", R"({"autre":[]})"})
        EXPECT_FALSE(lignesDemandes(mauvais)) << mauvais;
}

TEST(DemandesSite, AdresseDeLaListe) {
    EXPECT_EQ(adresseMesDemandes("https://api.test", "a+b&c=d", "t#1 2"),
              "https://api.test/partner/my-requests?clientCode=a%2Bb%26c%3Dd&token=t%231%202");
    EXPECT_FALSE(adresseMesDemandes("ftp://api.test", "a", "b"));
    EXPECT_FALSE(adresseMesDemandes("https://api.test/?x=1", "a", "b"));
}

TEST(DemandesSite, AlerteDeServiceArreteContreLeServeur) {
    tests::ServeurCompte compte;
    auto r = plateforme::reglages();
    r.fichierCA = compte.fichierCA();
    plateforme::definirReglages(r);
    plateforme::definirHorloge(std::make_shared<plateforme::HorlogeManuelle>(1'800'000'000.1239));
    signalerServiceArrete("C", "T", compte.base(), "enfant");
    std::vector<tests::RequeteRecue> recues;
    for (int i = 0; i < 1000 && recues.empty(); ++i) {
        usleep(20'000);
        recues = compte.recues("/alert/bypass-attempt");
    }
    plateforme::definirHorloge(nullptr);
    ASSERT_EQ(recues.size(), 1u);
    EXPECT_EQ(recues[0].methode, "POST");
    EXPECT_EQ(recues[0].entetes["content-type"], "application/json");
    auto j = analyserJSON(recues[0].corps);
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, Json({{"clientCode", "C"}, {"token", "T"}, {"vector", "mac_service_arrete"}, {"package", "enfant"},
                        {"timestamp", 1'800'000'000'123LL}}));
    EXPECT_TRUE((*j)["timestamp"].is_number_integer());
    // A base that is not https is never called. The alerts go out one after the other: once the next one has
    // arrived, the plain one would have too.
    tests::ServeurCompte enClair(false);
    signalerServiceArrete("C", "T", enClair.base(), "enfant");
    signalerServiceArrete("C2", "T", compte.base(), "enfant");
    for (int i = 0; i < 1000 && recues.size() < 2; ++i) {
        usleep(20'000);
        recues = compte.recues("/alert/bypass-attempt");
    }
    ASSERT_EQ(recues.size(), 2u);
    EXPECT_TRUE(enClair.recues().empty());
}
