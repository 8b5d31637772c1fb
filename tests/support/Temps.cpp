#include "support/Temps.hpp"

#include <cstdlib>
#include <ctime>

namespace sentrelle::tests {

double instantLocal(int annee, int mois, int jour, int heure, int minute, int seconde) {
    struct tm t {};
    t.tm_year = annee - 1900;
    t.tm_mon = mois - 1;
    t.tm_mday = jour;
    t.tm_hour = heure;
    t.tm_min = minute;
    t.tm_sec = seconde;
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
}

FuseauTemporaire::FuseauTemporaire(const std::string& fuseau) {
    if (const char* a = std::getenv("TZ")) {
        ancien_ = a;
        avait_ = true;
    }
    setenv("TZ", fuseau.c_str(), 1);
    tzset();
}

FuseauTemporaire::~FuseauTemporaire() {
    if (avait_) setenv("TZ", ancien_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

std::vector<std::string> decouperLignes(const std::string& t) {
    std::vector<std::string> r;
    size_t d = 0;
    while (d < t.size()) {
        size_t f = t.find('\n', d);
        if (f == std::string::npos) f = t.size();
        r.push_back(t.substr(d, f - d));
        d = f + 1;
    }
    return r;
}

}  // namespace sentrelle::tests
