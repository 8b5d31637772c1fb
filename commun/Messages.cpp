#include "commun/Messages.hpp"

#include <cstring>

#include "plateforme/base/Descripteurs.hpp"

namespace sentrelle {

namespace {

// Strict reading: a field present with the wrong type makes the whole line unreadable.
template <typename T>
bool prendre(const json::Champ<T>& c, std::optional<T>& cible) {
    if (c.lecture == json::Lecture::mauvaisType) return false;
    cible = c.valeur;
    return true;
}

std::optional<Json> objetDeLigne(std::string_view ligne) {
    auto v = analyserJSON(ligne);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

template <typename T>
void poser(Json& o, const char* cle, const std::optional<T>& v) {
    if (v) o[cle] = *v;
}

}  // namespace

std::optional<MessageAgent> MessageAgent::lire(std::string_view ligne) {
    auto o = objetDeLigne(ligne);
    if (!o) return std::nullopt;
    MessageAgent m;
    auto type = json::champTexte(*o, "type");
    if (type.lecture != json::Lecture::ok) return std::nullopt;
    m.type = *type.valeur;
    using namespace json;
    if (!prendre(champTexte(*o, "version"), m.version) || !prendre(champBooleen(*o, "permissionEcran"), m.permissionEcran) ||
        !prendre(champBooleen(*o, "adaActive"), m.adaActive) || !prendre(champEntier(*o, "analyses"), m.analyses) ||
        !prendre(champEntier(*o, "blocages"), m.blocages) || !prendre(champTexte(*o, "detail"), m.detail) ||
        !prendre(champTexte(*o, "pin"), m.pin) || !prendre(champEntier(*o, "minutes"), m.minutes) ||
        !prendre(champTexte(*o, "vecteur"), m.vecteur))
        return std::nullopt;
    return m;
}

std::string MessageAgent::versTexte() const {
    Json o = Json::object();
    o["type"] = type;
    poser(o, "version", version);
    poser(o, "permissionEcran", permissionEcran);
    poser(o, "adaActive", adaActive);
    poser(o, "analyses", analyses);
    poser(o, "blocages", blocages);
    poser(o, "detail", detail);
    poser(o, "pin", pin);
    poser(o, "minutes", minutes);
    poser(o, "vecteur", vecteur);
    return ecrireJSON(o);
}

std::optional<MessageService> MessageService::lire(std::string_view ligne) {
    auto o = objetDeLigne(ligne);
    if (!o) return std::nullopt;
    MessageService m;
    auto type = json::champTexte(*o, "type");
    if (type.lecture != json::Lecture::ok) return std::nullopt;
    m.type = *type.valeur;
    using namespace json;
    if (const Json* p = trouver(*o, "politique")) {
        auto pol = PolitiqueMac::lire(*p);
        if (!pol) return std::nullopt;
        m.politique = pol;
    }
    if (!prendre(champBooleen(*o, "active"), m.active) || !prendre(champBooleen(*o, "protege"), m.protege) ||
        !prendre(champTexte(*o, "verrou"), m.verrou) || !prendre(champEntier(*o, "minutesUtilisees"), m.minutesUtilisees) ||
        !prendre(champEntier(*o, "limiteMinutes"), m.limiteMinutes) ||
        !prendre(champTexte(*o, "finCouvreFeu"), m.finCouvreFeu) ||
        !prendre(champFlottant(*o, "deblocageJusqua"), m.deblocageJusqua) ||
        !prendre(champFlottant(*o, "pauseADAJusqua"), m.pauseADAJusqua) ||
        !prendre(champBooleen(*o, "secoursDNS"), m.secoursDNS) || !prendre(champTexte(*o, "clientCode"), m.clientCode) ||
        !prendre(champTexte(*o, "token"), m.token) || !prendre(champTexte(*o, "apiBase"), m.apiBase) ||
        !prendre(champBooleen(*o, "ok"), m.ok) || !prendre(champTexte(*o, "message"), m.message))
        return std::nullopt;
    return m;
}

std::string MessageService::versTexte() const {
    Json o = Json::object();
    o["type"] = type;
    poser(o, "active", active);
    poser(o, "protege", protege);
    if (politique) o["politique"] = politique->versJSON();
    poser(o, "verrou", verrou);
    poser(o, "minutesUtilisees", minutesUtilisees);
    poser(o, "limiteMinutes", limiteMinutes);
    poser(o, "finCouvreFeu", finCouvreFeu);
    poser(o, "deblocageJusqua", deblocageJusqua);
    poser(o, "pauseADAJusqua", pauseADAJusqua);
    poser(o, "secoursDNS", secoursDNS);
    poser(o, "clientCode", clientCode);
    poser(o, "token", token);
    poser(o, "apiBase", apiBase);
    poser(o, "ok", ok);
    poser(o, "message", message);
    return ecrireJSON(o);
}

std::vector<std::string> DecoupeLignes::ajouter(std::string_view octets) {
    std::vector<std::string> lignes;
    tampon.append(octets);
    size_t debut = 0;
    for (;;) {
        size_t fin = tampon.find('\n', debut);
        if (fin == std::string::npos) break;
        if (fin > debut) lignes.emplace_back(tampon, debut, fin - debut);
        debut = fin + 1;
    }
    tampon.erase(0, debut);
    if (tampon.size() > tailleMax) tampon.clear();
    return lignes;
}

bool ecrireTout(int descripteur, std::string_view octets) {
    const char* p = octets.data();
    size_t reste = octets.size();
    while (reste > 0) {
        ssize_t n = plateforme::ecrireUneFois(descripteur, p, reste);
        if (n <= 0) return false;
        p += n;
        reste -= static_cast<size_t>(n);
    }
    return true;
}

bool remplirCheminSocket(char* tampon, size_t taille, std::string_view chemin) {
    if (taille == 0) return false;
    if (chemin.size() + 1 > taille || chemin.find('\0') != std::string_view::npos) {
        tampon[0] = '\0';
        return false;
    }
    std::memcpy(tampon, chemin.data(), chemin.size());
    tampon[chemin.size()] = '\0';
    return true;
}

}  // namespace sentrelle
