#pragma once
// SHA-256 and randomness.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

using Empreinte = std::array<uint8_t, 32>;

Empreinte sha256(std::string_view octets);
// The digest as 64 lower-case hexadecimal digits.
inline std::string hexa(const Empreinte& empreinte) {
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string r;
    r.reserve(64);
    for (uint8_t b : empreinte) {
        r += chiffres[b >> 4];
        r += chiffres[b & 15];
    }
    return r;
}

// Incremental SHA-256 for data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void ajouter(std::string_view octets);
    Empreinte terminer();
private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

// Cryptographically strong random bytes.
std::string octetsAleatoires(size_t n);
// A random (version 4) UUID in upper case, 36 characters.
std::string uuidAleatoire();

}  // namespace sentrelle::plateforme
