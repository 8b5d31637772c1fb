#pragma once
// The user's preferences: values by key, kept per user. Main thread only.
#include <memory>
#include <optional>
#include <string>

namespace sentrelle::plateforme {

class Preferences {
public:
    virtual ~Preferences() = default;
    // The value stored under the key; nothing when absent or not a Bool.
    virtual std::optional<bool> booleen(const std::string& cle) const = 0;
    virtual void definirBooleen(const std::string& cle, bool valeur) = 0;
    virtual void supprimer(const std::string& cle) = 0;
    bool booleenOu(const std::string& cle, bool defaut) const { return booleen(cle).value_or(defaut); }
};

// Kept in memory only (tests).
std::shared_ptr<Preferences> creerPreferencesMemoire();
// Kept in a JSON file of the user's (read at creation; each change rewrites it atomically, mode 0600).
// A missing or unreadable file counts as empty; a failed write keeps the value in memory.
std::shared_ptr<Preferences> creerPreferencesFichier(std::string chemin);

}  // namespace sentrelle::plateforme
