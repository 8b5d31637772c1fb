#include "protection/MessagesDNS.hpp"

namespace sentrelle {

namespace {

uint16_t lire16(std::string_view m, size_t i) {
    return static_cast<uint16_t>((static_cast<uint8_t>(m[i]) << 8) | static_cast<uint8_t>(m[i + 1]));
}

void ecrire16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}

// Appends the bytes of a label as UTF-8, each invalid sequence replaced by U+FFFD, ASCII letters lowered.
void ajouterLabel(std::string& nom, std::string_view label) {
    static constexpr std::string_view remplacement = "\xEF\xBF\xBD";
    size_t i = 0;
    const size_t n = label.size();
    while (i < n) {
        const uint8_t c = static_cast<uint8_t>(label[i]);
        if (c < 0x80) {
            nom.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c));
            ++i;
            continue;
        }
        // Length of the sequence and the valid range of its second byte (no overlongs, no surrogates,
        // nothing past U+10FFFF).
        size_t longueur = 0;
        uint8_t min2 = 0x80, max2 = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            longueur = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            longueur = 3;
            if (c == 0xE0) min2 = 0xA0;
            if (c == 0xED) max2 = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            longueur = 4;
            if (c == 0xF0) min2 = 0x90;
            if (c == 0xF4) max2 = 0x8F;
        } else {
            nom += remplacement;
            ++i;
            continue;
        }
        // Take the longest valid prefix of the sequence; an incomplete one is replaced as a whole.
        size_t j = 1;
        while (j < longueur && i + j < n) {
            const uint8_t s = static_cast<uint8_t>(label[i + j]);
            const uint8_t bas = j == 1 ? min2 : 0x80, haut = j == 1 ? max2 : 0xBF;
            if (s < bas || s > haut) break;
            ++j;
        }
        if (j == longueur) {
            nom.append(label.substr(i, longueur));
        } else {
            nom += remplacement;
        }
        i += j;
    }
}

}  // namespace

std::optional<QuestionDNS> lireQuestionDNS(std::string_view m) {
    if (m.size() < dns::tailleEntete || lire16(m, 4) == 0) return std::nullopt;
    QuestionDNS q;
    size_t i = dns::tailleEntete;
    bool premier = true;
    for (;;) {
        if (i >= m.size()) return std::nullopt;
        const uint8_t longueur = static_cast<uint8_t>(m[i]);
        if (longueur == 0) {
            ++i;
            break;
        }
        if (longueur > 63) return std::nullopt;
        if (i + 1 + longueur > m.size()) return std::nullopt;
        if (!premier) q.nom.push_back('.');
        premier = false;
        ajouterLabel(q.nom, m.substr(i + 1, longueur));
        i += 1 + longueur;
    }
    if (m.size() - i < 4) return std::nullopt;
    q.type = lire16(m, i);
    q.fin = i + 4;
    return q;
}

std::string construireReponseDNS(std::string_view requete, const std::optional<QuestionDNS>& question,
                                 uint8_t codeReponse,
                                 const std::vector<std::pair<uint16_t, std::string>>& reponses) {
    if (requete.size() < dns::tailleEntete) return {};
    // A question must lie within the query it was read from; one that does not is treated as absent.
    const bool avecQuestion = question && question->fin >= dns::tailleEntete && question->fin <= requete.size();
    std::string r;
    r.reserve(dns::tailleEntete + (avecQuestion ? question->fin - dns::tailleEntete : 0) + reponses.size() * 28);
    r.push_back(requete[0]);
    r.push_back(requete[1]);
    r.push_back(static_cast<char>((static_cast<uint8_t>(requete[2]) & 0x79) | 0x80));
    r.push_back(static_cast<char>(0x80 | (codeReponse & 0x0F)));
    ecrire16(r, avecQuestion ? 1 : 0);
    ecrire16(r, avecQuestion ? static_cast<uint16_t>(reponses.size()) : 0);
    ecrire16(r, 0);
    ecrire16(r, 0);
    if (!avecQuestion) return r;
    r.append(requete.substr(dns::tailleEntete, question->fin - dns::tailleEntete));
    for (const auto& [type, donnees] : reponses) {
        r.push_back('\xC0');
        r.push_back('\x0C');
        ecrire16(r, type);
        ecrire16(r, 1);
        r.append("\x00\x00\x01\x2C", 4);
        ecrire16(r, static_cast<uint16_t>(donnees.size()));
        r.append(donnees);
    }
    return r;
}

std::vector<std::string> extraireReponses(std::string_view m, size_t debut, uint16_t type) {
    std::vector<std::string> trouvees;
    if (m.size() < dns::tailleEntete) return trouvees;
    const uint16_t nombre = lire16(m, 6);
    size_t i = debut;
    for (uint16_t k = 0; k < nombre; ++k) {
        // Owner name: labels until a zero byte or a pointer.
        for (;;) {
            if (i >= m.size()) return trouvees;
            const uint8_t c = static_cast<uint8_t>(m[i]);
            if (c == 0) {
                ++i;
                break;
            }
            if (c >= 192) {
                i += 2;
                break;
            }
            i += 1 + c;
        }
        if (i > m.size() || m.size() - i < 10) return trouvees;
        const uint16_t typeRR = lire16(m, i);
        const uint16_t longueur = lire16(m, i + 8);
        i += 10;
        if (m.size() - i < longueur) return trouvees;
        if (typeRR == type) trouvees.emplace_back(m.substr(i, longueur));
        i += longueur;
    }
    return trouvees;
}

std::string reponseFormErr(std::string_view requete) {
    if (requete.size() < dns::tailleEntete) return {};
    std::string r(dns::tailleEntete, '\0');
    r[0] = requete[0];
    r[1] = requete[1];
    r[2] = static_cast<char>((static_cast<uint8_t>(requete[2]) & 0x79) | 0x80);
    r[3] = '\x81';
    return r;
}

std::optional<std::string> construireRequeteDNS(uint16_t id, std::string_view nom, uint16_t type) {
    std::string q;
    ecrire16(q, id);
    q.append("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    size_t i = 0;
    while (i <= nom.size()) {
        size_t point = nom.find('.', i);
        if (point == std::string_view::npos) point = nom.size();
        const std::string_view label = nom.substr(i, point - i);
        if (label.size() > 63) return std::nullopt;
        if (!label.empty()) {
            q.push_back(static_cast<char>(label.size()));
            q.append(label);
        }
        i = point + 1;
    }
    q.push_back('\0');
    ecrire16(q, type);
    ecrire16(q, 1);
    return q;
}

}  // namespace sentrelle
