#pragma once
// The protection policy of one computer, as the account server defines it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/Json.hpp"

namespace sentrelle {

struct PolitiqueMac {
    struct Filtre {
        struct Tuile {
            std::string title;
            std::string url;
        };
        bool nsfwDetectionEnabled = true;
        std::string nsfwLevel = "medium";
        double nsfwExplicitThreshold = 0.0;
        bool keywordFilterEnabled = true;
        std::vector<std::string> customBlockedKeywords;
        std::vector<std::string> blockedUrlPatterns;
        bool blockIncognito = false;
        bool shortsBlocked = true;
        bool adaPlus = false;
        std::vector<Tuile> browserHomeTiles;
        bool navigateurTuilesSeules = false;
        std::vector<std::string> navigateurDomainesAutorises;

        static Filtre lire(const Json& objet);  // lenient; never fails on an object
        Json versJSON() const;
        bool operator==(const Filtre& autre) const;
    };

    struct TempsEcran {
        struct Jour {
            std::optional<int64_t> limitMinutes;
            bool operator==(const Jour&) const = default;
        };
        struct Coucher {
            bool enabled = false;
            std::string startTime = "21:00";
            std::string endTime = "07:00";
            static Coucher lire(const Json& objet);
            Json versJSON() const;
            bool operator==(const Coucher& autre) const;
        };
        bool enabled = false;
        int64_t dailyLimitMinutes = 120;
        std::map<std::string, Jour> schedule;
        Coucher bedtime;

        static TempsEcran lire(const Json& objet);
        Json versJSON() const;
        bool operator==(const TempsEcran& autre) const;

        // Today's limit in minutes for the date, or nothing when screen time is off.
        std::optional<int64_t> limiteDuJour(double date) const;
        // Whether the bedtime window holds the moment.
        bool enCouvreFeu(double date) const;
    };

    int64_t version = 0;
    Filtre filtre;          // "contentFilter"
    TempsEcran tempsEcran;  // "screenTime"

    // Lenient reading: fails (nothing) only when the value is not a JSON object.
    static std::optional<PolitiqueMac> lire(const Json& valeur);
    Json versJSON() const;
    std::string versTexte() const;
    bool operator==(const PolitiqueMac& autre) const;
};

// Minutes since midnight of an "HH:mm" text, or nothing.
std::optional<int64_t> minutesDepuisMinuit(std::string_view texte);

// Weekday key of the schedule for a calendar weekday number (1 = Sunday .. 7 = Saturday).
const char* cleJourSemaine(int jourSemaine);

}  // namespace sentrelle
