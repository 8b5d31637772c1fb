#pragma once
// The real page screening for the tests, demos and benchmarks that run the web view: the model engine on the
// synthetic colour models, and the navigation engine's dependencies wired to the page script and an engine.
#include <memory>
#include <string>

#include "ada/MoteurADA.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "navigateur/ScriptsPage.hpp"
#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/reseau/RecuperateurImages.hpp"
#include "support/ModelesTest.hpp"
#include "support/SitesLocaux.hpp"

namespace sentrelle::tests {

// The model engine on the colour models copied from `source` into `dossier` (made when missing), loading.
inline std::unique_ptr<ada::MoteurADA> moteurADACouleurs(const std::string& source, const std::string& dossier) {
    installerModelesCouleurs(source, dossier);
    auto moteur = std::make_unique<ada::MoteurADA>(dossier);
    moteur->charger(nullptr, nullptr);
    return moteur;
}

// A screened view's dependencies: the main queue, `contexte`, `donnees` and the page script; with `moteur`, that
// engine prepares the analysis (level and threshold applied, ready once loaded) and judges the images, on the
// main queue. The caller adds the image fetcher and the rest.
inline navigateur::MoteurNavigateur::Dependances dependancesEcran(plateforme::ContexteWeb* contexte,
                                                                  navigateur::DonneesNavigateur* donnees,
                                                                  ada::MoteurADA* moteur = nullptr) {
    navigateur::MoteurNavigateur::Dependances d;
    d.file = plateforme::filePrincipale();
    d.contexte = contexte;
    d.donnees = donnees;
    d.scriptPage = navigateur::scriptEcranPage();
    if (!moteur) return d;
    d.preparerAnalyse = [moteur](const std::string& niveau, double seuil, std::function<void(bool)> fini) {
        moteur->appliquerReglage(niveau, seuil, nullptr, nullptr);
        moteur->lireEtat(plateforme::filePrincipale(), [fini](ada::MoteurADA::Etat e) { fini(e.pret()); });
    };
    // As the application judges, every page image counted as one page's.
    d.analyserImage = navigateur::analyseurImages(*moteur, plateforme::filePrincipale(), [] { return uintptr_t{1}; });
    return d;
}

// A JPEG picture of one colour, `cote` pixels square, as a stand-in site serves it (to the colour models green
// is inappropriate, mid-grey harmless).
inline PageLocale imageUnie(int cote, uint8_t r, uint8_t v, uint8_t b) {
    std::vector<uint8_t> px(static_cast<size_t>(cote) * cote * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = v, px[i + 2] = b, px[i + 3] = 255;
    auto jpeg = plateforme::encoderJPEG(plateforme::Bitmap(cote, cote, std::move(px)), 95);
    PageLocale p;
    p.typeContenu = "image/jpeg";
    p.corps.assign(jpeg.begin(), jpeg.end());
    return p;
}

// An image fetch through the stand-in sites' proxy, trusting their certificate (written to `fichierCA`), which
// names none of the hosts.
inline plateforme::RequeteImage requeteImageSites(const SitesLocaux& sites, const std::string& url,
                                                  const std::string& referent, const std::string& fichierCA) {
    plateforme::RequeteImage q;
    q.url = url;
    q.referent = referent;
    q.proxy = sites.proxy();
    q.fichierCA = fichierCA;
    q.nomHoteLibre = true;
    return q;
}

}  // namespace sentrelle::tests
