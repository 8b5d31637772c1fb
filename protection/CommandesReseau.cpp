#include "protection/VerrouReseau.hpp"

namespace sentrelle {

// Network conformity for the status sheet.
bool reseauConforme() { return VerrouReseau().conforme(); }

}  // namespace sentrelle
