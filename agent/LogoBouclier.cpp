#include "agent/LogoBouclier.hpp"

namespace sentrelle::agent {

plateforme::Image logoBouclier(const plateforme::InfoBundle& bundle) {
    if (auto image = bundle.imageRessource("logo-bouclier", "pdf")) return *image;
    return plateforme::Image::symbole("shield.lefthalf.filled", "Sentrelle");
}

}  // namespace sentrelle::agent
