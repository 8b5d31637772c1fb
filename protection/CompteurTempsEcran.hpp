#pragma once
// Screen time of the day, the lock reason, and the two permissions the admin code grants (extra time,
// a pause of the screen analysis), with a limit on wrong admin-code entries. The state survives restarts
// in "temps-ecran.json". The owner calls every operation from its one serial queue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/Json.hpp"
#include "commun/PolitiqueMac.hpp"

namespace sentrelle {

// The local day key "%04d-%02d-%02d" of a date (also the key of the daily count of blocks).
std::string cleJour(double date);

class CompteurTempsEcran {
public:
    struct Etat {
        std::string jour;                        // day that `minutes` belongs to
        int64_t minutes = 0;                     // active minutes of that day
        std::optional<double> deblocageJusqua;   // end of the running grant
        std::vector<double> essaisPin;           // times of recent wrong admin-code entries
        std::optional<double> pauseADAJusqua;    // end of the running analysis pause

        // Strict reading: nothing when a required key is missing or a value has the wrong type.
        static std::optional<Etat> lire(std::string_view texte);
        Json versJSON() const;
        bool operator==(const Etat&) const = default;
    };

    struct Reponse {
        bool accepte = false;
        std::string message;
    };

    // Attempt window, attempts allowed in it, and the clamps of the two permissions.
    static constexpr double fenetreEssais = 600;
    static constexpr size_t essaisMax = 5;
    static constexpr int64_t deblocageMin = 5, deblocageMax = 240;
    static constexpr int64_t pauseMin = 5, pauseMax = 60;

    // Loads "temps-ecran.json" (a fresh state for today when it is missing or unreadable), then rolls
    // the day over.
    CompteurTempsEcran();

    // A new day (any change of the day key, a clock set back included) restarts the minutes at 0.
    void verifierJour();
    // One more minute when the console user is active; the day rolls over first.
    void ajouterMinute(bool actif);
    // "coucher", "limite" or nothing; a running grant lifts both.
    std::optional<std::string> raisonVerrou(const PolitiqueMac::TempsEcran& reglages);
    // Refusal text, or nothing when the code was right and is accepted.
    std::optional<std::string> enregistrerEssaiPin(bool pinCorrect);
    Reponse suspendreADA(bool pinCorrect, int64_t minutes);
    Reponse debloquer(bool pinCorrect, int64_t minutes);

    Etat etat;

private:
    void enregistrer();
};

}  // namespace sentrelle
