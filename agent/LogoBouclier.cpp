#include "agent/LogoBouclier.hpp"

namespace sentrelle::agent {

plateforme::ImageInterface logoBouclier(const plateforme::InfoBundle& bundle) {
    if (auto image = bundle.imageRessource("logo-bouclier", "pdf")) return *image;
    return plateforme::ImageInterface::symbole("shield.lefthalf.filled", "Sentrelle");
}

plateforme::ImageInterface iconeBarre(const plateforme::InfoBundle& bundle, bool pleine) {
    auto image = logoBouclier(bundle).tailleFixee(15, 17);
    return pleine ? image : image.avecOpacite(0.35);
}

}  // namespace sentrelle::agent
