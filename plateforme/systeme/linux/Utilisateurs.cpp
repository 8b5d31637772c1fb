#include "plateforme/systeme/Utilisateurs.hpp"

#include <pwd.h>

#include <vector>

namespace sentrelle::plateforme {

std::optional<std::string> nomCompte(uint32_t uid) {
    struct passwd entree {};
    struct passwd* resultat = nullptr;
    std::vector<char> tampon(16384);
    if (::getpwuid_r(uid, &entree, tampon.data(), tampon.size(), &resultat) != 0 || !resultat || !resultat->pw_name)
        return std::nullopt;
    return std::string(resultat->pw_name);
}

}  // namespace sentrelle::plateforme
