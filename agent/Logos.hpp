#pragma once
// The shield logo: the package's "logo-bouclier.pdf", else the system symbol, else an empty image.
#include "plateforme/InfoBundle.hpp"
#include "plateforme/InterfaceTypes.hpp"

namespace sentrelle::agent {

plateforme::Image logoBouclier(const plateforme::InfoBundle& bundle);

// The menu-bar icon: the logo at 15 x 17 points, dimmed (opacity 0.35) unless the service is reachable and
// the computer enrolled.
plateforme::Image iconeBarre(const plateforme::InfoBundle& bundle, bool pleine);

}  // namespace sentrelle::agent
