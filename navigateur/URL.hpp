#pragma once
// Addresses as the browser reads them: scheme, host, path, query items and fragment, kept in their encoded
// form so an address rebuilt from its parts is the address that was read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle::navigateur {

struct ElementRequete {
    std::string nom;                    // encoded
    std::optional<std::string> valeur;  // encoded; none for an item without "="
};

struct URL {
    std::string schema;                 // as written
    std::optional<std::string> hote;    // as written (brackets kept for IPv6); none without an authority
    std::string utilisateur;            // "user:password" when any
    std::string port;                   // digits, when any
    std::string chemin;                 // encoded
    std::optional<std::string> requete; // encoded, without "?"
    std::optional<std::string> fragment;

    // Parses an absolute address ("scheme:..."); none for text that is not one (no scheme, blanks, control
    // characters or characters an address never holds).
    static std::optional<URL> analyser(std::string_view texte);
    std::string texte() const;

    std::string schemaMinuscule() const;
    // The host lower-cased; "" without one.
    std::string hoteMinuscule() const;
    // The one form every host test works on: %XX decoded, international names in their ASCII form, lower
    // case, no trailing dot; "" without a host.
    std::string hoteCanonique() const;
    // The address as the web engine writes it, to tell whether two texts name the same address: scheme and
    // host in their canonical forms, no default port, "/" for an empty web path, "." and ".." segments
    // resolved, non-ASCII bytes (and the apostrophe of a web query) as %XX, every %XX in capitals.
    std::string formeCanonique() const;
    std::vector<ElementRequete> elements() const;
    void definirElements(const std::vector<ElementRequete>& elements);
};

// The canonical form of a host name (see URL::hoteCanonique).
std::string hoteCanonique(std::string_view hote);

// %XX sequences decoded as bytes (invalid ones kept as they are).
std::string decoderPourcentOctets(std::string_view texte);
// The same, the result made valid UTF-8.
std::string decoderPourcent(std::string_view texte);
// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX: "+", "&", "=", "#" and the
// space included.
std::string encoderPourcent(std::string_view texte);

bool commencePar(std::string_view texte, std::string_view debut);
bool finitPar(std::string_view texte, std::string_view fin);

}  // namespace sentrelle::navigateur
