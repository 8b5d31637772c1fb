#pragma once
// The frame of a test of real page screening: a private temporary folder, the model engine on the synthetic
// colour models in it, the browser's data store, and the navigation engine the test makes (released first).
// Each suite keeps its own stand-in sites and web context.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ada/MoteurADA.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "support/MoteurEcranTest.hpp"

namespace sentrelle::tests {

class FixtureEcran : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/sentrelle-ecran-XXXXXX";
        ASSERT_TRUE(::mkdtemp(modele));
        dossier = modele;
        ada = moteurADACouleurs(SENTRELLE_MODELES_TEST, dossier + "/modeles");
        donnees = navigateur::DonneesNavigateur::creer(dossier + "/donnees", plateforme::filePrincipale());
    }
    void TearDown() override {
        moteur.reset();
        ada.reset();
        std::filesystem::remove_all(dossier);
    }

    std::string dossier;
    std::unique_ptr<ada::MoteurADA> ada;
    std::shared_ptr<navigateur::DonneesNavigateur> donnees;
    std::shared_ptr<navigateur::MoteurNavigateur> moteur;
};

}  // namespace sentrelle::tests
