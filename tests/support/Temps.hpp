#pragma once
// Dates and time zones for tests, and small text helpers.
#include <string>
#include <vector>

namespace sentrelle::tests {

// Seconds since 1970 of a local date in the current time zone.
double instantLocal(int annee, int mois, int jour, int heure, int minute, int seconde = 0);

// Sets TZ for the life of the object, then puts the earlier value back.
class FuseauTemporaire {
public:
    explicit FuseauTemporaire(const std::string& fuseau);
    ~FuseauTemporaire();
    FuseauTemporaire(const FuseauTemporaire&) = delete;
    FuseauTemporaire& operator=(const FuseauTemporaire&) = delete;
private:
    std::string ancien_;
    bool avait_ = false;
};

// The lines of a text, without their line feeds (a final line feed adds no empty line).
std::vector<std::string> decouperLignes(const std::string& texte);

}  // namespace sentrelle::tests
