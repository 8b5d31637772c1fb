#pragma once
// The messages of the local socket between the application and the daemon, one JSON object per line,
// and the line framing both ends run on every connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/PolitiqueMac.hpp"

namespace sentrelle {

// From the application to the daemon.
struct MessageAgent {
    std::string type;
    std::optional<std::string> version;
    std::optional<bool> permissionEcran;
    std::optional<bool> adaActive;
    std::optional<int64_t> analyses;
    std::optional<int64_t> blocages;
    std::optional<std::string> detail;
    std::optional<std::string> pin;
    std::optional<int64_t> minutes;
    std::optional<std::string> vecteur;

    static std::optional<MessageAgent> lire(std::string_view ligne);  // strict
    std::string versTexte() const;                                     // without the line feed
};

// From the daemon to the application.
struct MessageService {
    std::string type;
    std::optional<bool> active;
    std::optional<bool> protege;
    std::optional<PolitiqueMac> politique;
    std::optional<std::string> verrou;
    std::optional<int64_t> minutesUtilisees;
    std::optional<int64_t> limiteMinutes;
    std::optional<std::string> finCouvreFeu;
    std::optional<double> deblocageJusqua;
    std::optional<double> pauseADAJusqua;
    std::optional<bool> secoursDNS;
    std::optional<std::string> clientCode;
    std::optional<std::string> token;
    std::optional<std::string> apiBase;
    std::optional<bool> ok;
    std::optional<std::string> message;

    static std::optional<MessageService> lire(std::string_view ligne);  // strict
    std::string versTexte() const;
};

// Splits a byte stream into newline-terminated lines.
class DecoupeLignes {
public:
    static constexpr size_t tailleMax = 1'000'000;
    // The complete lines the bytes finish, in order, each without its line feed; empty lines dropped.
    std::vector<std::string> ajouter(std::string_view octets);
    size_t enAttente() const { return tampon.size(); }
    std::string tampon;
};

// Writes every byte with one write(2) per attempt; false at the first write that returns 0 or less.
bool ecrireTout(int descripteur, std::string_view octets);

// Copies the path into a sun_path buffer with its NUL. A path that does not fit whole is refused (false)
// and the buffer left empty: a cut path would name another file.
bool remplirCheminSocket(char* tampon, size_t taille, std::string_view chemin);

}  // namespace sentrelle
