#pragma once
// The account-server client: one base URL, a generic JSON request and the named calls of the daemon.
// Every call blocks the calling thread (the HTTP stack is synchronous): run it off the service queue
// and hand the result back to that queue before touching shared state.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "commun/Json.hpp"
#include "commun/PolitiqueMac.hpp"
#include "protection/Config.hpp"

namespace sentrelle {

// The self-update's order: the `update` object of a policy reply, handed to the updater as decoded.
struct OrdreMiseAJour {
    std::string targetVersion;
    std::string url;
    std::string sha256;
    std::optional<int64_t> sizeBytes;
    std::optional<std::string> mode;  // "tonight": only in the night window; anything else: at once

    // Strict reading: the three texts required, the two optionals absent, null or of their type.
    // Nothing when the value does not fit.
    static std::optional<OrdreMiseAJour> lire(const Json& valeur);
    Json versJSON() const;
    bool operator==(const OrdreMiseAJour&) const = default;
};

class ClientAPI {
public:
    // The error the client raises itself for a reply outside 2xx: what() is the server's `error` text,
    // or "HTTP <status>".
    class Erreur : public std::runtime_error {
    public:
        Erreur(const std::string& texte, long statut) : std::runtime_error(texte), statut_(statut) {}
        long statut() const { return statut_; }
    private:
        long statut_;
    };
    // A 2xx reply whose body does not decode as the expected reply.
    class ErreurDecodage : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // Transport failures arrive as plateforme::ErreurTransport (ClientHTTP.hpp). Callers only use what().

    // Reply of POST /validate-client.
    struct Validation {
        bool valid = false;
        std::optional<std::string> reason;
        std::optional<std::string> pin;
        std::optional<std::string> token;
        std::optional<std::string> prenom;
        std::optional<std::string> nom;
        // Throws ErreurDecodage.
        static Validation decoder(const Json& reponse);
    };
    // Acknowledgement of POST /heartbeat, /device/update-status and /alert/bypass-attempt.
    struct Ok {
        std::optional<bool> success;
        // An object; throws ErreurDecodage.
        static Ok decoder(const Json& reponse);
        // An object or the JSON literal null (nothing); throws ErreurDecodage.
        static std::optional<Ok> decoderFacultatif(const Json& reponse);
    };
    // Reply of GET /read.
    struct R {
        std::optional<std::string> newPinHash;
        static R decoder(const Json& reponse);
    };
    // Reply of GET /windows-policy.
    struct ReponsePolitique {
        std::optional<PolitiqueMac> windowsPolicy;
        std::optional<int64_t> version;
        std::optional<OrdreMiseAJour> update;
        static ReponsePolitique decoder(const Json& reponse);
    };

    using Requete = std::map<std::string, std::string>;

    // The base parsed from the text; the built-in base (settings) when the text is not a usable URL:
    // https with a host and no query or fragment (plain http to a loopback address only in test harnesses,
    // see plateforme::permettreHttpLocalPourTests).
    explicit ClientAPI(std::string_view base);
    const std::string& base() const { return base_; }
    // Whether a text would be kept as the base.
    static bool baseUtilisable(std::string_view texte);

    // The request URL: the base, one slash, the path, then the query items percent-encoded.
    std::string url(std::string_view chemin, const Requete& requete) const;

    // One request: returns the parsed JSON body of a 2xx reply (possibly null). Throws
    // plateforme::ErreurTransport, ErreurDecodage (2xx body not JSON, empty included) or Erreur (other status).
    Json requete(const std::string& methode, std::string_view chemin, const Requete& requete,
                 const std::optional<Json>& corps = std::nullopt) const;

    // POST whose reply is an optional Ok, discarded (update progress report, bypass alert).
    void poster(std::string_view chemin, const Json& corps) const;

    Validation validerClient(const std::string& code) const;
    // POST /heartbeat {clientCode, token, deviceId, heartbeat: rapport}.
    void envoyerBattement(const Config& config, const Json& rapport) const;
    // The policy with its version replaced by the reply's (0 when absent), and the update order.
    std::pair<std::optional<PolitiqueMac>, std::optional<OrdreMiseAJour>> recupererPolitique(const Config& config) const;
    R lireNouveauPin(const Config& config) const;

    // Query of a record: clientCode, token, deviceId.
    static Requete requeteFiche(const Config& config);

    // Limits of every call.
    static constexpr double delaiSecondes = 60;
    static constexpr size_t tailleMaxReponse = 4u << 20;

private:
    std::string base_;
};

}  // namespace sentrelle
