#pragma once
// The ad blocker: one content-rule list (third-party requests to advertising and tracking domains blocked, ad
// containers hidden), compiled once per run on first need and added to every web view while the user's
// setting is on. Main queue only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/Json.hpp"
#include "plateforme/interface/Preferences.hpp"
#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::navigateur {

class BloqueurPubs {
public:
    static constexpr const char* identifiantListe = "sntr-pubs-1";
    static constexpr const char* cleReglage = "sntr.bloqueurPubs";

    // The user default "sntr.bloqueurPubs": read (none when absent) and written.
    struct Reglage {
        std::function<std::optional<Json>()> lire;
        std::function<void(bool)> ecrire;
    };

    // The setting kept in the user's preferences under "sntr.bloqueurPubs".
    static Reglage reglageDans(std::shared_ptr<plateforme::Preferences> preferences);

    // Without a Reglage the setting lives in memory for the run.
    explicit BloqueurPubs(plateforme::MagasinRegles& magasin, Reglage reglage = {},
                          std::function<void(const std::string&)> journal = {});

    static const std::vector<std::string>& domaines();
    static const std::vector<std::string>& selecteurs();
    // The rule list, compact JSON ("[]" should it fail to serialise).
    static std::string reglesJSON();
    static Json regleDomaine(const std::string& domaine);
    // Every regular-expression metacharacter preceded by a backslash ("-" is left alone).
    static std::string echapperRegex(std::string_view texte);

    // The setting; on when absent or not a Bool.
    bool estActif() const;
    // Adds the list to the view, compiling it first when needed; nothing while the setting is off.
    void installer(const std::shared_ptr<plateforme::VueWeb>& vue);
    // The menu's toggle: writes the opposite setting, then in every view removes the list, installs again
    // (which adds it only when now on) and reloads. Returns the new setting.
    bool basculer(const std::vector<std::shared_ptr<plateforme::VueWeb>>& vues);

    const std::shared_ptr<plateforme::ListeRegles>& liste() const { return etat_->liste; }
    bool compilationEnCours() const { return etat_->compilationEnCours; }

private:
    struct Etat {
        std::shared_ptr<plateforme::ListeRegles> liste;
        std::vector<std::weak_ptr<plateforme::VueWeb>> enAttente;
        bool compilationEnCours = false;
        std::optional<Json> reglageMemoire;
    };
    plateforme::MagasinRegles& magasin_;
    Reglage reglage_;
    std::function<void(const std::string&)> journal_;
    std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
};

}  // namespace sentrelle::navigateur
