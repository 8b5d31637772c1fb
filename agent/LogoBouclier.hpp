#pragma once
// The shield logo: the package's "logo-bouclier.pdf"; when it is missing or unreadable, the system symbol
// "shield.lefthalf.filled" described "Sentrelle". Callers size their own copy.
#include "plateforme/InfoBundle.hpp"
#include "plateforme/InterfaceTypes.hpp"

namespace sentrelle::agent {

plateforme::Image logoBouclier(const plateforme::InfoBundle& bundle);

}  // namespace sentrelle::agent
