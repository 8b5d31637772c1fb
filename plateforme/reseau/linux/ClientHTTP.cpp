// HTTPS requests and downloads over libcurl's easy interface: one transfer per call, on the caller's thread.
#include "plateforme/reseau/ClientHTTP.hpp"
#include "plateforme/reseau/linux/Curl.hpp"

#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

namespace sentrelle::plateforme {

namespace {

struct LibererEasy {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct LibererListe {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct LibererUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct LibererTexteCurl {
    void operator()(char* p) const { curl_free(p); }
};
using Easy = std::unique_ptr<CURL, LibererEasy>;
using Liste = std::unique_ptr<curl_slist, LibererListe>;
using Url = std::unique_ptr<CURLU, LibererUrl>;
using TexteCurl = std::unique_ptr<char, LibererTexteCurl>;

std::string partieUrl(CURLU* u, CURLUPart partie) {
    char* p = nullptr;
    if (curl_url_get(u, partie, &p, 0) != CURLUE_OK || !p) return {};
    TexteCurl garde(p);
    return p;
}

// 127.0.0.0/8, ::1 or the name localhost, as curl's URL parser gives the host (IPv6 in brackets).
bool hoteDeBouclage(const std::string& brut) {
    std::string hote = minusculesASCII(brut);
    if (hote == "localhost") return true;
    if (hote.size() > 2 && hote.front() == '[' && hote.back() == ']') {
        in6_addr a6{};
        return inet_pton(AF_INET6, hote.substr(1, hote.size() - 2).c_str(), &a6) == 1 &&
               IN6_IS_ADDR_LOOPBACK(&a6);
    }
    in_addr a4{};
    return inet_pton(AF_INET, hote.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

// Plain http to loopback, for test harnesses only (see permettreHttpLocalPourTests).
std::atomic<bool> httpLocalPermis{false};

// A URL parsed once by curl's own parser: what is checked is exactly what the transfer uses.
struct UrlVerifiee {
    Url url;
    bool acceptable = false;
    bool httpLocal = false;  // plain http to a loopback host
};

UrlVerifiee verifierUrl(const std::string& texte) {
    UrlVerifiee v;
    initialiserCurl();
    v.url.reset(curl_url());
    if (!v.url || curl_url_set(v.url.get(), CURLUPART_URL, texte.c_str(), 0) != CURLUE_OK) return v;
    std::string schema = minusculesASCII(partieUrl(v.url.get(), CURLUPART_SCHEME));
    std::string hote = partieUrl(v.url.get(), CURLUPART_HOST);
    if (hote.empty()) return v;
    if (schema == "https") {
        v.acceptable = true;
    } else if (schema == "http" && httpLocalPermis.load() && hoteDeBouclage(hote)) {
        v.acceptable = true;
        v.httpLocal = true;
    }
    return v;
}

// Characters of an HTTP token (method, header name).
bool estToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (std::isalnum(c)) continue;
        if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == 0) return false;
    }
    return true;
}

// A header value must stay one line: a CR, LF or NUL would end it early and start another header.
bool valeurSure(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

long millisecondes(double secondes, double parDefaut) {
    if (!std::isfinite(secondes) || secondes <= 0) secondes = parDefaut;
    double ms = std::ceil(secondes * 1000);
    return ms > 86'400'000.0 ? 86'400'000L : static_cast<long>(ms);
}

// The settings every transfer shares.
void reglerTransfert(CURL* h, const UrlVerifiee& u) {
    curl_easy_setopt(h, CURLOPT_CURLU, u.url.get());
    reglerSecurite(h, reglages().fichierCA, u.httpLocal);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
}

// The French description of a failed transfer. Never built from curl's error buffer, which can hold the
// URL and with it the tokens it carries.
std::string texteErreur(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Protocole refusé : seul https est accepté.";
        case CURLE_URL_MALFORMAT:
            return "Adresse invalide.";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Serveur introuvable.";
        case CURLE_COULDNT_CONNECT:
            return "Connexion au serveur impossible.";
        case CURLE_OPERATION_TIMEDOUT:
            return "Délai dépassé : le serveur ne répond pas.";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Certificat du serveur refusé.";
        case CURLE_SSL_CACERT_BADFILE:
            return "Certificats de confiance illisibles.";
        case CURLE_SSL_CONNECT_ERROR:
            return "Échec de la connexion sécurisée.";
        case CURLE_TOO_MANY_REDIRECTS:
            return "Trop de redirections.";
        case CURLE_FILESIZE_EXCEEDED:
            return "Réponse trop volumineuse.";
        case CURLE_GOT_NOTHING:
            return "Le serveur n'a rien répondu.";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "Connexion interrompue.";
        case CURLE_PARTIAL_FILE:
            return "Réponse incomplète.";
        case CURLE_WEIRD_SERVER_REPLY:
            return "Réponse du serveur illisible.";
        default:
            return std::string("Échec de la requête (") + curl_easy_strerror(code) + ").";
    }
}

const char* const texteTropVolumineux = "Réponse trop volumineuse.";
const char* const texteUrlRefusee = "Adresse refusée : seul https est accepté.";

struct CorpsRecu {
    std::string corps;
    size_t max = 0;
    bool trop = false;
};

size_t recevoirCorps(char* octets, size_t taille, size_t nombre, void* contexte) {
    auto& c = *static_cast<CorpsRecu*>(contexte);
    size_t n = taille * nombre;
    if (n > c.max - c.corps.size()) {
        c.trop = true;
        return 0;  // stops the transfer
    }
    c.corps.append(octets, n);
    return n;
}

struct FluxRecu {
    int fd = -1;
    uint64_t max = 0;
    uint64_t ecrits = 0;
    const std::function<void(const char*, size_t)>* surOctets = nullptr;
    bool trop = false;
    int erreurEcriture = 0;
    std::exception_ptr exception;
};

bool ecrireToutDescripteur(int fd, const char* octets, size_t n, int& erreur) {
    size_t fait = 0;
    while (fait < n) {
        ssize_t r = ::write(fd, octets + fait, n - fait);
        if (r >= 0) {
            fait += static_cast<size_t>(r);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        erreur = errno;
        return false;
    }
    return true;
}

size_t recevoirFlux(char* octets, size_t taille, size_t nombre, void* contexte) {
    auto& f = *static_cast<FluxRecu*>(contexte);
    size_t n = taille * nombre;
    if (f.max != 0 && n > f.max - f.ecrits) {
        f.trop = true;
        return 0;
    }
    try {
        if (f.surOctets && *f.surOctets) (*f.surOctets)(octets, n);
    } catch (...) {
        // Nothing may be thrown through curl: kept and thrown again once the transfer has stopped.
        f.exception = std::current_exception();
        return 0;
    }
    if (!ecrireToutDescripteur(f.fd, octets, n, f.erreurEcriture)) return 0;
    f.ecrits += n;
    return n;
}

}  // namespace

ReponseHTTP envoyerRequete(const RequeteHTTP& requete) {
    UrlVerifiee u = verifierUrl(requete.url);
    if (!u.acceptable) throw ErreurTransport(texteUrlRefusee);
    if (!estToken(requete.methode)) throw ErreurTransport("Méthode HTTP invalide.");

    Liste entetes;
    bool attenteFixee = false;
    for (const auto& [nom, valeur] : requete.entetes) {
        if (!estToken(nom) || !valeurSure(valeur)) throw ErreurTransport("En-tête HTTP invalide.");
        if (minusculesASCII(nom) == "expect") attenteFixee = true;
        // "Nom;" is how curl sends a header with an empty value ("Nom:" would remove it).
        std::string ligne = valeur.empty() ? nom + ";" : nom + ": " + valeur;
        curl_slist* l = curl_slist_append(entetes.get(), ligne.c_str());
        if (!l) throw ErreurTransport("Mémoire insuffisante.");
        entetes.release();
        entetes.reset(l);
    }
    // No "Expect: 100-continue" round trip before large bodies.
    if (!attenteFixee && requete.corps) {
        curl_slist* l = curl_slist_append(entetes.get(), "Expect:");
        if (!l) throw ErreurTransport("Mémoire insuffisante.");
        entetes.release();
        entetes.reset(l);
    }

    Easy h(curl_easy_init());
    if (!h) throw ErreurTransport("Mémoire insuffisante.");
    reglerTransfert(h.get(), u);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, millisecondes(requete.delaiSecondes, 60));
    if (entetes) curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, entetes.get());

