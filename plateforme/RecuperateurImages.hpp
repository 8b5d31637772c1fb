#pragma once
// The fetcher of page images for the browser's screening: data: stays with the caller; this takes http and
// https addresses only, with a time limit, a size cap enforced while receiving and a referer. Separate from
// the account-server client (which speaks https to one server only).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/FileSerie.hpp"

namespace sentrelle::plateforme {

struct RequeteImage {
    std::string url;             // http or https; anything else gives none at once
    std::string referent;        // sent as "Referer" when not empty
    double delai = 15;           // seconds for the whole transfer
    size_t tailleMax = 8388608;  // a longer body is abandoned as it arrives
    // Tests: a CA bundle replacing the system's, and a proxy ("http://127.0.0.1:port"); empty: none.
    std::string fichierCA;
    std::string proxy;
    // Tests: with `fichierCA` only, the certificate need not name the host (stand-in sites share one).
    bool nomHoteLibre = false;
};

// The body (whatever the status and type), or none on a transport error, a refused scheme or a body over the
// cap. `fini` runs on `retour`. The transfer runs on a thread of its own.
void recupererImageWeb(RequeteImage requete, std::shared_ptr<FileSerie> retour,
                       std::function<void(std::optional<std::vector<uint8_t>>)> fini);
// The same, waiting for the answer (the worker threads and the tests).
std::optional<std::vector<uint8_t>> recupererImageWebBloquant(const RequeteImage& requete);

}  // namespace sentrelle::plateforme
