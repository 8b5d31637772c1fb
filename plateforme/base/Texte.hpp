#pragma once
// Unicode text helpers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle::plateforme {

// NFC form of a UTF-8 text (invalid sequences replaced first). Two texts are canonically equivalent when
// their NFC forms are equal.
std::string normaliserNFC(std::string_view texte);
bool equivalentsCanoniques(std::string_view a, std::string_view b);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string reparerUTF8(std::string_view texte);

// ASCII letters lowered, every other byte kept (no locale involved).
std::string minusculesASCII(std::string_view texte);

// Every letter lowered by Unicode's default (locale-independent) rules; invalid sequences replaced first.
std::string minusculesUnicode(std::string_view texte);

// The texts one after the other with the separator between them.
std::string joindre(const std::vector<std::string>& textes, std::string_view separateur);

// At most n characters (code points) of a valid UTF-8 text, never splitting a sequence.
std::string couperUTF8(std::string_view texte, size_t n);

// The text without its leading and trailing blanks and line breaks: every Unicode white-space
// character (no-break and ideographic spaces, U+2028 and U+2029 included). Invalid bytes are kept.
std::string rognerBlancs(std::string_view texte);

// Every control character (C0, DEL, C1) and every invisible format character (Unicode category Cf: the
// zero-width characters, the bidirectional marks, embeddings, overrides and isolates, U+FEFF...) replaced
// by `remplacement`; invalid sequences replaced first.
std::string remplacerInvisibles(std::string_view texte, std::string_view remplacement);

// A host name in its ASCII form, as web engines send it: Unicode labels mapped (letters lowered, compatibility
// forms folded) and written in Punycode ("xn--"), by the IDNA rules of the web's address standard. None when the
// name cannot be written so (forbidden characters, broken labels). ASCII names are only lowered.
std::optional<std::string> hoteASCII(std::string_view hote);

}  // namespace sentrelle::plateforme
