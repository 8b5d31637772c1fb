#include "plateforme/systeme/ListePropriete.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "plateforme/base/Texte.hpp"

namespace sentrelle::plateforme {

namespace {

using Json = nlohmann::ordered_json;

constexpr int profondeurMax = 256;
constexpr uint64_t sousTypeDate = 1;
constexpr uint64_t sousTypeUid = 2;

struct LibererNoeud {
    void operator()(void* n) const {
        if (n) plist_free(n);
    }
};
using Noeud = std::unique_ptr<void, LibererNoeud>;

std::string texteC(char* brut) {
    if (!brut) return {};
    std::string r = reparerUTF8(brut);
    std::free(brut);
    return r;
}

Json octetsBE(uint64_t v, uint64_t sousType) {
    std::vector<uint8_t> o(8);
    for (int i = 7; i >= 0; --i) {
        o[static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xff);
        v >>= 8;
    }
    return Json::binary(std::move(o), static_cast<std::uint8_t>(sousType));
}

std::optional<uint64_t> lireBE(const Json::binary_t& b) {
    if (b.size() != 8) return std::nullopt;
    uint64_t v = 0;
    for (uint8_t o : b) v = (v << 8) | o;
    return v;
}

std::optional<Json> versJson(plist_t n, int profondeur) {
    if (!n || profondeur > profondeurMax) return std::nullopt;
    switch (plist_get_node_type(n)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(n, &v);
            return Json(v != 0);
        }
        case PLIST_UINT: {
            // The binary format stores signed 64-bit integers; libplist hands them over unsigned.
            uint64_t v = 0;
            plist_get_uint_val(n, &v);
            return Json(static_cast<int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(n, &v);
            return Json(v);
        }
        case PLIST_STRING: {
            // Read through the pointer: the copying getter aborts on a NUL inside the text.
            uint64_t taille = 0;
            const char* v = plist_get_string_ptr(n, &taille);
            if (!v) return Json("");
            std::string_view t(v, static_cast<size_t>(taille));
            if (t.find('\0') != std::string_view::npos) return std::nullopt;
            return Json(reparerUTF8(t));
        }
        case PLIST_DATA: {
            char* v = nullptr;
            uint64_t taille = 0;
            plist_get_data_val(n, &v, &taille);
            std::vector<uint8_t> b(reinterpret_cast<uint8_t*>(v), reinterpret_cast<uint8_t*>(v) + (v ? taille : 0));
            std::free(v);
            return Json::binary(std::move(b));
        }
        case PLIST_DATE: {
            int32_t s = 0, us = 0;
            plist_get_date_val(n, &s, &us);
            double secondes = static_cast<double>(s) + static_cast<double>(us) / 1e6;
            uint64_t bits = 0;
            std::memcpy(&bits, &secondes, sizeof bits);
            return octetsBE(bits, sousTypeDate);
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(n, &v);
            return octetsBE(v, sousTypeUid);
        }
        case PLIST_ARRAY: {
            Json r = Json::array();
            uint32_t taille = plist_array_get_size(n);
            for (uint32_t i = 0; i < taille; ++i) {
                auto e = versJson(plist_array_get_item(n, i), profondeur + 1);
                if (!e) return std::nullopt;
                r.push_back(std::move(*e));
            }
            return r;
        }
        case PLIST_DICT: {
            Json r = Json::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(n, &it);
            if (!it) return r;
            bool ok = true;
            for (;;) {
                char* cle = nullptr;
                plist_t valeur = nullptr;
                plist_dict_next_item(n, it, &cle, &valeur);
                if (!valeur) {
                    std::free(cle);
                    break;
                }
                std::string k = texteC(cle);
                auto v = versJson(valeur, profondeur + 1);
                if (!v) {
                    ok = false;
                    break;
                }
                r[k] = std::move(*v);
            }
            std::free(it);
            if (!ok) return std::nullopt;
            return r;
        }
        default:
            return std::nullopt;
    }
}

Noeud versNoeud(const Json& v, int profondeur) {
    if (profondeur > profondeurMax) return nullptr;
    switch (v.type()) {
        case Json::value_t::boolean:
            return Noeud(plist_new_bool(v.get<bool>() ? 1 : 0));
        case Json::value_t::number_integer:
            return Noeud(plist_new_uint(static_cast<uint64_t>(v.get<int64_t>())));
        case Json::value_t::number_unsigned: {
            uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return nullptr;
            return Noeud(plist_new_uint(u));
        }
        case Json::value_t::number_float: {
            double d = v.get<double>();
            if (!std::isfinite(d)) return nullptr;
            return Noeud(plist_new_real(d));
        }
        case Json::value_t::string:
            return Noeud(plist_new_string(v.get_ref<const std::string&>().c_str()));
        case Json::value_t::binary: {
            const auto& b = v.get_binary();
            if (b.has_subtype() && b.subtype() == sousTypeDate) {
                auto bits = lireBE(b);
                if (!bits) return nullptr;
                double s = 0;
                std::memcpy(&s, &*bits, sizeof s);
                if (!std::isfinite(s) || std::fabs(s) > 2e9) return nullptr;
                double entiere = std::floor(s);
                return Noeud(plist_new_date(static_cast<int32_t>(entiere),
                                            static_cast<int32_t>(std::llround((s - entiere) * 1e6))));
            }
            if (b.has_subtype() && b.subtype() == sousTypeUid) {
                auto u = lireBE(b);
                if (!u) return nullptr;
                return Noeud(plist_new_uid(*u));
            }
            return Noeud(plist_new_data(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        case Json::value_t::array: {
            Noeud r(plist_new_array());
            for (const auto& e : v) {
                Noeud n = versNoeud(e, profondeur + 1);
                if (!n) return nullptr;
                plist_array_append_item(r.get(), n.release());
            }
            return r;
        }
        case Json::value_t::object: {
            Noeud r(plist_new_dict());
            for (const auto& [cle, e] : v.items()) {
                Noeud n = versNoeud(e, profondeur + 1);
                if (!n) return nullptr;
                plist_dict_set_item(r.get(), cle.c_str(), n.release());
            }
            return r;
        }
        default:
            return nullptr;
    }
}

uint64_t entierBE(std::string_view o, size_t position, size_t taille) {
    uint64_t v = 0;
    for (size_t i = 0; i < taille; ++i) v = (v << 8) | static_cast<uint8_t>(o[position + i]);
    return v;
}

// Checks a binary list before libplist reads it: every ASCII and UTF-16 string (keys included) is
// free of NUL characters and lies before the offset table, every reference of an array, set or
// dictionary names an object, and no chain of containers is deeper than profondeurMax or loops.
bool binaireAcceptable(std::string_view o) {
    constexpr size_t tailleFin = 32;
    if (o.size() < 8 + tailleFin) return false;
    const size_t fin = o.size() - tailleFin;
    const size_t tailleOffset = static_cast<uint8_t>(o[fin + 6]);
    const size_t tailleRef = static_cast<uint8_t>(o[fin + 7]);
    if (tailleOffset < 1 || tailleOffset > 8 || tailleRef < 1 || tailleRef > 8) return false;
    const uint64_t nombre = entierBE(o, fin + 8, 8);
    const uint64_t racine = entierBE(o, fin + 16, 8);
    const uint64_t table = entierBE(o, fin + 24, 8);
    if (table < 8 || table > fin || nombre == 0 || nombre > (fin - table) / tailleOffset || racine >= nombre) return false;

    // Length of an object: the low nibble, or an integer object right after the marker.
    auto longueur = [&](uint64_t& debut, uint8_t marqueur, uint64_t& n) -> bool {
        n = marqueur & 0xF;
        if (n != 0xF) return true;
        if (debut >= table) return false;
        const uint8_t m = static_cast<uint8_t>(o[debut]);
        if ((m >> 4) != 1 || (m & 0xF) > 3) return false;
        const size_t taille = size_t{1} << (m & 0xF);
        if (debut + 1 + taille > table) return false;
        n = entierBE(o, debut + 1, taille);
        debut += 1 + taille;
        return true;
    };

    std::vector<std::vector<uint64_t>> enfants(nombre);
    for (uint64_t i = 0; i < nombre; ++i) {
        const uint64_t position = entierBE(o, static_cast<size_t>(table + i * tailleOffset), tailleOffset);
        if (position < 8 || position >= table) return false;
        const uint8_t marqueur = static_cast<uint8_t>(o[position]);
        const unsigned type = marqueur >> 4;
        uint64_t debut = position + 1, n = 0;
        if (type == 5 || type == 6) {
            if (!longueur(debut, marqueur, n)) return false;
            const uint64_t unite = type == 5 ? 1 : 2;
            if (n > (table - debut) / unite) return false;
            std::string_view chaine = o.substr(debut, n * unite);
            if (type == 5) {
                if (chaine.find('\0') != std::string_view::npos) return false;
            } else {
                for (size_t k = 0; k + 1 < chaine.size(); k += 2)
                    if (chaine[k] == 0 && chaine[k + 1] == 0) return false;
            }
        } else if (type == 0xA || type == 0xC || type == 0xD) {
            if (!longueur(debut, marqueur, n)) return false;
            const uint64_t refs = type == 0xD ? 2 * n : n;
            if (n > table || refs > (table - debut) / tailleRef) return false;
            enfants[i].reserve(static_cast<size_t>(refs));
            for (uint64_t k = 0; k < refs; ++k) {
                const uint64_t ref = entierBE(o, static_cast<size_t>(debut + k * tailleRef), tailleRef);
                if (ref >= nombre) return false;
                enfants[i].push_back(ref);
            }
        }
    }

    // Depth of the graph from the root, each object once (0: not seen, 1: on the path, 2: done).
    std::vector<uint8_t> etat(nombre, 0);
    std::vector<int> profondeur(nombre, 0);
    struct Cadre {
        uint64_t objet;
        size_t suivant;
    };
    std::vector<Cadre> pile{{racine, 0}};
    etat[racine] = 1;
    while (!pile.empty()) {
        Cadre& c = pile.back();
        if (c.suivant < enfants[c.objet].size()) {
            const uint64_t e = enfants[c.objet][c.suivant++];
            if (etat[e] == 1) return false;  // a loop
            if (etat[e] == 0) {
                if (pile.size() >= static_cast<size_t>(profondeurMax)) return false;
                etat[e] = 1;
                pile.push_back({e, 0});
            }
            continue;
        }
        int p = 0;
        for (uint64_t e : enfants[c.objet]) p = std::max(p, profondeur[e] + 1);
        if (p > profondeurMax) return false;
        profondeur[c.objet] = p;
        etat[c.objet] = 2;
        pile.pop_back();
    }
    return true;
}

// Checks an XML list before libplist reads it: no NUL byte (a numeric reference to NUL is refused by
// libplist itself) and no nesting of arrays and dictionaries deeper than profondeurMax.
bool xmlAcceptable(std::string_view o) {
    if (o.find('\0') != std::string_view::npos) return false;
    int profondeur = 0;
    for (size_t i = o.find('<'); i != std::string_view::npos; i = o.find('<', i + 1)) {
        std::string_view reste = o.substr(i + 1);
        bool fermeture = !reste.empty() && reste[0] == '/';
        if (fermeture) reste.remove_prefix(1);
        size_t nom = 0;
        if (reste.substr(0, 5) == "array") nom = 5;
        else if (reste.substr(0, 4) == "dict") nom = 4;
        else continue;
        if (reste.size() > nom && reste[nom] != '>' && reste[nom] != '/' && reste[nom] != ' ' && reste[nom] != '\t' &&
            reste[nom] != '\n' && reste[nom] != '\r')
            continue;
        size_t finBalise = reste.find('>');
        bool vide = finBalise != std::string_view::npos && finBalise > 0 && reste[finBalise - 1] == '/';
        if (fermeture) {
            if (profondeur > 0) --profondeur;
        } else if (!vide && ++profondeur > profondeurMax) {
            return false;
        }
    }
    return true;
}

// libplist aborts the whole process on a string or key that holds a NUL character (an assertion in
// its getters) and recurses without limit on nested containers, so such lists are refused before
// libplist reads them.
bool acceptablePourLibplist(std::string_view o) {
    if (o.size() >= 8 && o.substr(0, 8) == "bplist00") return binaireAcceptable(o);
    return xmlAcceptable(o);
}

}  // namespace

std::optional<nlohmann::ordered_json> lireListePropriete(std::string_view octets) {
    if (octets.empty() || octets.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    if (!acceptablePourLibplist(octets)) return std::nullopt;
    plist_t brut = nullptr;
    plist_from_memory(octets.data(), static_cast<uint32_t>(octets.size()), &brut);
    Noeud racine(brut);
    if (!racine) return std::nullopt;
    return versJson(racine.get(), 0);
}

std::optional<std::string> listeProprieteBinaire(const nlohmann::ordered_json& valeur) {
    Noeud n = versNoeud(valeur, 0);
    if (!n) return std::nullopt;
    char* sortie = nullptr;
    uint32_t taille = 0;
    plist_to_bin(n.get(), &sortie, &taille);
    if (!sortie) return std::nullopt;
    std::string r(sortie, taille);
    plist_to_bin_free(sortie);
    return r;
}

std::optional<std::string> listeProprieteXML(const nlohmann::ordered_json& valeur) {
    Noeud n = versNoeud(valeur, 0);
    if (!n) return std::nullopt;
    char* sortie = nullptr;
    uint32_t taille = 0;
    plist_to_xml(n.get(), &sortie, &taille);
    if (!sortie) return std::nullopt;
    std::string r(sortie, taille);
    plist_to_xml_free(sortie);
    return r;
}

bool proprietesEgales(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    using T = Json::value_t;
    auto entier = [](const Json& v) { return v.is_number_integer(); };
    if (entier(a) || entier(b)) {
        if (!entier(a) || !entier(b)) return false;
        bool na = a.is_number_unsigned(), nb = b.is_number_unsigned();
        if (na == nb) return a == b;
        // One unsigned, one signed: equal only when both are the same non-negative value.
        const Json& s = na ? b : a;
        const Json& u = na ? a : b;
        int64_t sv = s.get<int64_t>();
        return sv >= 0 && static_cast<uint64_t>(sv) == u.get<uint64_t>();
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case T::object: {
            if (a.size() != b.size()) return false;
            for (const auto& [cle, v] : a.items()) {
                auto it = b.find(cle);
                if (it == b.end() || !proprietesEgales(v, *it)) return false;
            }
            return true;
        }
        case T::array: {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!proprietesEgales(a[i], b[i])) return false;
            return true;
        }
        case T::number_float:
            return a.get<double>() == b.get<double>();
        default:
            return a == b;
    }
}

}  // namespace sentrelle::plateforme
