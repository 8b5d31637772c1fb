#pragma once
// The frame of a test of real page screening: a private temporary folder, the model engine on the synthetic
// colour models in it, the browser's data store, and the navigation engine the test makes (released first).
// Each suite keeps its own stand-in sites and web context.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ada/MoteurADA.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "support/MoteurEcranTest.hpp"

namespace sentrelle::tests {

// What is left of a picture's detail in a rectangle of a view's snapshot (device pixels, x1 and y1 excluded): the
// spread of the green channel there, 0 for a uniform area, near 255 for sharp stripes of green and black.
inline int ecartVert(const std::string& png, int x0, int y0, int x1, int y1) {
    auto image = plateforme::decoderImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), 16384);
    if (!image || x1 > image->largeur() || y1 > image->hauteur()) return -1;
    int bas = 255, haut = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int v = image->ligne(y)[x * 4 + 1];
            bas = std::min(bas, v), haut = std::max(haut, v);
        }
    return haut - bas;
}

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

    // The snapshot of what a tab's view shows, as PNG.
    static std::optional<std::string> instantane(navigateur::MoteurNavigateur& onglet) {
        std::optional<std::string> png;
        bool fini = false;
        onglet.vue()->instantanePNG([&](std::optional<std::string> p) { png = std::move(p), fini = true; });
        EXPECT_TRUE(plateforme::attendreAvecBoucle([&] { return fini; }, 60));
        return png;
    }
    // The spread of the green channel in a rectangle of what a tab shows (see ecartVert; -1 without a snapshot).
    static int ecartVertAffiche(navigateur::MoteurNavigateur& onglet, int x0, int y0, int x1, int y1) {
        auto png = instantane(onglet);
        return png ? ecartVert(*png, x0, y0, x1, y1) : -1;
    }

    std::string dossier;
    std::unique_ptr<ada::MoteurADA> ada;
    std::shared_ptr<navigateur::DonneesNavigateur> donnees;
    std::shared_ptr<navigateur::MoteurNavigateur> moteur;
};

}  // namespace sentrelle::tests
