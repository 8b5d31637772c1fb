#include "socle/LogoBouclier.hpp"

#include <map>
#include <mutex>
#include <string>

namespace sentrelle::agent {

plateforme::ImageInterface logoBouclier(const plateforme::InfoBundle& bundle) {
    // Made on first use, then the same image for the package's resources whatever becomes of the file.
    static std::mutex verrou;
    static std::map<std::string, plateforme::ImageInterface> faits;
    std::lock_guard<std::mutex> g(verrou);
    auto it = faits.find(bundle.dossierRessources);
    if (it != faits.end()) return it->second;
    auto image = bundle.imageRessource("logo-bouclier", "pdf");
    if (!image) image = plateforme::ImageInterface::symbole("shield.lefthalf.filled", "Sentrelle");
    return faits.emplace(bundle.dossierRessources, *image).first->second;
}

plateforme::ImageInterface iconeBarre(const plateforme::InfoBundle& bundle, bool pleine) {
    auto image = logoBouclier(bundle).tailleFixee(15, 17);
    return pleine ? image : image.avecOpacite(0.35);
}

}  // namespace sentrelle::agent
