#include "plateforme/base/Texte.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

namespace sentrelle::plateforme {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0.
size_t longueurSequence(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    auto suite = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return suite(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!suite(1) || !suite(2)) return 0;
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
        if (c == 0xED && c1 >= 0xA0) return 0; // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!suite(1) || !suite(2) || !suite(3)) return 0;
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}
}  // namespace

std::string reparerUTF8(std::string_view texte) {
    std::string r;
    r.reserve(texte.size());
    for (size_t i = 0; i < texte.size();) {
        size_t n = longueurSequence(texte, i);
        if (n == 0) {
            r += "\xEF\xBF\xBD";
            ++i;
        } else {
            r.append(texte.substr(i, n));
            i += n;
        }
    }
    return r;
}

std::string minusculesASCII(std::string_view texte) {
    std::string r(texte);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string joindre(const std::vector<std::string>& textes, std::string_view separateur) {
    std::string r;
    for (size_t i = 0; i < textes.size(); ++i) {
        if (i) r += separateur;
        r += textes[i];
    }
    return r;
}

std::string couperUTF8(std::string_view texte, size_t n) {
    size_t i = 0, compte = 0;
    while (i < texte.size() && compte < n) {
        size_t l = longueurSequence(texte, i);
        i += l == 0 ? 1 : l;
        ++compte;
    }
    return std::string(texte.substr(0, i));
}

std::string rognerBlancs(std::string_view texte) {
    auto blanc = [](UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); };
    const auto* o = reinterpret_cast<const uint8_t*>(texte.data());
    int32_t n = static_cast<int32_t>(texte.size());
    int32_t debut = 0;
    while (debut < n) {
        int32_t i = debut;
        UChar32 c;
        U8_NEXT(o, i, n, c);
        if (!blanc(c)) break;
        debut = i;
    }
    int32_t fin = n;
    while (fin > debut) {
        int32_t i = fin;
        UChar32 c;
        U8_PREV(o, debut, i, c);
        if (!blanc(c)) break;
        fin = i;
    }
    return std::string(texte.substr(static_cast<size_t>(debut), static_cast<size_t>(fin - debut)));
}

std::string normaliserNFC(std::string_view texte) {
    std::string propre = reparerUTF8(texte);
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) return propre;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(propre);
    icu::UnicodeString n = nfc->normalize(u, err);
    if (U_FAILURE(err)) return propre;
    std::string r;
    n.toUTF8String(r);
    return r;
}

bool equivalentsCanoniques(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return normaliserNFC(a) == normaliserNFC(b);
}

}  // namespace sentrelle::plateforme

namespace sentrelle::plateforme {

std::string minusculesUnicode(std::string_view texte) {
    std::string propre = reparerUTF8(texte);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(propre.data(), static_cast<int32_t>(propre.size())));
    u.toLower(icu::Locale::getRoot());
    std::string r;
    u.toUTF8String(r);
    return r;
}

std::optional<std::string> hoteASCII(std::string_view hote) {
    bool ascii = true;
    for (unsigned char c : hote) ascii = ascii && c < 0x80;
    if (ascii) return minusculesASCII(hote);
    // Non-transitional processing with the bidirectional and joiner checks; like the engines, hyphen places,
    // empty labels and lengths are not held against a name.
    static const UIDNA* idna = [] {
        UErrorCode e = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &e);
    }();
    if (!idna) return std::nullopt;
    std::string source = reparerUTF8(hote);
    std::string sortie(source.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = uidna_nameToASCII_UTF8(idna, source.data(), static_cast<int32_t>(source.size()), sortie.data(),
                                       static_cast<int32_t>(sortie.size()), &info, &e);
    constexpr uint32_t toleres = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                 UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(e) || (info.errors & ~toleres) != 0 || n < 0) return std::nullopt;
    sortie.resize(static_cast<size_t>(n));
    return sortie;
}

}  // namespace sentrelle::plateforme

namespace sentrelle::plateforme {

std::string remplacerInvisibles(std::string_view texte, std::string_view remplacement) {
    std::string propre = reparerUTF8(texte);
    std::string r;
    r.reserve(propre.size());
    const auto* o = reinterpret_cast<const uint8_t*>(propre.data());
    int32_t n = static_cast<int32_t>(propre.size());
    for (int32_t i = 0; i < n;) {
        int32_t debut = i;
        UChar32 c = 0;
        U8_NEXT(o, i, n, c);
        int8_t categorie = u_charType(c);
        if (categorie == U_CONTROL_CHAR || categorie == U_FORMAT_CHAR) r.append(remplacement);
        else r.append(propre, static_cast<size_t>(debut), static_cast<size_t>(i - debut));
    }
    return r;
}

}  // namespace sentrelle::plateforme
