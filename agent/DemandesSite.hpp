#pragma once
// The application's own calls to the account server: site requests, the list of the user's requests, and the
// alert that the service has been missing. Requests run off the main queue; results come back to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/Json.hpp"
#include "plateforme/reseau/ClientHTTP.hpp"
#include "plateforme/base/FileSerie.hpp"

namespace sentrelle::agent {

// The body of POST /support/request: the site trimmed and cut to 200 characters, the reason as typed cut to
// 300, the direction "bloquer" or "ouvrir".
std::string corpsDemande(const std::string& code, const std::string& token, const std::string& site,
                         const std::string& motif, bool bloquer);

// What the result line shows for a reply body (read whatever the HTTP status).
struct Resultat {
    bool succes = false;
    std::string texte;
};
Resultat resultatDemande(bool bloquer, const std::string& corpsReponse);

// One row of "Mes demandes".
struct LigneDemande {
    enum class Ton { bleu, secondaire, orange };  // system blue, secondary label, system orange
    std::string texte;
    std::string etat;
    Ton ton = Ton::orange;
    bool operator==(const LigneDemande&) const = default;
};
// The rows to show for the reply's "requests" array (at most 12); nothing when the reply is not a JSON object
// whose "requests" is an array of objects (the list then stays as it was).
std::optional<std::vector<LigneDemande>> lignesDemandes(const std::string& corpsReponse);

// The address of the list of the user's requests, with the credentials percent-encoded; nothing when the
// base does not make an acceptable address.
std::optional<std::string> adresseMesDemandes(const std::string& base, const std::string& code, const std::string& token);

// Runs requests one at a time on a thread of their own and hands each outcome to the given queue: the reply,
// or nothing and the transport failure's text.
class ClientDemandes {
public:
    using Rappel = std::function<void(std::optional<plateforme::ReponseHTTP>, const std::string& erreur)>;
    ClientDemandes(std::string nom, std::shared_ptr<plateforme::FileSerie> retour);
    void envoyer(plateforme::RequeteHTTP requete, Rappel rappel);

private:
    std::shared_ptr<plateforme::FileSerie> travail_;
    std::shared_ptr<plateforme::FileSerie> retour_;
};

// The alert body of POST /alert/bypass-attempt.
std::string corpsAlerte(const std::string& code, const std::string& token, const std::string& vecteur,
                        const std::string& detail, double maintenant);

// Sends the alert that the service has stopped ("mac_service_arrete"), 15-second time-out; the outcome is
// ignored. Never waits.
void signalerServiceArrete(const std::string& code, const std::string& token, const std::string& base,
                           const std::string& utilisateur);

}  // namespace sentrelle::agent
