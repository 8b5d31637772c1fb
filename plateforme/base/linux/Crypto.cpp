#include "plateforme/base/Crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace sentrelle::plateforme {

struct Sha256::Etat {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : etat_(std::make_unique<Etat>()) {
    etat_->ctx = EVP_MD_CTX_new();
    if (!etat_->ctx || EVP_DigestInit_ex(etat_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 indisponible");
}

Sha256::~Sha256() {
    if (etat_ && etat_->ctx) EVP_MD_CTX_free(etat_->ctx);
}

void Sha256::ajouter(std::string_view octets) { EVP_DigestUpdate(etat_->ctx, octets.data(), octets.size()); }

Empreinte Sha256::terminer() {
    Empreinte e{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(etat_->ctx, e.data(), &n);
    return e;
}

Empreinte sha256(std::string_view octets) {
    Sha256 h;
    h.ajouter(octets);
    return h.terminer();
}

std::string octetsAleatoires(size_t n) {
    std::string r(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(r.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("Aléa indisponible");
    return r;
}

std::string uuidAleatoire() {
    std::string o = octetsAleatoires(16);
    auto* b = reinterpret_cast<unsigned char*>(o.data());
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char t[37];
    std::snprintf(t, sizeof t, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return t;
}

}  // namespace sentrelle::plateforme
