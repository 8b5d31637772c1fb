// The screen-recording permission, simulated.
#include "plateforme/interface/PermissionEcran.hpp"

namespace sentrelle::plateforme {

bool PermissionEcran::demander() {
    ++demandes_;
    if (!accordee_.load() && reponse_.load()) accordee_.store(true);
    return accordee_.load();
}

}  // namespace sentrelle::plateforme
