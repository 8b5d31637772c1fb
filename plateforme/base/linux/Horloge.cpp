#include "plateforme/base/Horloge.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace sentrelle::plateforme {

namespace {
std::mutex verrou;
std::shared_ptr<Horloge> horlogeCourante;

struct tm enUTC(double date) {
    struct tm t {};
    double s = std::floor(date);
    if (!std::isfinite(s) || s > 253402300799.0 || s < -62135596800.0) s = 0;
    time_t tt = static_cast<time_t>(s);
    gmtime_r(&tt, &t);
    return t;
}
}  // namespace

double maintenant() {
    std::shared_ptr<Horloge> h;
    {
        std::lock_guard<std::mutex> g(verrou);
        h = horlogeCourante;
    }
    if (h) return h->maintenant();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void definirHorloge(std::shared_ptr<Horloge> h) {
    std::lock_guard<std::mutex> g(verrou);
    horlogeCourante = std::move(h);
}

DateLocale dateLocale(double date) {
    tzset();  // the time zone may have changed since the last call
    double s = std::floor(date);
    if (!std::isfinite(s) || s > 253402300799.0 || s < -62135596800.0) s = 0;
    time_t tt = static_cast<time_t>(s);
    struct tm t {};
    localtime_r(&tt, &t);
    DateLocale d;
    d.annee = t.tm_year + 1900;
    d.mois = t.tm_mon + 1;
    d.jour = t.tm_mday;
    d.heure = t.tm_hour;
    d.minute = t.tm_min;
    d.seconde = t.tm_sec;
    d.jourSemaine = t.tm_wday + 1;
    return d;
}

std::string dateISO8601(double date) {
    struct tm t = enUTC(date);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return b;
}

std::string descriptionDate(double date) {
    struct tm t = enUTC(date);
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d +0000", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return b;
}

}  // namespace sentrelle::plateforme
