// data: addresses read as the web engine reads them (the engine follows the web's fetch standard: these rows are
// that standard's own examples, and the forms a tester drew unjudged pictures with).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plateforme/base/DonneesURL.hpp"

namespace sentrelle::plateforme {
namespace {

const char* const parDefaut = "text/plain;charset=US-ASCII";

struct Cas {
    std::string adresse;
    std::optional<std::string> type;  // none: the engine fails to load it
    std::string octets = {};
};

void verifier(const std::vector<Cas>& cas) {
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        auto d = lireDataURL(c.adresse);
        ASSERT_EQ(d.has_value(), c.type.has_value());
        if (!d) continue;
        EXPECT_EQ(d->type, *c.type);
        EXPECT_EQ(d->essence, c.type->substr(0, c.type->find(';')));
        EXPECT_EQ(std::string(d->octets.begin(), d->octets.end()), c.octets);
    }
}

TEST(DonneesURL, ExemplesDuStandard) {
    verifier({
        {"data://test/,X", parDefaut, "X"},
        {"data:,X", parDefaut, "X"},
        {"data:", std::nullopt},
        {"data:text/html", std::nullopt},
        {"data:text/html    ;charset=x   ", std::nullopt},
        {"data:,", parDefaut, ""},
        {"data:,X#X", parDefaut, "X"},
        {"data:,%FF", parDefaut, "\xFF"},
        {"data:text/plain,X", "text/plain", "X"},
        {"data:text/plain ,X", "text/plain", "X"},
        {"data:text/plain%20,X", "text/plain%20", "X"},
        {"data:text/plain\f,X", "text/plain%0c", "X"},
        {"data:text/plain%0C,X", "text/plain%0c", "X"},
        {"data:text/plain;,X", "text/plain", "X"},
        {"data:;x=x;charset=x,X", "text/plain;x=x;charset=x", "X"},
        {"data:;x=x,X", "text/plain;x=x", "X"},
        {"data:text/plain;charset=windows-1252,%C2%B1", "text/plain;charset=windows-1252", "\xC2\xB1"},
        {"data:text/plain;Charset=UTF-8,%C2%B1", "text/plain;charset=UTF-8", "\xC2\xB1"},
        {"data:text/plain;charset=UTF-8,áñçə💩", "text/plain;charset=UTF-8", "áñçə💩"},
        {"data:image/gif,%C2%B1", "image/gif", "\xC2\xB1"},
        {"data:IMAGE/gif,%C2%B1", "image/gif", "\xC2\xB1"},
        {"data:IMAGE/gif;hi=x,%C2%B1", "image/gif;hi=x", "\xC2\xB1"},
        {"data:IMAGE/gif;CHARSET=x,%C2%B1", "image/gif;charset=x", "\xC2\xB1"},
        {"data: ,%FF", parDefaut, "\xFF"},
        {"data:%20,%FF", parDefaut, "\xFF"},
        {"data:\f,%FF", parDefaut, "\xFF"},
        {"data:%1F,%FF", parDefaut, "\xFF"},
        {std::string("data:\0,%FF", 10), parDefaut, "\xFF"},
        {"data:%00,%FF", parDefaut, "\xFF"},
        {"data:text/html  ,X", "text/html", "X"},
        {"data:text / html,X", parDefaut, "X"},
        {"data:†,X", parDefaut, "X"},
        {"data:†/†,X", "%e2%80%a0/%e2%80%a0", "X"},
        {"data:X,X", parDefaut, "X"},
        {"data:image/png,X X", "image/png", "X X"},
        {"data:unknown/unknown,X X", "unknown/unknown", "X X"},
        {"data:text/plain;a=\",\",X", "text/plain;a=\"\"", "\",X"},
        {"data:text/plain;a=%2C,X", "text/plain;a=%2C", "X"},
        {"data:;base64;base64,WA", "text/plain", "X"},
        {"data:x/x;base64;base64,WA", "x/x", "X"},
        {"data:x/x;base64;charset=x,WA", "x/x;charset=x", "WA"},
        {"data:x/x;base64;charset=x;base64,WA", "x/x;charset=x", "X"},
        {"data:x/x;base64;base64x,WA", "x/x", "WA"},
        {"data:;base64,W%20A", parDefaut, "X"},
        {"data:;base64,W%0CA", parDefaut, "X"},
        {"data:x;base64x,WA", parDefaut, "WA"},
        {"data:x;base64;x,WA", parDefaut, "WA"},
        {"data:x;base64=x,WA", parDefaut, "WA"},
        {"data:; base64,WA", parDefaut, "X"},
        {"data:;  base64,WA", parDefaut, "X"},
        {"data:  ;charset=x   ;  base64,WA", "text/plain;charset=x", "X"},
        {"data:;base64;,WA", "text/plain", "WA"},
        {"data:;base64 ,WA", parDefaut, "X"},
        {"data:;base64   ,WA", parDefaut, "X"},
        {"data:;base 64,WA", "text/plain", "WA"},
        {"data:;BASe64,WA", parDefaut, "X"},
        {"data:;%62ase64,WA", "text/plain", "WA"},
        {"data:%3Bbase64,WA", parDefaut, "WA"},
        {"data:;charset=x,X", "text/plain;charset=x", "X"},
        {"data:; charset=x,X", "text/plain;charset=x", "X"},
        {"data:;charset =x,X", "text/plain", "X"},
        {"data:;charset= x,X", "text/plain;charset=\" x\"", "X"},
        {"data:;charset=,X", "text/plain", "X"},
        {"data:;charset,X", "text/plain", "X"},
        {"data:;charset=\"x\",X", "text/plain;charset=x", "X"},
        {"data:;CHARSET=\"X\",X", "text/plain;charset=X", "X"},
    });
}

// Base64 as the engine decodes it: blanks skipped, "=" only as the padding of a whole group, no other alphabet.
TEST(DonneesURL, Base64DuMoteur) {
    verifier({
        {"data:;base64,YWJj", parDefaut, "abc"},
        {"data:;base64,YWI", parDefaut, "ab"},
        {"data:;base64,YWI=", parDefaut, "ab"},
        {"data:;base64,YQ==", parDefaut, "a"},
        {"data:;base64,YR==", parDefaut, "a"},  // the bits past the last whole byte are dropped
        {"data:;base64,Y W\fI =", parDefaut, "ab"},
        {"data:;base64,YQ%3D%3D", parDefaut, "a"},
        {"data:;base64,", parDefaut, ""},
        {"data:;base64,Y", std::nullopt},
        {"data:;base64,YQ=", std::nullopt},
        {"data:;base64,YQ===", std::nullopt},
        {"data:;base64,YWJjZ=", std::nullopt},
        {"data:;base64,Y=Jj", std::nullopt},
        {"data:;base64,YW\vJj", std::nullopt},
        {"data:;base64,YW-_", std::nullopt},  // the URL alphabet
        {"data:;base64,YW%80j", std::nullopt},
        {"data:image/gif;base64,!!", std::nullopt},
        {"data:image/png;base64,aGVs%62G8=", "image/png", "hello"},
        {"data:application/octet-stream;base64,aGk=", "application/octet-stream", "hi"},
        {"data:text/plain,aGk=", "text/plain", "aGk="},  // not Base64 unless it says so
    });
}

// What the engine's address parser does before: blanks and controls around the address, tabs and line breaks
// anywhere, the scheme's case, and the spaces of a query written as %20. The forms a tester drew pictures with
// are among them: Base64 said with spaces, a type after a space.
TEST(DonneesURL, CommeLAnalyseurDAdresses) {
    verifier({
        {"data:text/plain;base64 ,iVBORw0KGgo=", "text/plain", "\x89PNG\r\n\x1a\n"},
        {"data:text/plain; base64,iVBORw0KGgo=", "text/plain", "\x89PNG\r\n\x1a\n"},
        {"data: image/svg+xml,%3Csvg%3E", "image/svg+xml", "<svg>"},
        {"data:image/svg+xml;charset=utf-8,%3Csvg%3E%C3%A9%2", "image/svg+xml;charset=utf-8", "<svg>\xC3\xA9%2"},
        {" \x01 DATA:Image/PNG;BASE64,aGVs bG8=\t\n ", "image/png", "hello"},
        {"da\tta:ima\nge/png;base\r64,aG\r\nk=", "image/png", "hi"},
        {"data:,a%4\t1b  ", parDefaut, "aAb"},
        {"data:,a\fb", parDefaut, "a\fb"},
        {"data:\f;base64,aGk=", parDefaut, "hi"},
        {"data:?;base64,aGk=", parDefaut, "hi"},
        {"data:?; base64,aGk=", parDefaut, "aGk="},
        {"data:;a=\"x;base64\",aGk=", "text/plain;a=\"x;base64\"", "aGk="},
        {"data:;a=\"x\";base64,aGk=", "text/plain;a=x", "hi"},
        {"data:image/png#,aGk=", std::nullopt},
        {"https://a.fr/x.png", std::nullopt},
        {"datax:,a", std::nullopt},
        {"data", std::nullopt},
    });
    EXPECT_TRUE(adresseData(" \tDA\nTA:x"));
    EXPECT_FALSE(adresseData("https://a.fr/data:x"));
    EXPECT_FALSE(adresseData("dat:a"));
}

// Only the first bytes are kept when asked, but the whole address is read: Base64 the engine refuses further on
// is still refused.
TEST(DonneesURL, PremiersOctets) {
    auto d = lireDataURL("data:image/png;base64,aGVsbG8=", 2);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->octets.begin(), d->octets.end()), "he");
    EXPECT_FALSE(lireDataURL("data:;base64,aGVsbG8=!", 2));
    d = lireDataURL("data:,hello", 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->octets.begin(), d->octets.end()), "hel");
}

}  // namespace
}  // namespace sentrelle::plateforme
