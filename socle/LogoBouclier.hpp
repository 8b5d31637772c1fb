#pragma once
// The shield logo: the package's "logo-bouclier.pdf"; when it is missing or unreadable, the system symbol
// "shield.lefthalf.filled" described "Sentrelle". Made once, on first use, for a package's resource folder.
// Callers size their own copy.
#include "plateforme/interface/InfoBundle.hpp"
#include "plateforme/interface/InterfaceTypes.hpp"

namespace sentrelle::agent {

plateforme::ImageInterface logoBouclier(const plateforme::InfoBundle& bundle);

// The menu-bar icon: the logo at 15 x 17 points, dimmed (opacity 0.35) unless the service is reachable and
// the computer enrolled.
plateforme::ImageInterface iconeBarre(const plateforme::InfoBundle& bundle, bool pleine);

}  // namespace sentrelle::agent
