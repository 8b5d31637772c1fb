#pragma once
// Wall clock and local calendar. Dates are doubles of seconds since 1970, as in every file and message.
#include <atomic>
#include <memory>

namespace sentrelle::plateforme {

class Horloge {
public:
    virtual ~Horloge() = default;
    virtual double maintenant() const = 0;
};

// A clock a test sets and moves by hand; safe to read from any thread.
class HorlogeManuelle : public Horloge {
public:
    explicit HorlogeManuelle(double t = 1'700'000'000.0) : t_(t) {}
    double maintenant() const override { return t_.load(); }
    void fixer(double t) { t_.store(t); }
    void avancer(double secondes) { t_.store(t_.load() + secondes); }
private:
    std::atomic<double> t_;
};

// The process clock (the system clock unless a test installed another).
double maintenant();
void definirHorloge(std::shared_ptr<Horloge> h);  // nullptr puts the system clock back

// A date broken down in the system's current calendar and time zone.
struct DateLocale {
    int annee = 0, mois = 0, jour = 0;      // mois 1..12, jour 1..31
    int heure = 0, minute = 0, seconde = 0;
    int jourSemaine = 1;                    // 1 = Sunday .. 7 = Saturday
};
DateLocale dateLocale(double date);

// "YYYY-MM-DDThh:mm:ssZ" (UTC).
std::string dateISO8601(double date);
// "YYYY-MM-DD hh:mm:ss +0000" (UTC), the platform's default date description.
std::string descriptionDate(double date);

}  // namespace sentrelle::plateforme
