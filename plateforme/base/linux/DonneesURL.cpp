#include "plateforme/base/DonneesURL.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sentrelle::plateforme {

namespace {

bool blancASCII(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool blancHTTP(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool lettreOuChiffre(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool jeton(unsigned char c) { return lettreOuChiffre(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c)); }
// What a parameter's value may hold, quoted.
bool valeurGuillemets(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }
char minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int hexa(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
int valeurBase64(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

template <typename F>
bool tousLes(std::string_view s, F f) {
    for (char c : s)
        if (!f(static_cast<unsigned char>(c))) return false;
    return true;
}
template <typename F>
std::string_view sansFin(std::string_view s, F f) {
    while (!s.empty() && f(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The address's characters as the engine's address parser keeps them: without the controls and spaces around
// it, and without any tab or line break.
class Lecteur {
public:
    explicit Lecteur(std::string_view s) : s_(s), fin_(s.size()) {
        while (i_ < fin_ && static_cast<unsigned char>(s_[i_]) <= 0x20) ++i_;
        while (fin_ > i_ && static_cast<unsigned char>(s_[fin_ - 1]) <= 0x20) --fin_;
    }
    // The next character, or -1 at the end.
    int suivant() {
        while (i_ < fin_) {
            const char c = s_[i_++];
            if (c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        }
        return -1;
    }
    // After "data:", in any case.
    bool schemaData() {
        for (const char* d = "data:"; *d; ++d)
            if (minuscule(static_cast<char>(suivant())) != *d) return false;
        return true;
    }
    // After a "%": the byte of the two hexadecimal digits that follow, taken; else none, and nothing taken.
    int octetEchappe() {
        const size_t avant = i_;
        const int h = hexa(suivant()), l = hexa(suivant());
        if (h >= 0 && l >= 0) return h * 16 + l;
        i_ = avant;
        return -1;
    }

private:
    std::string_view s_;
    size_t i_ = 0, fin_;
};

// A media type: "type/subtype" in lower case and its parameters (names in lower case, the first of each name
// kept); none when it is not one.
struct TypeMedia {
    std::string essence;
    std::vector<std::pair<std::string, std::string>> parametres;
};
std::optional<TypeMedia> lireTypeMedia(std::string_view s) {
    while (!s.empty() && blancHTTP(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    s = sansFin(s, blancHTTP);
    const size_t barre = s.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    const std::string_view type = s.substr(0, barre);
    s.remove_prefix(barre + 1);
    const std::string_view sousType = sansFin(s.substr(0, s.find(';')), blancHTTP);
    if (type.empty() || !tousLes(type, jeton) || sousType.empty() || !tousLes(sousType, jeton)) return std::nullopt;
    TypeMedia t;
    for (char c : type) t.essence += minuscule(c);
    t.essence += '/';
    for (char c : sousType) t.essence += minuscule(c);
    size_t p = s.find(';');
    while (p < s.size()) {
        ++p;  // the ";"
        while (p < s.size() && blancHTTP(static_cast<unsigned char>(s[p]))) ++p;
        const size_t finNom = std::min(s.find_first_of(";=", p), s.size());
        std::string nom;
        for (char c : s.substr(p, finNom - p)) nom += minuscule(c);
        p = finNom;
        if (p < s.size() && s[p] == ';') continue;
        if (++p >= s.size()) break;  // the "=", then nothing
        std::string valeur;
        if (s[p] == '"') {
            // Up to the closing quote, a backslash taking the next character as it is.
            for (++p; p < s.size() && s[p] != '"'; ++p) {
                if (s[p] == '\\' && p + 1 < s.size()) ++p;
                valeur += s[p];
            }
            p = std::min(s.find(';', p), s.size());
        } else {
            const size_t finValeur = std::min(s.find(';', p), s.size());
            valeur = sansFin(s.substr(p, finValeur - p), blancHTTP);
            p = finValeur;
            if (valeur.empty()) continue;
        }
        if (nom.empty() || !tousLes(nom, jeton) || !tousLes(valeur, valeurGuillemets)) continue;
        bool connu = false;
        for (const auto& [n, v] : t.parametres) connu = connu || n == nom;
        if (!connu) t.parametres.emplace_back(std::move(nom), std::move(valeur));
    }
    return t;
}

std::string ecrireTypeMedia(const TypeMedia& t) {
    std::string s = t.essence;
    for (const auto& [nom, valeur] : t.parametres) {
        s += ';' + nom + '=';
        if (!valeur.empty() && tousLes(valeur, jeton)) {
            s += valeur;
            continue;
        }
        s += '"';
        for (char c : valeur) {
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
        s += '"';
    }
    return s;
}

}  // namespace

bool adresseData(std::string_view adresse) { return Lecteur(adresse).schemaData(); }

std::optional<DonneesURL> lireDataURL(std::string_view adresse, size_t octetsMax) {
    Lecteur l(adresse);
    if (!l.schemaData()) return std::nullopt;
    // The media type, up to the first comma. The parser writes its controls, and after a "?" its spaces,
    // quotes and angle brackets, as %XX; a fragment before any comma leaves no content.
    std::string entete;
    bool requete = false;
    for (int c = l.suivant();; c = l.suivant()) {
        if (c < 0 || c == '#') return std::nullopt;
        if (c == ',') break;
        if (c == '?') requete = true;
        if (c < 0x20 || c > 0x7E || (requete && std::strchr(" \"<>", c))) {
            entete += '%';
            entete += "0123456789ABCDEF"[c >> 4];
            entete += "0123456789ABCDEF"[c & 15];
        } else {
            entete += static_cast<char>(c);
        }
    }
    std::string_view type = entete;
    while (!type.empty() && blancASCII(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
    type = sansFin(type, blancASCII);
    // Base64 when it ends with ";", any spaces and "base64", which are then no part of the type.
    bool base64 = false;
    if (type.size() >= 6) {
        std::string fin;
        for (char c : type.substr(type.size() - 6)) fin += minuscule(c);
        const std::string_view avant = sansFin(type.substr(0, type.size() - 6), [](unsigned char c) { return c == ' '; });
        if (fin == "base64" && !avant.empty() && avant.back() == ';') {
            base64 = true;
            type = avant.substr(0, avant.size() - 1);
        }
    }
    auto media = lireTypeMedia(!type.empty() && type.front() == ';' ? "text/plain" + std::string(type) : std::string(type));
    if (!media) media = TypeMedia{"text/plain", {{"charset", "US-ASCII"}}};
    DonneesURL d;
    d.essence = media->essence;
    d.type = ecrireTypeMedia(*media);

    // The content, up to the fragment: %XX as the byte, then for Base64 the engine's forgiving decoding (ASCII
    // blanks skipped, at most two "=" and only at the end of a whole group of four, the bits past the last
    // whole byte dropped).
    uint32_t bits = 0;
    int nBits = 0;
    size_t caracteres = 0, egaux = 0;
    for (int c = l.suivant(); c >= 0 && c != '#'; c = l.suivant()) {
        if (c == '%') {
            const int o = l.octetEchappe();
            if (o >= 0) c = o;
        }
        if (!base64) {
            if (d.octets.size() >= octetsMax) break;  // nothing further can fail
            d.octets.push_back(static_cast<uint8_t>(c));
            continue;
        }
        if (blancASCII(static_cast<unsigned char>(c))) continue;
        if (c == '=') {
            ++egaux;
            continue;
        }
        const int v = valeurBase64(static_cast<unsigned char>(c));
        if (v < 0 || egaux > 0) return std::nullopt;
        ++caracteres;
        bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0xFFFF;
        nBits += 6;
        if (nBits >= 8) {
            nBits -= 8;
            if (d.octets.size() < octetsMax) d.octets.push_back(static_cast<uint8_t>(bits >> nBits));
        }
    }
    if (base64 && (caracteres % 4 == 1 || (egaux > 0 && (egaux > 2 || (caracteres + egaux) % 4 != 0)))) return std::nullopt;
    return d;
}

}  // namespace sentrelle::plateforme
