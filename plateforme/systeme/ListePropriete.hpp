#pragma once
// Property lists (binary and XML) as JSON values.
//
// Mapping: dictionary <-> object, array <-> array, string <-> string, boolean <-> boolean,
// integer <-> integer, real <-> floating-point number. Data becomes a JSON binary value without
// subtype; a date becomes a binary value of subtype 1 holding the 8 bytes (big-endian IEEE double) of
// its seconds since 2001-01-01; a keyed-archive uid a binary value of subtype 2 holding its 8 bytes
// (big-endian). JSON null has no property-list form.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

// Reads a property list in any format libplist knows (binary "bplist00" or XML). Nothing when the
// bytes are not a property list, nest containers deeper than 256 levels or in a loop, hold a text or
// a key with a NUL character, or hold a value with no JSON form. Safe on any bytes.
std::optional<nlohmann::ordered_json> lireListePropriete(std::string_view octets);

// Serialises a value as a binary or an XML property list; nothing when it holds a null or a number
// that a property list cannot carry.
std::optional<std::string> listeProprieteBinaire(const nlohmann::ordered_json& valeur);
std::optional<std::string> listeProprieteXML(const nlohmann::ordered_json& valeur);

// Deep equality of property-list values: dictionaries compare as key sets whatever their order,
// arrays in order, a boolean equals only a boolean, an integer only an integer of the same value,
// a real only a real of the same value, data and dates byte for byte.
bool proprietesEgales(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace sentrelle::plateforme