    const std::string& methode = requete.methode;
    if (requete.corps) {
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps->size()));
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, requete.corps->data());
        if (methode != "POST") curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, methode.c_str());
    } else if (methode == "HEAD") {
        curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    } else if (methode == "POST") {
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, "");
    } else if (methode != "GET") {
        curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, methode.c_str());
    }

    CorpsRecu recu;
    recu.max = requete.tailleMaxReponse;
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, recevoirCorps);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &recu);
    // An announced length over the cap is refused before the body comes.
    if (recu.max > 0)
        curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(recu.max));

    CURLcode code = curl_easy_perform(h.get());
    if (recu.trop) throw ErreurTransport(texteTropVolumineux);
    if (code != CURLE_OK) throw ErreurTransport(texteErreur(code));

    ReponseHTTP reponse;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &reponse.statut);
    reponse.corps = std::move(recu.corps);
    return reponse;
}

std::pair<long, uint64_t> telecharger(const Telechargement& t) {
    UrlVerifiee u = verifierUrl(t.url);
    if (!u.acceptable) throw ErreurTransport(texteUrlRefusee);
    if (t.descripteur < 0) throw ErreurTransport("Téléchargement impossible : aucun fichier de destination.");

    Easy h(curl_easy_init());
    if (!h) throw ErreurTransport("Mémoire insuffisante.");
    reglerTransfert(h.get(), u);
    // No total time-out: a large file may take long. A transfer that stops moving fails instead.
    long inactivite = (millisecondes(t.delaiInactiviteSecondes, 60) + 999) / 1000;
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, inactivite);

    FluxRecu flux;
    flux.fd = t.descripteur;
    flux.max = t.tailleMax;
    flux.surOctets = &t.surOctets;
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, recevoirFlux);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &flux);
    if (flux.max > 0 && flux.max <= static_cast<uint64_t>(LLONG_MAX))
        curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(flux.max));

    CURLcode code = curl_easy_perform(h.get());
    if (flux.exception) std::rethrow_exception(flux.exception);
    if (flux.trop) throw ErreurTransport(texteTropVolumineux);
    if (flux.erreurEcriture != 0)
        throw ErreurTransport(std::string("Écriture du téléchargement impossible : ") +
                              std::strerror(flux.erreurEcriture) + ".");
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw ErreurTransport("Téléchargement interrompu : le serveur n'envoie plus rien.");
    if (code != CURLE_OK) throw ErreurTransport(texteErreur(code));

    long statut = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &statut);
    return {statut, flux.ecrits};
}

bool urlAcceptable(const std::string& url) { return verifierUrl(url).acceptable; }

void permettreHttpLocalPourTests(bool permis) { httpLocalPermis.store(permis); }

std::string encoderComposant(const std::string& texte) {
    static const char hexa[] = "0123456789ABCDEF";
    std::string sortie;
    sortie.reserve(texte.size() * 3);
    for (unsigned char c : texte) {
        bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (libre) {
            sortie += static_cast<char>(c);
        } else {
            sortie += '%';
            sortie += hexa[c >> 4];
            sortie += hexa[c & 0x0F];
        }
    }
    return sortie;
}

}  // namespace sentrelle::plateforme
