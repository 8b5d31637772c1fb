// The site-request window against the HTTPS stand-in of the account server.
#include "agent/FenetreDemandesSite.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "socle/Application.hpp"
#include "plateforme/base/Reglages.hpp"
#include "support/ServeurCompte.hpp"
#include "support/Pompe.hpp"

using namespace sentrelle;
using namespace sentrelle::agent;
using plateforme::Couleur;

namespace {

class FenetreDemandesSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = plateforme::reglages();
        r.fichierCA = compte.fichierCA();
        plateforme::definirReglages(r);
        app->definirPolitiqueActivation(plateforme::PolitiqueActivation::accessoire);
        fenetre = FenetreDemandesSite::creer(app, file);
    }
    void TearDown() override { identifiantsDemandes().reset(); }
    void activer() { identifiantsDemandes() = Identifiants{"C+1", "T&2", compte.base()}; }
    bool pomper(const std::function<bool()>& condition, double secondes = 5) {
        return tests::pomperJusqua(*file, condition, secondes);
    }
    std::vector<std::string> lignesListe() {
        std::vector<std::string> r;
        for (auto& v : fenetre->liste()->tous<plateforme::Etiquette>()) r.push_back(v->texte);
        return r;
    }
    size_t lectures() { return compte.recues("/partner/my-requests").size(); }

    tests::ServeurCompte compte;
    std::shared_ptr<plateforme::FileManuelle> file = std::make_shared<plateforme::FileManuelle>("principale");
    std::shared_ptr<plateforme::Application> app = plateforme::Application::creer();
    std::shared_ptr<FenetreDemandesSite> fenetre;
};

}  // namespace

TEST_F(FenetreDemandesSiteTest, SansIdentifiantsRienNePart) {
    fenetre->ouvrir(std::nullopt);
    EXPECT_EQ(app->politiqueActivation(), plateforme::PolitiqueActivation::reguliere);
    EXPECT_TRUE(fenetre->fenetre()->visible());
    EXPECT_EQ(lignesListe(), std::vector<std::string>{"Aucune demande pour l'instant."});
    fenetre->site()->texte = " \u00a0\n";
    fenetre->envoyer()->cliquer();
    EXPECT_EQ(fenetre->info()->texte, "Indique le site ou le service.");
    EXPECT_EQ(fenetre->info()->couleur, Couleur::rouge());
    EXPECT_FALSE(fenetre->info()->masquee);
    fenetre->site()->texte = "zara";
    fenetre->envoyer()->cliquer();
    EXPECT_EQ(fenetre->info()->texte, "Ce Mac n'est pas encore activé.");
    EXPECT_TRUE(compte.recues().empty());
}

TEST_F(FenetreDemandesSiteTest, DemandeAccepteeVideLesChampsEtRelitDeuxFois) {
    activer();
    compte.programmer("/support/request", {200, R"({"success":true,"analyse":true})"});
    compte.programmer("/partner/my-requests",
                      {200, R"({"requests":[{"type":"site","destinataire":"support","status":"analyse","target":"zara.com"}]})"});
    // Opened from a block card: the site filled in, "Débloquer" chosen, the reason focused.
    fenetre->sens()->choisir(1);
    EXPECT_EQ(fenetre->aide()->texte, "Le blocage s'applique tout de suite. Le support en est informé.");
    fenetre->ouvrir("zara.com");
    EXPECT_EQ(fenetre->sens()->selection, 0);
    EXPECT_EQ(fenetre->fenetre()->premierRepondeur(), fenetre->motif());
    ASSERT_TRUE(pomper([&] { return lectures() == 1 && lignesListe().size() == 2; }));
    EXPECT_EQ(lignesListe(), (std::vector<std::string>{"zara.com", "Analyse…"}));
    auto lecture = compte.recues("/partner/my-requests")[0];
    EXPECT_EQ(lecture.requeteBrute, "clientCode=C%2B1&token=T%262");

    fenetre->motif()->texte = "pour l'école « \"vraiment\" »";
    app->appuyerEntree();  // Return sends once
    EXPECT_FALSE(fenetre->envoyer()->actif);
    EXPECT_EQ(fenetre->envoyer()->titre, "Envoi…");
    ASSERT_TRUE(pomper([&] { return fenetre->envoyer()->actif; }));
    auto envoi = compte.recues("/support/request");
    ASSERT_EQ(envoi.size(), 1u);
    EXPECT_EQ(envoi[0].entetes["content-type"], "application/json");
    auto corps = analyserJSON(envoi[0].corps);
    ASSERT_TRUE(corps);
    EXPECT_EQ((*corps)["motif"], "pour l'école « \"vraiment\" »");
    EXPECT_EQ((*corps)["sens"], "ouvrir");
    EXPECT_EQ(fenetre->info()->texte, "Demande reçue : analyse en cours, puis vérification par le support.");
    EXPECT_EQ(fenetre->info()->couleur, Couleur::vert());
    EXPECT_EQ(fenetre->envoyer()->titre, "Envoyer la demande");
    EXPECT_TRUE(fenetre->site()->texte.empty());
    EXPECT_TRUE(fenetre->motif()->texte.empty());
    ASSERT_TRUE(pomper([&] { return lectures() == 2; }));
    file->avancer(12);
    ASSERT_TRUE(pomper([&] { return lectures() == 3; }));
}

TEST_F(FenetreDemandesSiteTest, RefusEtPanneGardentLesChamps) {
    activer();
    compte.programmer("/partner/my-requests", {500, "oups"});
    fenetre->ouvrir(std::nullopt);
    fenetre->afficherDemandes({{"avant", "En attente", LigneDemande::Ton::orange}});
    compte.programmer("/support/request", {429, R"({"error":"quota_jour_atteint"})"});
    fenetre->sens()->choisir(1);
    fenetre->site()->texte = "casino.test";
    fenetre->envoyer()->cliquer();
    ASSERT_TRUE(pomper([&] { return fenetre->envoyer()->actif; }));
    EXPECT_EQ(fenetre->info()->texte, "Nombre de demandes du jour atteint. Réessaie demain.");
    EXPECT_EQ(fenetre->info()->couleur, Couleur::rouge());
    EXPECT_EQ(fenetre->site()->texte, "casino.test");
    EXPECT_EQ(analyserJSON(compte.recues("/support/request")[0].corps)->at("sens"), "bloquer");
    // A failed list keeps the rows it had.
    pomper([] { return false; }, 0.2);
    EXPECT_EQ(lignesListe(), (std::vector<std::string>{"avant", "En attente"}));

    // No server at all: the transport failure's text.
    identifiantsDemandes() = Identifiants{"C", "T", "https://127.0.0.1:1"};
    fenetre->envoyer()->cliquer();
    ASSERT_TRUE(pomper([&] { return fenetre->envoyer()->actif; }, 20));
    EXPECT_EQ(fenetre->info()->texte, "Pas de connexion. Réessaie dans un instant.");
}
