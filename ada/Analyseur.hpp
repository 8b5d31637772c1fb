#pragma once
// Analyseur: the screen analysis. Ten times a second a pass may run: one screenshot per display, a 32 x 32
// grey fingerprint compared with the previous one, and the model engine given the whole screenshot (new
// display, or every 3 seconds), the region that changed, or the veiled zone to check again. Each verdict
// veils, moves or lifts the display's veil, counts and reports new blocks, may skip the scene or, after a
// chain of blocks, close the content.
//
// Main thread only. The pass hands images to the engine and continues from the results the engine posts
// back to the main queue; `enCours` keeps a second pass from starting meanwhile.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ada/MoteurADA.hpp"
#include "ada/VerdictADA.hpp"
#include "ada/Voile.hpp"
#include "socle/Ports.hpp"
#include "plateforme/bureau/Bureau.hpp"
#include "plateforme/bureau/CaptureEcran.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::ada {

// What the analysis asks of the model engine. Results reach `fin` on the main queue, in call order.
class MoteurEcran {
public:
    virtual ~MoteurEcran() = default;
    virtual void charger() = 0;
    virtual void appliquerReglage(const std::string& niveau, double sensibilite) = 0;
    virtual void analyserEcran(plateforme::Bitmap image, bool complet,
                               std::function<void(MoteurADA::ResultatEcran)> fin) = 0;
};
// The engine `moteur` (the shared one in the application), its results posted to `filePrincipale`.
std::shared_ptr<MoteurEcran> moteurEcran(MoteurADA& moteur, std::shared_ptr<plateforme::FileSerie> filePrincipale);

using Empreinte = std::array<uint8_t, 1024>;

// The 32 x 32 grey fingerprint of a screenshot.
Empreinte empreinte(const plateforme::Bitmap& capture);

// The bounding box of the fingerprint cells whose grey differs by more than 10, as a zone; none when
// nothing changed; the whole zone when either fingerprint is not 1024 bytes.
std::optional<Zone> zoneChangee(std::span<const uint8_t> ancienne, std::span<const uint8_t> nouvelle);

// The system the analysis works on.
struct SystemeAnalyse {
    std::shared_ptr<plateforme::FileSerie> file;  // the main queue
    std::shared_ptr<plateforme::Application> application;
    std::shared_ptr<plateforme::CaptureEcran> capture;
    std::shared_ptr<plateforme::Bureau> bureau;
    std::shared_ptr<MoteurEcran> moteur;
};

class Analyseur : public agent::PortAnalyse {
public:
    explicit Analyseur(SystemeAnalyse systeme);
    ~Analyseur() override;
    Analyseur(const Analyseur&) = delete;
    Analyseur& operator=(const Analyseur&) = delete;

    // ---- what the delegate uses
    void definirFiltre(const agent::Filtre& f) override { etat.filtre = f; }
    void definirActif(bool a) override { etat.actif = a; }
    void definirPauseJusqua(std::optional<double> d) override { etat.pauseJusqua = d; }
    const agent::Filtre& filtre() const override { return etat.filtre; }
    bool actif() const override { return etat.actif; }
    int64_t analyses() const override { return etat.analyses; }
    int64_t blocages() const override { return etat.blocages; }
    bool captureOk() const override { return etat.captureOk; }
    std::optional<double> derniereCaptureReussie() const override { return etat.derniereCaptureReussie; }
    std::shared_ptr<Voile> voile() override { return voile_; }
    void definirSurBlocage(std::function<void(const std::string&)> rappel) override { surBlocage = std::move(rappel); }
    // The 0.1-second timer; once.
    void demarrer() override;

    // ---- the pass
    void analyser();
    void noterEchecCapture(const std::string& erreur);

    // ---- verdict handling
    void traiterVerdict(VerdictADA verdict, uint32_t ecran, bool complet, const Zone& zone);
    // A block now; true when it is the fourth within 60 seconds (the list then starts again).
    bool compterEpisode();
    void passerScene();
    void fermerContenu();

    // Bundle-identifier prefixes of the applications that get the scene-skip keys, and the video players
    // among them (exact identifiers).
    static const std::vector<std::string>& applisMedia();
    static const std::set<std::string>& lecteursVideo();

    struct Etat {
        agent::Filtre filtre;
        bool actif = false;
        std::optional<double> pauseJusqua;
        double dernierSaut = -1e300;
        bool accessibiliteDemandee = false;
        int64_t analyses = 0;
        int64_t blocages = 0;
        bool captureOk = true;
        bool enCours = false;
        bool modelesCharges = false;
        std::map<uint32_t, Empreinte> empreintes;
        std::map<uint32_t, double> dernierComplet;
        std::map<uint32_t, Zone> zoneVoile;
        int64_t echecsCapture = 0;
        int64_t compteurZoom = 0;
        std::vector<double> episodes;
        std::optional<double> messageJusqua;
        std::optional<double> derniereCaptureReussie;
        double dernierEssaiSansAutorisation = -1e300;
    };
    Etat etat;
    std::function<void(const std::string&)> surBlocage;

    static constexpr const char* legendeMasque = "Contenu masqué par Sentrelle";
    static constexpr const char* legendeScene = "Scène masquée et passée par Sentrelle";
    static constexpr const char* legendeFerme =
        "Contenu fermé par Sentrelle : trop de passages inappropriés à la suite.";

private:
    struct Passe;
    void continuer(const std::shared_ptr<Passe>& passe);
    // Handles one display's screenshot; true when it handed an image to the engine (the pass then goes on
    // from the engine's answer).
    bool traiterCapture(const std::shared_ptr<Passe>& passe, uint32_t ecran, const plateforme::Bitmap& capture);
    void demanderVerdict(const std::shared_ptr<Passe>& passe, plateforme::Bitmap image, bool complet,
                         std::function<void(const MoteurADA::ResultatEcran&)> suite);
    bool messageEnCours() const;

    SystemeAnalyse s_;
    std::shared_ptr<Voile> voile_;
    std::unique_ptr<plateforme::Source> minuteur_;
    std::shared_ptr<Analyseur*> vivant_;
};

}  // namespace sentrelle::ada
