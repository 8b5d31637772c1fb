#pragma once
// The one set of browser windows: opens pages in new windows or tabs, reopens the last run's tabs once and
// the tabs closed since, keeps the list of open tabs saved, and gives the application a Dock icon while a
// browser window is open. Main queue only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navigateur/FenetreNavigateur.hpp"

namespace sentrelle::navigateur {

class Navigateurs : public std::enable_shared_from_this<Navigateurs> {
public:
    struct Dependances {
        FenetreNavigateur::Services services;  // nouvelOnglet is the set's own
        // What every window's engine gets (donnees and file default to the services').
        MoteurNavigateur::Dependances moteur;
        std::shared_ptr<BloqueurPubs> bloqueur;
    };
    static std::shared_ptr<Navigateurs> creer(Dependances dependances);

    Filtre filtre;
    std::vector<std::shared_ptr<FenetreNavigateur>> fenetres;
    bool restaurationFaite = false;

    std::shared_ptr<FenetreNavigateur> fenetreActive() const;
    void ouvrir(std::optional<std::string> url, bool enOnglet);
    void rouvrirOngletFerme();
    std::vector<std::string> urlsOnglets() const;
    void sauvegarderBientot();
    void fermetureFenetre(const plateforme::Fenetre& fenetre);
    BloqueurPubs* bloqueur() const { return deps_.bloqueur.get(); }
    DonneesNavigateur* donnees() const { return deps_.services.donnees; }

private:
    explicit Navigateurs(Dependances d) : deps_(std::move(d)) {}
    void sauverMaintenant();

    Dependances deps_;
    uint64_t generationSauvegarde_ = 0;
    std::vector<std::shared_ptr<FenetreNavigateur>> fermees_;  // closed, released on the next pass
};

}  // namespace sentrelle::navigateur
