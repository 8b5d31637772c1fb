#include "ada/MotsInterdits.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace sentrelle::ada {

namespace {

// The lists as written; each is normalised on first use.
const std::vector<std::string>& listeForteBrute() {
    static const std::vector<std::string> liste = {
        "pornhub", "xvideos", "xnxx", "xhamster", "youporn", "redtube", "brazzers", "onlyfans", "only fans",
        "mymfans", "rule34", "rule 34", "porno", "pornographie", "pornographique", "porn", "pornography",
        "pornographic", "masturbation", "masturbate", "masturber", "sodomie", "sodomiser", "fellation", "cunnilingus",
        "blowjob", "blow job", "handjob", "hand job", "anal sex", "oral sex", "gangbang", "gang bang", "creampie",
        "cumshot", "partouze", "orgie", "hentai", "yaoi", "yuri", "ecchi", "sextoy", "sex toy", "vibromasseur",
        "gode", "dildo", "vibrator", "dick pic", "dickpic", "ass pics", "butt naked", "deepfake porn", "intercourse",
        "fornication", "peep show", "peepshow", "adult content", "adult video", "adult film", "sexually explicit",
        "seins nus", "topless", "nudes", "threesome", "plan à trois", "porno gay", "porno lesbien", "lesbian porn",
        "gay porn", "straight porn", "camgirl", "cam girl", "webcam girl", "webcam sexy", "livecam", "salope", "pute",
        "slut", "whore", "milf", "gilf", "boobs", "tits", "titties", "פורנו", "פורנוגרפיה",
        "הנטאי", "אוננות", "סדום", "מין אוראלי", "שרמוטה", "ציצים",
        "סרט למבוגרים", "תוכן למבוגרים", "מבוגרים בלבד",
    };
    return liste;
}

const std::vector<std::string>& listeFaibleBrute() {
    static const std::vector<std::string> liste = {
        "sexe", "sexuel", "sexuelle", "sexuels", "sexuelles", "nudité", "nudiste", "nudism", "nudist", "nu", "nue",
        "nus", "nues", "naked", "nudity", "érotique", "erotique", "érotisme", "erotisme", "erotic", "erotica",
        "eroticism", "lingerie", "sous-vêtement", "sous-vetement", "déshabillé", "deshabille", "strip-tease",
        "striptease", "effeuillage", "stripper", "stripclub", "strip club", "escort", "escorte", "escort service",
        "prostituée", "prostitué", "prostitution", "hooker", "brothel", "fétiche", "fetiche", "fétichisme",
        "fetichisme", "fetish", "fetishism", "bdsm", "bondage", "domination", "orgasme", "orgasm", "jouir",
        "jouissance", "sexy", "hot girl", "hotgirl", "bikini", "string", "nude", "lesbienne", "busty", "hardcore",
        "softcore", "playboy", "penthouse", "xxx", "nsfw", "mym", "coquin", "coquine", "סקס", "עירום",
        "עירומים", "ערום", "ערומה", "לנג׳רי", "הלבשה תחתונה", "חזייה",
        "אירוטי", "אירוטיקה", "סטריפטיז", "ליווי", "זנות", "זונה", "פטיש",
        "אורגזמה", "כוסית", "תחת", "סקסי", "ביקיני", "חם", "בחורה חמה",
        "לסבית", "גיי",
    };
    return liste;
}

// Lower-cased in the root locale (never the process's: a Turkish locale would turn "MILF" into "mılf"),
// composed, then every character that is not a letter, a mark or a number made a blank; words joined by
// single blanks.
std::string mots(std::string_view texte) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
    u.toLower(icu::Locale::getRoot());
    UErrorCode statut = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
    if (U_SUCCESS(statut)) {
        icu::UnicodeString compose = nfc->normalize(u, statut);
        if (U_SUCCESS(statut)) u = compose;
    }
    std::string r;
    bool blanc = true;  // no leading blank, one blank between words
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            icu::UnicodeString(c).toUTF8String(r);
            blanc = false;
        } else if (!blanc) {
            r += ' ';
            blanc = true;
        }
    }
    if (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

bool contient(const std::string& meule, const std::string& mot) {
    return meule.find(" " + mot + " ") != std::string::npos;
}

}  // namespace

std::string normaliserTexte(std::string_view texte) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
    std::string r;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
            icu::UnicodeString(c).toUTF8String(r);
        else
            r += ' ';
    }
    return r;
}

std::vector<std::string> normaliserListe(const std::vector<std::string>& textes) {
    std::vector<std::string> r;
    std::set<std::string> vus;
    for (const auto& t : textes) {
        std::string m = mots(t);
        if (!m.empty() && vus.insert(m).second) r.push_back(std::move(m));
    }
    return r;
}

const std::vector<std::string>& listeForte() {
    static const std::vector<std::string> liste = normaliserListe(listeForteBrute());
    return liste;
}

const std::vector<std::string>& listeFaible() {
    static const std::vector<std::string> liste = normaliserListe(listeFaibleBrute());
    return liste;
}

bool contientMotsInterdits(std::string_view texte, const std::vector<std::string>& motsPropres) {
    const std::string meule = " " + mots(texte) + " ";
    for (const auto& w : listeForte())
        if (contient(meule, w)) return true;
    for (const auto& w : normaliserListe(motsPropres))
        if (contient(meule, w)) return true;
    int trouves = 0;
    for (const auto& w : listeFaible())
        if (contient(meule, w) && ++trouves >= 2) return true;
    return false;
}

}  // namespace sentrelle::ada
