// The account-server client.
#include "protection/ClientAPI.hpp"


#include "plateforme/reseau/ClientHTTP.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "protection/Globaux.hpp"

namespace sentrelle {

namespace {

using plateforme::RequeteHTTP;

[[noreturn]] void illisible(const std::string& detail) {
    throw ClientAPI::ErreurDecodage("Réponse du serveur illisible (" + detail + ").");
}

const Json& objetRacine(const Json& reponse) {
    if (!reponse.is_object()) illisible("objet JSON attendu");
    return reponse;
}

template <typename T>
std::optional<T> facultatif(const json::Champ<T>& champ, std::string_view cle) {
    if (champ.lecture == json::Lecture::mauvaisType) illisible("« " + std::string(cle) + " » de mauvais type");
    return champ.valeur;
}

template <typename T>
T requis(const json::Champ<T>& champ, std::string_view cle) {
    if (champ.lecture == json::Lecture::absent) illisible("« " + std::string(cle) + " » manquant");
    if (champ.lecture == json::Lecture::mauvaisType || !champ.valeur)
        illisible("« " + std::string(cle) + " » de mauvais type");
    return *champ.valeur;
}

// A dotted IPv4 address of the loopback network 127.0.0.0/8.
bool ipv4Bouclage(std::string_view hote) {
    int parties = 0;
    size_t i = 0;
    int premiere = -1;
    while (i <= hote.size()) {
        size_t fin = hote.find('.', i);
        if (fin == std::string_view::npos) fin = hote.size();
        std::string_view p = hote.substr(i, fin - i);
        if (p.empty() || p.size() > 3) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        if (parties == 0) premiere = v;
        ++parties;
        i = fin + 1;
        if (fin == hote.size()) break;
    }
    return parties == 4 && premiere == 127;
}

}  // namespace

// ----- Update order ---------------------------------------------------------------------------------

std::optional<OrdreMiseAJour> OrdreMiseAJour::lire(const Json& valeur) {
    if (!valeur.is_object()) return std::nullopt;
    auto targetVersion = json::champTexte(valeur, "targetVersion");
    auto url = json::champTexte(valeur, "url");
    auto sha = json::champTexte(valeur, "sha256");
    auto taille = json::champEntier(valeur, "sizeBytes");
    auto mode = json::champTexte(valeur, "mode");
    for (auto l : {targetVersion.lecture, url.lecture, sha.lecture})
        if (l != json::Lecture::ok) return std::nullopt;
    if (taille.lecture == json::Lecture::mauvaisType || mode.lecture == json::Lecture::mauvaisType) return std::nullopt;
    OrdreMiseAJour o;
    o.targetVersion = *targetVersion.valeur;
    o.url = *url.valeur;
    o.sha256 = *sha.valeur;
    o.sizeBytes = taille.valeur;
    o.mode = mode.valeur;
    return o;
}

Json OrdreMiseAJour::versJSON() const {
    Json j = Json::object();
    j["targetVersion"] = targetVersion;
    j["url"] = url;
    j["sha256"] = sha256;
    if (sizeBytes) j["sizeBytes"] = *sizeBytes;
    if (mode) j["mode"] = *mode;
    return j;
}

// ----- Replies --------------------------------------------------------------------------------------

ClientAPI::Validation ClientAPI::Validation::decoder(const Json& reponse) {
    const Json& o = objetRacine(reponse);
    Validation v;
    v.valid = requis(json::champBooleen(o, "valid"), "valid");
    v.reason = facultatif(json::champTexte(o, "reason"), "reason");
    v.pin = facultatif(json::champTexte(o, "pin"), "pin");
    v.token = facultatif(json::champTexte(o, "token"), "token");
    v.prenom = facultatif(json::champTexte(o, "prenom"), "prenom");
    v.nom = facultatif(json::champTexte(o, "nom"), "nom");
    return v;
}

ClientAPI::Ok ClientAPI::Ok::decoder(const Json& reponse) {
    const Json& o = objetRacine(reponse);
    Ok ok;
    ok.success = facultatif(json::champBooleen(o, "success"), "success");
    return ok;
}

std::optional<ClientAPI::Ok> ClientAPI::Ok::decoderFacultatif(const Json& reponse) {
    if (reponse.is_null()) return std::nullopt;
    return decoder(reponse);
}

ClientAPI::R ClientAPI::R::decoder(const Json& reponse) {
    const Json& o = objetRacine(reponse);
    R r;
    r.newPinHash = facultatif(json::champTexte(o, "newPinHash"), "newPinHash");
    return r;
}

ClientAPI::ReponsePolitique ClientAPI::ReponsePolitique::decoder(const Json& reponse) {
    const Json& o = objetRacine(reponse);
    ReponsePolitique r;
    if (const Json* p = json::trouver(o, "windowsPolicy")) {
        r.windowsPolicy = PolitiqueMac::lire(*p);
        if (!r.windowsPolicy) illisible("« windowsPolicy » de mauvais type");
    }
    r.version = facultatif(json::champEntier(o, "version"), "version");
    if (const Json* u = json::trouver(o, "update")) {
        r.update = OrdreMiseAJour::lire(*u);
        if (!r.update) illisible("« update » invalide");
    }
    return r;
}

// ----- Client ---------------------------------------------------------------------------------------

bool ClientAPI::baseUtilisable(std::string_view texte) {
    for (unsigned char c : texte)
        if (c <= 0x20 || c >= 0x7f) return false;
    if (texte.find_first_of("?#\\") != std::string_view::npos) return false;
    size_t sep = texte.find("://");
    if (sep == std::string_view::npos) return false;
    std::string schema = plateforme::minusculesASCII(texte.substr(0, sep));
    if (schema != "https" && schema != "http") return false;
    std::string_view reste = texte.substr(sep + 3);
    std::string_view autorite = reste.substr(0, reste.find('/'));
    // Credentials in the base are never sent, and they would make the host ambiguous.
    if (autorite.empty() || autorite.find('@') != std::string_view::npos) return false;
    std::string_view hote;
    std::string_view port;
    if (autorite.front() == '[') {
        size_t fin = autorite.find(']');
        if (fin == std::string_view::npos || fin < 2) return false;
        hote = autorite.substr(0, fin + 1);
        std::string_view apres = autorite.substr(fin + 1);
        if (!apres.empty()) {
            if (apres.front() != ':') return false;
            port = apres.substr(1);
            if (port.empty()) return false;
        }
    } else {
        size_t deuxPoints = autorite.find(':');
        hote = autorite.substr(0, deuxPoints);
        if (deuxPoints != std::string_view::npos) {
            port = autorite.substr(deuxPoints + 1);
            if (port.empty()) return false;
        }
    }
    if (hote.empty()) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    if (port.size() > 5) return false;
    if (schema == "http") {
        // Never in the product: only a test harness lets the HTTP layer speak plain http, and only to
        // this machine. Everything else must be verified TLS.
        std::string h = plateforme::minusculesASCII(hote);
        if (h != "localhost" && h != "[::1]" && !ipv4Bouclage(h)) return false;
    }
    std::string normalise = schema + std::string(texte.substr(sep));
    return plateforme::urlAcceptable(normalise);
}

ClientAPI::ClientAPI(std::string_view base) {
    if (baseUtilisable(base)) {
        size_t sep = base.find("://");
        base_ = plateforme::minusculesASCII(base.substr(0, sep)) + std::string(base.substr(sep));
    } else {
        base_ = plateforme::reglages().baseAPI;
    }
}

std::string ClientAPI::url(std::string_view chemin, const Requete& requete) const {
    std::string u = base_;
    while (!u.empty() && u.back() == '/' && u.size() > u.find("://") + 3) u.pop_back();
    size_t debut = chemin.find_first_not_of('/');
    std::string_view composant = debut == std::string_view::npos ? std::string_view{} : chemin.substr(debut);
    u += '/';
    u += composant;
    if (!requete.empty()) {
        char sep = '?';
        for (const auto& [nom, valeur] : requete) {
            u += sep;
            u += plateforme::encoderComposant(nom);
            u += '=';
            u += plateforme::encoderComposant(valeur);
            sep = '&';
        }
    }
    return u;
}

Json ClientAPI::requete(const std::string& methode, std::string_view chemin, const Requete& requete,
                        const std::optional<Json>& corps) const {
    RequeteHTTP r;
    r.methode = methode;
    r.url = url(chemin, requete);
    r.entetes.emplace_back("User-Agent", "Sentrelle-macOS/" + versionService());
    if (corps) {
        r.entetes.emplace_back("Content-Type", "application/json");
        r.corps = ecrireJSON(*corps);
    }
    r.delaiSecondes = delaiSecondes;
    r.tailleMaxReponse = tailleMaxReponse;

    plateforme::ReponseHTTP reponse = plateforme::envoyerRequete(r);

    if (reponse.statut >= 200 && reponse.statut <= 299) {
        auto valeur = analyserJSON(reponse.corps);
        if (!valeur) illisible(reponse.corps.empty() ? "réponse vide" : "JSON invalide");
        return std::move(*valeur);
    }
    if (auto valeur = analyserJSON(reponse.corps); valeur && valeur->is_object()) {
        auto erreur = json::champTexte(*valeur, "error");
        if (erreur.lecture == json::Lecture::ok && erreur.valeur) throw Erreur(*erreur.valeur, reponse.statut);
    }
    throw Erreur("HTTP " + std::to_string(reponse.statut), reponse.statut);
}

void ClientAPI::poster(std::string_view chemin, const Json& corps) const {
    (void)Ok::decoderFacultatif(requete("POST", chemin, {}, corps));
}

ClientAPI::Requete ClientAPI::requeteFiche(const Config& config) {
    return {{"clientCode", config.clientCode}, {"token", config.token}, {"deviceId", config.deviceId}};
}

ClientAPI::Validation ClientAPI::validerClient(const std::string& code) const {
    Json corps = Json::object();
    corps["clientCode"] = code;
    return Validation::decoder(requete("POST", "/validate-client", {}, corps));
}

void ClientAPI::envoyerBattement(const Config& config, const Json& rapport) const {
    Json corps = Json::object();
    corps["clientCode"] = config.clientCode;
    corps["token"] = config.token;
    corps["deviceId"] = config.deviceId;
    corps["heartbeat"] = rapport;
    (void)Ok::decoder(requete("POST", "/heartbeat", {}, corps));
}

std::pair<std::optional<PolitiqueMac>, std::optional<OrdreMiseAJour>>
ClientAPI::recupererPolitique(const Config& config) const {
    ReponsePolitique r = ReponsePolitique::decoder(requete("GET", "/windows-policy", requeteFiche(config)));
    if (r.windowsPolicy) r.windowsPolicy->version = r.version.value_or(0);
    return {std::move(r.windowsPolicy), std::move(r.update)};
}

ClientAPI::R ClientAPI::lireNouveauPin(const Config& config) const {
    return R::decoder(requete("GET", "/read", requeteFiche(config)));
}

}  // namespace sentrelle
