#pragma once
// FiltreTitres: every 2 seconds, the window titles of the front application checked against the keyword
// matcher and the policy's blocked patterns; on a match the block is reported, the main screen veiled for a
// moment and the application hidden. Main thread only.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ada/Voile.hpp"
#include "socle/Ports.hpp"
#include "plateforme/bureau/Bureau.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::ada {

class FiltreTitres : public agent::PortFiltreTitres {
public:
    FiltreTitres(std::shared_ptr<plateforme::FileSerie> filePrincipale, std::shared_ptr<plateforme::Application> application,
                 std::shared_ptr<plateforme::Bureau> bureau);
    ~FiltreTitres() override;
    FiltreTitres(const FiltreTitres&) = delete;
    FiltreTitres& operator=(const FiltreTitres&) = delete;

    void definirFiltre(const agent::Filtre& f) override { filtre = f; }
    void definirActif(bool a) override { actif = a; }
    void definirVoile(std::shared_ptr<Voile> v) override { voile = std::move(v); }
    void definirSurBlocage(std::function<void(const std::string&)> r) override { surBlocage = std::move(r); }
    // The 2-second timer; once.
    void demarrer() override;

    // One check.
    void verifier();
    // The window's title when it belongs to the application (same process, layer 0) and has one.
    static std::optional<std::string> titresFenetres(const plateforme::FenetreListee& fenetre,
                                                     const plateforme::ApplicationOuverte& application);
    void bloquer(const plateforme::ApplicationOuverte& application);
    // Whether any compiled pattern matches somewhere in the title (each match under the time limit; within a
    // check, all of them together under the pass's budget).
    bool motifTrouve(const std::string& titre);

    agent::Filtre filtre;
    bool actif = false;
    std::shared_ptr<Voile> voile;
    std::function<void(const std::string&)> surBlocage;
    std::map<std::string, double> dejaVus;
    std::vector<std::string> sourceMotifs;
    size_t nombreMotifs() const;

    // The time limit of one pattern match, in the regex engine's steps (about a millisecond each).
    static constexpr int limiteMotif = 100;
    // What all the pattern matches of one check may take together, in milliseconds: past it the patterns count
    // as no match for the rest of the check (the keywords are still checked).
    static constexpr int budgetMotifs = 250;
    // Titles longer than this many characters are checked on their beginning.
    static constexpr size_t longueurTitreMax = 4096;

private:
    struct Motif;
    std::shared_ptr<plateforme::FileSerie> file_;
    std::shared_ptr<plateforme::Application> app_;
    std::shared_ptr<plateforme::Bureau> bureau_;
    std::vector<std::unique_ptr<Motif>> motifs_;
    // The end of the current check's pattern budget; none outside a check.
    std::optional<std::chrono::steady_clock::time_point> finBudget_;
    std::unique_ptr<plateforme::Source> minuteur_;
    std::shared_ptr<FiltreTitres*> vivant_;
};

}  // namespace sentrelle::ada
