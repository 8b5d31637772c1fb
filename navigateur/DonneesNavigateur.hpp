#pragma once
// What the protected browser remembers for the user: favourites, history, zoom per site, the tabs open at the
// last save and the tabs closed during this run; and the address suggestions ranked from them.
// Main queue only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/base/FileSerie.hpp"

namespace sentrelle::navigateur {

class DonneesNavigateur : public std::enable_shared_from_this<DonneesNavigateur> {
public:
    struct Favori {
        std::string titre;
        std::string url;
        bool operator==(const Favori&) const = default;
    };
    struct Visite {
        std::string titre;
        std::string url;
        double date = 0;
        int64_t nombre = 1;
        bool operator==(const Visite&) const = default;
    };
    struct Suggestion {
        std::string titre;
        std::string url;
        bool favori = false;
        bool operator==(const Suggestion&) const = default;
    };

    static constexpr size_t maxHistorique = 3000;
    static constexpr size_t maxFermes = 20;
    static constexpr size_t maxOnglets = 30;
    static constexpr double delaiSauvegarde = 2.0;

    // Creates the folder (a failure is ignored) and reads the favourites, the history and the zoom map.
    // `file` is the main queue the debounced history save runs on.
    static std::shared_ptr<DonneesNavigateur> creer(std::string dossier, std::shared_ptr<plateforme::FileSerie> file,
                                                   std::function<double()> maintenant = {});
    // The one store of the process, in dossierParDefaut(), on the main queue.
    static DonneesNavigateur& partage();
    // "Sentrelle Navigateur" in the user's Application Support folder ($HOME/Library/Application Support).
    static std::string dossierParDefaut();

    std::vector<Favori> favoris;
    std::vector<Visite> historique;
    std::vector<std::string> fermes;
    std::map<std::string, double> zooms;
    const std::string& dossier() const { return dossier_; }

    bool basculerFavori(const std::string& titre, const std::string& url);
    void sauverFavoris();
    void sauverHistorique();
    void sauverZooms();
    void sauverTexte(const std::vector<std::string>& textes, const std::string& nomFichier);
    void noterVisite(const std::string& titre, const std::string& url);
    void majTitre(const std::string& titre, const std::string& url);
    void planifierSauvegarde();
    std::vector<Suggestion> suggestions(const std::string& saisie, size_t limite) const;
    void sauverOnglets(const std::vector<std::string>& urls);
    std::vector<std::string> ongletsSauves() const;
    void noterOngletFerme(const std::string& url);
    // The stored factor of the address's host, kept within [0.5, 3.0]; 1.0 without one.
    double zoom(const std::optional<std::string>& url) const;
    void definirZoom(const std::optional<std::string>& url, double facteur);

private:
    DonneesNavigateur(std::string dossier, std::shared_ptr<plateforme::FileSerie> file, std::function<double()> maintenant);
    void ecrire(const std::string& nomFichier, const std::string& texte);
    std::optional<std::string> lire(const std::string& nomFichier) const;

    std::string dossier_;
    std::shared_ptr<plateforme::FileSerie> file_;
    std::function<double()> maintenant_;
    uint64_t generationSauvegarde_ = 0;  // a pending save runs only when no later one replaced it
};

// The host of the address without a leading "www."; the text itself when it is no address or has no host.
std::string hoteSansWww(const std::string& url);

}  // namespace sentrelle::navigateur
