#pragma once
// JSON: nlohmann's ordered_json keeps declaration order when writing. Reading goes through these typed
// readers, never through get<T>(), whose conversions are too lenient (3.5 read as 3, 1 read as true).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle {

using Json = nlohmann::ordered_json;

// Parses a text; nothing when it is not JSON (never throws).
std::optional<Json> analyserJSON(std::string_view texte);
// Compact text; invalid UTF-8 in strings is replaced, never thrown.
std::string ecrireJSON(const Json& valeur);

namespace json {
// Only JSON true and false.
std::optional<bool> booleen(const Json& v);
// A number with a whole value within the signed 64-bit range (3.0 yes, 3.5 no, 2^63 no).
std::optional<int64_t> entier(const Json& v);
// Any JSON number.
std::optional<double> flottant(const Json& v);
// Only a JSON string.
std::optional<std::string> texte(const Json& v);

// A JSON array whose elements are all strings; nothing otherwise (one element of another type spoils it).
std::optional<std::vector<std::string>> listeTextes(const Json& v);
// A JSON array of strings.
Json tableau(const std::vector<std::string>& textes);

// Strict reading of a record's field: absent / present and right / present and wrong.
// Missing and null both count as absent.
enum class Lecture { absent, ok, mauvaisType };
template <typename T>
struct Champ {
    Lecture lecture = Lecture::absent;
    std::optional<T> valeur;
};
// The value at `cle` of an object (nullptr when missing or null).
const Json* trouver(const Json& objet, std::string_view cle);
Champ<bool> champBooleen(const Json& objet, std::string_view cle);
Champ<int64_t> champEntier(const Json& objet, std::string_view cle);
Champ<double> champFlottant(const Json& objet, std::string_view cle);
Champ<std::string> champTexte(const Json& objet, std::string_view cle);
}  // namespace json

}  // namespace sentrelle
