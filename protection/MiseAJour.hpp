#pragma once
// Self-update: acts on the update order of a policy reply, downloads the package, proves it is the
// published file signed by our installer certificate and notarised, records the pending installation in
// "maj.json" and hands the installation to a one-shot launchd job. At the next start verifierResultat
// reports what the job left behind. Every step is reported to the account server.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commun/Json.hpp"
#include "protection/ClientAPI.hpp"
#include "protection/Config.hpp"

namespace sentrelle {

class MiseAJour {
public:
    using Ordre = OrdreMiseAJour;

    // The pending installation, in "maj.json".
    struct EnCours {
        std::string cible;    // version being installed
        std::string depart;   // version that started the installation
        double lanceLe = 0;   // when the job was handed over
        // Strict reading: all three keys required.
        static std::optional<EnCours> lire(std::string_view texte);
        Json versJSON() const;
    };

    // A refusal of the install flow; what() is the text reported to the server.
    class Refus : public std::runtime_error {
    public:
        explicit Refus(const std::string& message) : std::runtime_error(message) {}
        std::string message() const { return what(); }
    };

    // Runs a task in the background (a thread of its own by default).
    using Lanceur = std::function<void(std::function<void()>)>;

    struct Options {
        // Largest package accepted, enforced while the bytes arrive.
        uint64_t tailleMax = 419'430'400;
        // A download that receives nothing for this long fails (no limit on the whole download).
        double delaiInactivite = 20;
        // After a failed flow or a failed installation, the same target version is left alone this long.
        double delaiNouvelEssai = 3600;
        // Background tasks (the flow and every report); empty: a detached thread each.
        Lanceur lanceur;
    };

    static constexpr double delaiSansNouvelles = 1800;
    static constexpr const char* etiquetteTache = "com.sentrelle.maj";

    // `config` gives the enrolment record in force when a report is sent.
    MiseAJour(ClientAPI api, std::function<Config()> config);
    MiseAJour(ClientAPI api, std::function<Config()> config, Options options);

    // Called after every successful policy reply, with or without an order; returns at once (the
    // flow runs in the background).
    void traiterOrdre(const std::optional<Ordre>& ordre);
    // Start-up check of a pending installation; synchronous.
    void verifierResultat();
    // One report to POST /device/update-status, in the background; failures are ignored.
    void signalerEtat(const std::string& statut, const std::optional<std::string>& version = std::nullopt,
                      const std::optional<std::string>& erreur = std::nullopt,
                      const std::optional<std::string>& etape = std::nullopt,
                      const std::optional<int> pourcentage = std::nullopt);
    // Removes "maj.json", "maj-resultat.txt" and the "maj" folder, silently.
    static void nettoyer();
    // True while an install flow runs.
    bool occupe() const;

    // Paths (resolved under the settings' root).
    static std::string cheminDossier();      // the "maj" download folder
    static std::string cheminEnCours();      // "maj.json"
    static std::string cheminResultat();     // "maj-resultat.txt"
    static std::string cheminJournal();      // "maj.log"
    static std::string cheminTache();        // the job's property list
    static std::string cheminPaquet(const std::string& version);

    // A target version that can go into a file name, a shell word and the job's XML: no "/", no NUL,
    // no control character.
    static bool versionAcceptable(std::string_view version);
    // The job's shell command line and its property list (XML) for a package path.
    static std::string commandeTache(const std::string& paquet);
    static std::string listeProprieteTache(const std::string& paquet);
    // Whether the tools' outputs prove a package signed by the team and notarised. The package path
    // and file name are taken out of the outputs before they are read.
    static bool signatureValide(std::string sortie, const std::string& paquet, const std::string& equipe);
    static bool notarisationValide(int32_t statut, std::string sortie, const std::string& paquet);

private:
    struct Interne;
    std::shared_ptr<Interne> interne_;
};

// SHA-256 of a file as 64 lower-case hexadecimal digits, read in 1 MiB blocks. Throws MiseAJour::Refus
// "paquet illisible" when it cannot be opened; a read error is thrown unchanged.
std::string empreinteFichier(const std::string& chemin);

}  // namespace sentrelle
