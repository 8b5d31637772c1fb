#include "navigateur/URL.hpp"

#include "plateforme/base/Texte.hpp"

namespace sentrelle::navigateur {

namespace {

bool estLettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool estChiffre(char c) { return c >= '0' && c <= '9'; }

int valeurHexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters no address may hold as such.
bool interdit(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

}  // namespace

bool commencePar(std::string_view t, std::string_view d) { return t.substr(0, d.size()) == d; }
bool finitPar(std::string_view t, std::string_view f) {
    return t.size() >= f.size() && t.substr(t.size() - f.size()) == f;
}

std::optional<URL> URL::analyser(std::string_view t) {
    if (t.empty()) return std::nullopt;
    for (unsigned char c : t)
        if (interdit(c)) return std::nullopt;
    size_t deuxPoints = t.find(':');
    if (deuxPoints == std::string_view::npos || deuxPoints == 0 || !estLettre(t[0])) return std::nullopt;
    for (size_t i = 1; i < deuxPoints; ++i) {
        char c = t[i];
        if (!estLettre(c) && !estChiffre(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    URL u;
    u.schema = std::string(t.substr(0, deuxPoints));
    std::string_view reste = t.substr(deuxPoints + 1);
    if (size_t d = reste.find('#'); d != std::string_view::npos) {
        u.fragment = std::string(reste.substr(d + 1));
        reste = reste.substr(0, d);
    }
    if (size_t q = reste.find('?'); q != std::string_view::npos) {
        u.requete = std::string(reste.substr(q + 1));
        reste = reste.substr(0, q);
    }
    if (commencePar(reste, "//")) {
        reste.remove_prefix(2);
        size_t finAutorite = reste.find('/');
        std::string_view autorite = reste.substr(0, finAutorite);
        reste = finAutorite == std::string_view::npos ? std::string_view() : reste.substr(finAutorite);
        if (size_t a = autorite.rfind('@'); a != std::string_view::npos) {
            u.utilisateur = std::string(autorite.substr(0, a));
            autorite = autorite.substr(a + 1);
        }
        std::string_view hote = autorite;
        if (commencePar(autorite, "[")) {
            size_t f = autorite.find(']');
            if (f == std::string_view::npos) return std::nullopt;
            hote = autorite.substr(0, f + 1);
            std::string_view apres = autorite.substr(f + 1);
            if (!apres.empty()) {
                if (apres[0] != ':') return std::nullopt;
                u.port = std::string(apres.substr(1));
            }
        } else if (size_t p = autorite.rfind(':'); p != std::string_view::npos) {
            hote = autorite.substr(0, p);
            u.port = std::string(autorite.substr(p + 1));
        }
        for (char c : u.port)
            if (!estChiffre(c)) return std::nullopt;
        if (!hote.empty()) u.hote = std::string(hote);
        else if (!u.port.empty() || !u.utilisateur.empty()) return std::nullopt;
    }
    u.chemin = std::string(reste);
    return u;
}

std::string URL::texte() const {
    std::string t = schema + ":";
    if (hote) {
        t += "//";
        if (!utilisateur.empty()) t += utilisateur + "@";
        t += *hote;
        if (!port.empty()) t += ":" + port;
    }
    t += chemin;
    if (requete) t += "?" + *requete;
    if (fragment) t += "#" + *fragment;
    return t;
}

std::string URL::schemaMinuscule() const { return plateforme::minusculesASCII(schema); }
std::string URL::hoteMinuscule() const { return hote ? plateforme::minusculesASCII(*hote) : std::string(); }
std::string URL::hoteCanonique() const { return hote ? navigateur::hoteCanonique(*hote) : std::string(); }

std::string hoteCanonique(std::string_view hote) {
    auto sansPointsFinaux = [](std::string h) {
        while (!h.empty() && h.back() == '.') h.pop_back();
        return h;
    };
    if (commencePar(hote, "[")) return plateforme::minusculesASCII(hote);  // an IPv6 address
    std::string h = sansPointsFinaux(hote.find('%') == std::string_view::npos ? std::string(hote) : decoderPourcent(hote));
    // A name that has no ASCII form is kept lowered: the engine will not load it anyway.
    return sansPointsFinaux(plateforme::hoteASCII(h).value_or(plateforme::minusculesASCII(h)));
}

namespace {

// Non-ASCII bytes (and the characters of `aussi`) as %XX, and every existing %xx in capitals.
std::string encoderCanonique(std::string_view t, std::string_view aussi = {}) {
    static const char hexa[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        auto c = static_cast<unsigned char>(t[i]);
        if (c == '%' && i + 2 < t.size() && valeurHexa(t[i + 1]) >= 0 && valeurHexa(t[i + 2]) >= 0) {
            r += '%';
            r += hexa[valeurHexa(t[i + 1])];
            r += hexa[valeurHexa(t[i + 2])];
            i += 2;
        } else if (c >= 0x80 || aussi.find(static_cast<char>(c)) != std::string_view::npos) {
            r += '%';
            r += hexa[c >> 4];
            r += hexa[c & 15];
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

// "." and ".." segments of a path resolved ("%2e" counts as a dot).
std::string sansSegmentsPoints(const std::string& chemin) {
    std::vector<std::string> segments;
    size_t debut = 1;
    bool finDossier = false;
    while (debut <= chemin.size()) {
        size_t fin = chemin.find('/', debut);
        if (fin == std::string::npos) fin = chemin.size();
        std::string s = plateforme::minusculesASCII(chemin.substr(debut, fin - debut));
        bool dernier = fin == chemin.size();
        if (s == "." || s == "%2e") {
            finDossier = dernier;
        } else if (s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e") {
            if (!segments.empty()) segments.pop_back();
            finDossier = dernier;
        } else {
            segments.push_back(chemin.substr(debut, fin - debut));
            finDossier = false;
        }
        debut = fin + 1;
    }
    std::string r;
    for (const auto& s : segments) r += "/" + s;
    if (finDossier || r.empty()) r += "/";
    return r;
}

}  // namespace

std::string URL::formeCanonique() const {
    std::string s = schemaMinuscule();
    bool web = s == "http" || s == "https";
    std::string t = s + ":";
    if (hote) {
        t += "//";
        if (!utilisateur.empty()) t += utilisateur + "@";
        t += hoteCanonique();
        std::string p = port;
        while (p.size() > 1 && p[0] == '0') p.erase(0, 1);
        if (!p.empty() && !((s == "http" && p == "80") || (s == "https" && p == "443"))) t += ":" + p;
    }
    std::string c = chemin;
    if (web && hote) c = commencePar(c, "/") ? sansSegmentsPoints(c) : "/" + c;
    t += encoderCanonique(c);
    if (requete) t += "?" + encoderCanonique(*requete, web ? "'" : "");
    if (fragment) t += "#" + encoderCanonique(*fragment);
    return t;
}

std::vector<ElementRequete> URL::elements() const {
    std::vector<ElementRequete> e;
    if (!requete || requete->empty()) return e;
    size_t debut = 0;
    for (;;) {
        size_t fin = requete->find('&', debut);
        std::string morceau = requete->substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
        size_t egal = morceau.find('=');
        if (egal == std::string::npos) e.push_back({morceau, std::nullopt});
        else e.push_back({morceau.substr(0, egal), morceau.substr(egal + 1)});
        if (fin == std::string::npos) break;
        debut = fin + 1;
    }
    return e;
}

void URL::definirElements(const std::vector<ElementRequete>& elements) {
    std::string r;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) r += "&";
        r += elements[i].nom;
        if (elements[i].valeur) r += "=" + *elements[i].valeur;
    }
    requete = r;
}

std::string decoderPourcentOctets(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 2 < t.size()) {
            int h = valeurHexa(t[i + 1]), l = valeurHexa(t[i + 2]);
            if (h >= 0 && l >= 0) {
                r += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        r += t[i];
    }
    return r;
}

std::string decoderPourcent(std::string_view t) { return plateforme::reparerUTF8(decoderPourcentOctets(t)); }

std::string encoderPourcent(std::string_view t) {
    static const char hexa[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : t) {
        if (estLettre(static_cast<char>(c)) || estChiffre(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hexa[c >> 4];
            r += hexa[c & 15];
        }
    }
    return r;
}

}  // namespace sentrelle::navigateur
