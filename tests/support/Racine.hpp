#pragma once
// A temporary root for one test: every system path of the daemon lands under it.
#include <string>
#include <vector>

namespace sentrelle::tests {

class RacineTemporaire {
public:
    RacineTemporaire();
    ~RacineTemporaire();
    RacineTemporaire(const RacineTemporaire&) = delete;
    RacineTemporaire& operator=(const RacineTemporaire&) = delete;
    const std::string& chemin() const { return chemin_; }
    // A system path under this root.
    std::string sous(const std::string& cheminSysteme) const;
    // Makes this root the process's settings root (other settings kept).
    void installer() const;
private:
    std::string chemin_;
};

// Result of running a program to its end.
struct Sortie {
    int statut = -1;
    std::string sortieStandard;
    std::string erreurStandard;
};

// Runs a program with extra environment variables (NOM=valeur), standard input closed, and waits for it.
Sortie lancer(const std::string& programme, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environnement = {}, double delaiMaxSecondes = 60);

// The built sentrelled.
std::string cheminSentrelled();

}  // namespace sentrelle::tests
