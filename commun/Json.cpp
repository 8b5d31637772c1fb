#include "commun/Json.hpp"

#include <cmath>

namespace sentrelle {

namespace {
// Builds the document like nlohmann's own parser, but keeps an integer literal too large for 64 bits
// from rounding back into the 64-bit range (-9223372036854775809 would become exactly -2^63 as a double):
// such a literal is moved one step further out, so the integer reader refuses it.
class Constructeur : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    using Base::Base;
    bool number_float(double v, const std::string& brut) {
        if (brut.find_first_of(".eE") == std::string::npos && std::isfinite(v))
            v = std::nextafter(v, v < 0 ? -INFINITY : INFINITY);
        return Base::number_float(v, brut);
    }
};
}  // namespace

std::optional<Json> analyserJSON(std::string_view texte) {
    try {
        Json resultat;
        Constructeur sax(resultat, false);
        if (!Json::sax_parse(texte.begin(), texte.end(), &sax)) return std::nullopt;
        if (resultat.is_discarded()) return std::nullopt;
        return resultat;
    } catch (...) {
        return std::nullopt;
    }
}

std::string ecrireJSON(const Json& valeur) {
    return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace json {

std::optional<bool> booleen(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

std::optional<int64_t> entier(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> flottant(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return std::nullopt;
}

std::optional<std::string> texte(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

std::optional<std::vector<std::string>> listeTextes(const Json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> r;
    r.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_string()) return std::nullopt;
        r.push_back(e.get<std::string>());
    }
    return r;
}

Json tableau(const std::vector<std::string>& textes) {
    Json a = Json::array();
    for (const auto& t : textes) a.push_back(t);
    return a;
}

const Json* trouver(const Json& objet, std::string_view cle) {
    if (!objet.is_object()) return nullptr;
    auto it = objet.find(std::string(cle));
    if (it == objet.end() || it->is_null()) return nullptr;
    return &*it;
}

template <typename T, typename F>
static Champ<T> champ(const Json& objet, std::string_view cle, F lire) {
    Champ<T> c;
    const Json* v = trouver(objet, cle);
    if (!v) return c;
    c.valeur = lire(*v);
    c.lecture = c.valeur ? Lecture::ok : Lecture::mauvaisType;
    return c;
}

Champ<bool> champBooleen(const Json& o, std::string_view c) { return champ<bool>(o, c, booleen); }
Champ<int64_t> champEntier(const Json& o, std::string_view c) { return champ<int64_t>(o, c, entier); }
Champ<double> champFlottant(const Json& o, std::string_view c) { return champ<double>(o, c, flottant); }
Champ<std::string> champTexte(const Json& o, std::string_view c) { return champ<std::string>(o, c, texte); }

}  // namespace json
}  // namespace sentrelle
