#pragma once
// The enrolment record (config.json), the parental PIN, and the daemon's file conventions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/Json.hpp"
#include "commun/PolitiqueMac.hpp"
#include "plateforme/base/Crypto.hpp"

namespace sentrelle {

struct Config {
    std::string clientCode;
    std::string token;
    std::string deviceId;
    std::string pinSel;
    std::string pinHash;
    std::string apiBase;
    std::vector<std::string> comptesExemptes;
    std::string prenom;
    double activeLe = 0;
    std::map<std::string, std::vector<std::string>> dnsOrigine;
    std::vector<std::string> amorceV4;
    std::vector<std::string> amorceV6;
    std::optional<std::string> pinConsole;

    // The record in config.json, or nothing when it is missing or unreadable.
    static std::optional<Config> charger();
    // Strict reading of the record's JSON text.
    static std::optional<Config> lire(std::string_view texte);
    std::string versTexte() const;
    // Writes config.json (mode 0600); throws on failure.
    void enregistrer() const;

    bool verifierPin(std::string_view pin) const;
    // The filtering resolver's DNS-over-HTTPS address for this customer.
    std::string urlDoH() const;
};

// Hashes of the admin code.
std::string hexa(const plateforme::Empreinte& empreinte);
std::string empreintePin(std::string_view sel, std::string_view pin);
std::string empreinteConsole(std::string_view pin);
// Compares two texts in time that depends only on their lengths.
bool egalesEnTempsConstant(std::string_view a, std::string_view b);

// The customer code's form: 1 to 64 characters of A-Z a-z 0-9 _ -.
bool codeClientValide(std::string_view code);

// Creates the data folder then the log folder (0755) when missing; throws the first failure.
void preparerDossiers();
// Writes a file of the daemon atomically with its mode and owner root:wheel; throws on failure.
void ecrireFichier(std::string_view octets, const std::string& chemin, uint32_t mode);
// The cached policy (politique.json), or nothing.
std::optional<PolitiqueMac> chargerPolitique();

}  // namespace sentrelle
