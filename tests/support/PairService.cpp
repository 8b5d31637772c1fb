#include "support/PairService.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "plateforme/base/Descripteurs.hpp"
#include "plateforme/reseau/SocketUnix.hpp"

namespace sentrelle::tests {

namespace {
using Horloge = std::chrono::steady_clock;
Horloge::time_point dans(double secondes) {
    return Horloge::now() + std::chrono::duration_cast<Horloge::duration>(std::chrono::duration<double>(secondes));
}
}  // namespace

PairService::PairService(std::string chemin) : chemin_(std::move(chemin)) {
    ecoute_ = plateforme::ecouterUnix(chemin_, 0666);
}

PairService::~PairService() {
    for (int c : connexions_) plateforme::fermer(c);
    plateforme::fermer(ecoute_);
    ::unlink(chemin_.c_str());
}

int PairService::accepter() {
    auto fin = dans(5);
    while (Horloge::now() < fin) {
        int c = accepterSiPresent();
        if (c >= 0) return c;
        usleep(5'000);
    }
    return -1;
}

int PairService::accepterSiPresent() {
    int c = plateforme::accepterUnix(ecoute_);
    if (c >= 0) connexions_.push_back(c);
    return c;
}

void PairService::fermer(int c) {
    plateforme::fermer(c);
    connexions_.erase(std::remove(connexions_.begin(), connexions_.end(), c), connexions_.end());
}

bool PairService::envoyer(int c, std::string_view octets) {
    auto fin = dans(5);
    while (!octets.empty() && Horloge::now() < fin) {
        ssize_t n = plateforme::ecrireUneFois(c, octets.data(), octets.size());
        if (n > 0)
            octets.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && plateforme::erreurPassagere())
            usleep(1'000);
        else
            return false;
    }
    return octets.empty();
}

std::string PairService::lire(int c, double secondes) {
    std::string recu;
    auto fin = dans(secondes);
    char tampon[4096];
    while (Horloge::now() < fin) {
        ssize_t n = plateforme::lireUneFois(c, tampon, sizeof tampon);
        if (n > 0)
            recu.append(tampon, static_cast<size_t>(n));
        else
            usleep(2'000);
    }
    return recu;
}

std::vector<std::string> PairService::lireLignes(int c, size_t n, double secondes) {
    std::vector<std::string> lignes;
    std::string reste;
    auto fin = dans(secondes);
    char tampon[4096];
    while (lignes.size() < n && Horloge::now() < fin) {
        ssize_t lu = plateforme::lireUneFois(c, tampon, sizeof tampon);
        if (lu <= 0) {
            usleep(2'000);
            continue;
        }
        reste.append(tampon, static_cast<size_t>(lu));
        for (size_t i; (i = reste.find('\n')) != std::string::npos;) {
            lignes.push_back(reste.substr(0, i));
            reste.erase(0, i + 1);
        }
    }
    return lignes;
}

}  // namespace sentrelle::tests
