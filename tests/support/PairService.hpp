#pragma once
// The service's end of the application's socket, driven by hand: a listening socket whose accepted
// connections a test writes to and reads from.
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle::tests {

class PairService {
public:
    explicit PairService(std::string chemin);
    ~PairService();
    PairService(const PairService&) = delete;
    PairService& operator=(const PairService&) = delete;

    // Waits up to 5 s for the next connection; -1 when none came.
    int accepter();
    // Tries once, without waiting.
    int accepterSiPresent();
    void fermer(int connexion);

    // Writes every byte (accepted sockets are non-blocking: waits while the other end reads); false when
    // the bytes could not all go within about 5 s.
    static bool envoyer(int connexion, std::string_view octets);
    // Everything received within the time.
    static std::string lire(int connexion, double secondes);
    // Received lines until `n` lines came or the time ran out.
    static std::vector<std::string> lireLignes(int connexion, size_t n, double secondes);

private:
    std::string chemin_;
    int ecoute_ = -1;
    std::vector<int> connexions_;
};

}  // namespace sentrelle::tests
