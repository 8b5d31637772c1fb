// Name resolution with getaddrinfo and getnameinfo.
#include "plateforme/reseau/Resolution.hpp"

#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "plateforme/base/Texte.hpp"

namespace sentrelle::plateforme {

std::vector<std::string> adressesNumeriques(const std::string& hote, FamilleAdresse famille) {
    addrinfo indices{};
    indices.ai_family = famille == FamilleAdresse::ipv4 ? AF_INET : AF_INET6;
    indices.ai_socktype = SOCK_STREAM;
    indices.ai_flags = 0;
    addrinfo* resultats = nullptr;
    if (::getaddrinfo(hote.c_str(), "443", &indices, &resultats) != 0 || resultats == nullptr) return {};
    std::vector<std::string> adresses;
    for (addrinfo* r = resultats; r != nullptr; r = r->ai_next) {
        char tampon[1025];
        if (::getnameinfo(r->ai_addr, r->ai_addrlen, tampon, sizeof tampon, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        tampon[sizeof tampon - 1] = '\0';
        adresses.push_back(reparerUTF8(std::string_view(tampon, std::strlen(tampon))));
    }
    ::freeaddrinfo(resultats);
    return adresses;
}

}  // namespace sentrelle::plateforme
