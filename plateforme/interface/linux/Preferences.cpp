// The user's preferences, in memory or in a JSON file of the user's.
#include "plateforme/interface/Preferences.hpp"

#include <nlohmann/json.hpp>

#include "plateforme/base/Fichiers.hpp"

namespace sentrelle::plateforme {

namespace {

class PreferencesMemoire : public Preferences {
public:
    std::optional<bool> booleen(const std::string& cle) const override {
        auto it = valeurs_.find(cle);
        if (it == valeurs_.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    }
    void definirBooleen(const std::string& cle, bool valeur) override {
        valeurs_[cle] = valeur;
        enregistrer();
    }
    void supprimer(const std::string& cle) override {
        if (valeurs_.erase(cle)) enregistrer();
    }

protected:
    virtual void enregistrer() {}
    nlohmann::json valeurs_ = nlohmann::json::object();
};

class PreferencesFichier : public PreferencesMemoire {
public:
    explicit PreferencesFichier(std::string chemin) : chemin_(std::move(chemin)) {
        if (auto octets = lireFichier(chemin_, 1u << 20)) {
            auto lu = nlohmann::json::parse(*octets, nullptr, false);
            if (lu.is_object()) valeurs_ = std::move(lu);
        }
    }

protected:
    void enregistrer() override {
        try {
            auto dossier = chemin_.substr(0, chemin_.find_last_of('/'));
            if (!dossier.empty() && dossier != chemin_) creerDossiers(dossier, 0700);
            ecrireFichierAtomique(chemin_, valeurs_.dump(), 0600);
        } catch (const std::exception&) {
            // The value stays in memory for this run.
        }
    }

private:
    std::string chemin_;
};

}  // namespace

std::shared_ptr<Preferences> creerPreferencesMemoire() { return std::make_shared<PreferencesMemoire>(); }

std::shared_ptr<Preferences> creerPreferencesFichier(std::string chemin) {
    return std::make_shared<PreferencesFichier>(std::move(chemin));
}

}  // namespace sentrelle::plateforme
