#pragma once
// The fetcher of page images for the browser's screening: data: stays with the caller; this takes http and
// https addresses only, with a time limit, a size cap enforced while receiving and a referer. Separate from
// the account-server client (which speaks https to one server only).
//
// Every asynchronous fetch of the process goes through one fetcher: one thread driving all transfers, at
// most `transfertsMax` of them in flight (`transfertsParPageMax` for one page), the others waiting in turn,
// page after page. A page that already has `attentesParPageMax` requests waiting gets none for the next ones
// (those images stay hidden), so a page of thousands of images that never arrive holds a bounded number of
// threads, sockets and bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/base/FileSerie.hpp"

namespace sentrelle::plateforme {

struct RequeteImage {
    std::string url;               // http or https; anything else gives none at once
    std::string referent;          // sent as "Referer" when not empty
    std::string agentUtilisateur;  // sent as "User-Agent" when not empty (the web view's own)
    std::string origine;           // sent as "Origin" when not empty (a cross-origin load of the page)
    double delai = 15;             // seconds for the whole transfer, from its start
    size_t tailleMax = 8388608;    // a longer body is abandoned as it arrives
    // The page the image belongs to (any value that tells the caller's pages apart; 0 is one page too).
    uintptr_t page = 0;
    // Tests: a CA bundle replacing the system's, and a proxy ("http://127.0.0.1:port"); empty: none.
    std::string fichierCA;
    std::string proxy;
    // Tests: with `fichierCA` only, the certificate need not name the host (stand-in sites share one).
    bool nomHoteLibre = false;
};

// A page's key: the tab that shows it and its address without the fragment (a page that goes elsewhere
// starts a new queue, so the requests of the page it left never hold up the next one; one that only changes
// its fragment is the same document and keeps its queue and its bounds).
uintptr_t clePage(const void* onglet, const std::optional<std::string>& adresse);

inline constexpr size_t transfertsMax = 16;
inline constexpr size_t transfertsParPageMax = 6;
inline constexpr size_t attentesParPageMax = 256;

// A fetched body with what its server said of it (the last response's, after redirects).
struct ImageRecue {
    std::vector<uint8_t> corps;
    std::string typeContenu;        // Content-Type
    std::string accesOrigine;       // Access-Control-Allow-Origin
    std::string accesIdentifiants;  // Access-Control-Allow-Credentials
};

// The body (whatever the status and type), or none on a transport error, a refused scheme, a body over the
// cap or a page with too many requests waiting. `fini` runs on `retour`.
void recupererImageWeb(RequeteImage requete, std::shared_ptr<FileSerie> retour,
                       std::function<void(std::optional<std::vector<uint8_t>>)> fini);
// The same with the response's headers.
void recupererImageWebEntetes(RequeteImage requete, std::shared_ptr<FileSerie> retour,
                              std::function<void(std::optional<ImageRecue>)> fini);
// The same, waiting for the answer on the calling thread (tools and tests).
std::optional<std::vector<uint8_t>> recupererImageWebBloquant(const RequeteImage& requete);

// The fetcher's load at this instant (checks).
struct EtatRecuperateur {
    size_t enVol = 0, enAttente = 0;
};
EtatRecuperateur etatRecuperateur();

}  // namespace sentrelle::plateforme
