#include "plateforme/base/Journal.hpp"

#include <syslog.h>
#include <unistd.h>

#include <mutex>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::plateforme {

namespace {
std::mutex verrou;
std::function<void(const std::string&)> capture;
std::function<void(NiveauJournal, const std::string&)> captureNiveaux;
bool syslogOuvert = false;
}  // namespace

std::string echapperControles(std::string_view texte) {
    std::string propre = reparerUTF8(texte);
    std::string r;
    r.reserve(propre.size());
    for (unsigned char c : propre) {
        switch (c) {
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            case '\\': r += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    r += "\\x";
                    r += hex[c >> 4];
                    r += hex[c & 15];
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r;
}

namespace {
// Sends one escaped line to syslog, or to the test capture when one is set; returns the line.
std::string versSyslog(std::string_view sousSysteme, std::string_view texte,
                       NiveauJournal niveau = NiveauJournal::info) {
    std::string ligne = echapperControles(texte);
    std::function<void(const std::string&)> c;
    std::function<void(NiveauJournal, const std::string&)> cn;
    {
        std::lock_guard<std::mutex> g(verrou);
        c = capture;
        cn = captureNiveaux;
        if (!c) {
            if (!syslogOuvert) {
                static std::string ident;
                ident = std::string(sousSysteme);
                openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
                syslogOuvert = true;
            }
            syslog(niveau == NiveauJournal::erreur ? LOG_ERR : LOG_INFO, "%s", ligne.c_str());
        }
    }
    if (c) c(ligne);
    if (cn) cn(niveau, ligne);
    return ligne;
}
}  // namespace

void ecrireJournalSysteme(std::string_view sousSysteme, std::string_view categorie, std::string_view texte) {
    versSyslog(sousSysteme, texte);
    (void)categorie;
}

void ecrireJournalSysteme(std::string_view sousSysteme, std::string_view categorie, std::string_view texte,
                          NiveauJournal niveau) {
    versSyslog(sousSysteme, texte, niveau);
    (void)categorie;
}

void ecrireJournal(std::string_view sousSysteme, std::string_view categorie, std::string_view texte) {
    std::string ligne = versSyslog(sousSysteme, texte);
    std::string sortie = "[" + dateISO8601(maintenant()) + "] " + ligne + "\n";
    // One write per line, so lines from several threads never interleave.
    const char* p = sortie.data();
    size_t reste = sortie.size();
    while (reste > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, reste);
        if (n <= 0) break;
        p += n;
        reste -= static_cast<size_t>(n);
    }
    (void)categorie;
}

void definirCaptureJournal(std::function<void(const std::string&)> c) {
    std::lock_guard<std::mutex> g(verrou);
    capture = std::move(c);
}

void definirCaptureNiveaux(std::function<void(NiveauJournal, const std::string&)> c) {
    std::lock_guard<std::mutex> g(verrou);
    captureNiveaux = std::move(c);
}

}  // namespace sentrelle::plateforme
