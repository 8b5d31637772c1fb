#include "agent/DemandesSite.hpp"

#include <cmath>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::agent {

std::string corpsDemande(const std::string& code, const std::string& token, const std::string& site,
                         const std::string& motif, bool bloquer) {
    Json corps = Json::object();
    corps["clientCode"] = code;
    corps["token"] = token;
    corps["target"] = plateforme::couperUTF8(plateforme::rognerBlancs(site), 200);
    corps["motif"] = plateforme::couperUTF8(plateforme::reparerUTF8(motif), 300);
    corps["sens"] = bloquer ? "bloquer" : "ouvrir";
    return ecrireJSON(corps);
}

Resultat resultatDemande(bool bloquer, const std::string& corpsReponse) {
    auto j = analyserJSON(corpsReponse);
    Json objet = j && j->is_object() ? *j : Json::object();
    auto booleen = [&](const char* cle) { return objet.contains(cle) && objet[cle].is_boolean() && objet[cle].get<bool>(); };
    if (booleen("success")) {
        if (bloquer) return {true, "Demande reçue : le blocage est en cours."};
        if (booleen("analyse")) return {true, "Demande reçue : analyse en cours, puis vérification par le support."};
        return {true, "Demande envoyée au support."};
    }
    std::string erreur = objet.contains("error") && objet["error"].is_string() ? objet["error"].get<std::string>() : "";
    if (erreur == "hostname_invalide") return {false, "Cette adresse n'est pas valide."};
    if (erreur == "quota_jour_atteint") return {false, "Nombre de demandes du jour atteint. Réessaie demain."};
    if (erreur == "cible_contournement")
        return {false, "Ce site sert à contourner la protection : il ne peut pas être autorisé."};
    if (erreur == "demande_deja_en_attente") return {false, "Une demande pour ce site est déjà en attente."};
    if (erreur == "trop_de_demandes_en_attente") return {false, "Trop de demandes en attente. Patiente un peu."};
    return {false, "La demande n'a pas pu être envoyée."};
}

std::optional<std::vector<LigneDemande>> lignesDemandes(const std::string& corpsReponse) {
    auto j = analyserJSON(corpsReponse);
    if (!j || !j->is_object() || !j->contains("requests") || !(*j)["requests"].is_array()) return std::nullopt;
    const Json& demandes = (*j)["requests"];
    for (const auto& d : demandes)
        if (!d.is_object()) return std::nullopt;
    auto texte = [](const Json& d, const char* cle) -> std::optional<std::string> {
        if (d.contains(cle) && d[cle].is_string()) return d[cle].get<std::string>();
        return std::nullopt;
    };
    std::vector<LigneDemande> lignes;
    for (const auto& d : demandes) {
        if (lignes.size() == 12) break;
        if (texte(d, "type") != "site" || texte(d, "destinataire") != "support" || texte(d, "status") == "cancelled")
            continue;
        bool bloquer = texte(d, "sens") == "bloquer";
        LigneDemande l;
        auto client = texte(d, "texteClient");
        // Server texts are shown as plain text in labels, never interpreted.
        l.texte = std::string(bloquer ? "Bloquer · " : "") +
                  plateforme::reparerUTF8(client && !client->empty() ? *client : texte(d, "target").value_or(""));
        auto statut = texte(d, "status");
        if (statut == "approved") {
            l.etat = bloquer ? "Bloqué" : "Autorisé";
            l.ton = LigneDemande::Ton::bleu;
        } else if (statut == "refused") {
            l.etat = "Refusé";
            l.ton = LigneDemande::Ton::secondaire;
        } else if (statut == "analyse") {
            l.etat = "Analyse…";
            l.ton = LigneDemande::Ton::orange;
        } else {
            l.etat = "En attente";
            l.ton = LigneDemande::Ton::orange;
        }
        lignes.push_back(std::move(l));
    }
    return lignes;
}

std::optional<std::string> adresseMesDemandes(const std::string& base, const std::string& code, const std::string& token) {
    std::string url = base + "/partner/my-requests";
    if (!plateforme::urlAcceptable(url) || url.find_first_of("?#") != std::string::npos) return std::nullopt;
    return url + "?clientCode=" + plateforme::encoderComposant(code) + "&token=" + plateforme::encoderComposant(token);
}

ClientDemandes::ClientDemandes(std::string nom, std::shared_ptr<plateforme::FileSerie> retour)
    : travail_(plateforme::creerFileSerie(nom)), retour_(std::move(retour)) {}

void ClientDemandes::envoyer(plateforme::RequeteHTTP requete, Rappel rappel) {
    travail_->async([requete = std::move(requete), rappel = std::move(rappel), retour = retour_] {
        std::optional<plateforme::ReponseHTTP> reponse;
        std::string erreur;
        try {
            reponse = plateforme::envoyerRequete(requete);
        } catch (const std::exception& e) {
            erreur = e.what();
        }
        retour->async([rappel, reponse = std::move(reponse), erreur] { rappel(reponse, erreur); });
    });
}

std::string corpsAlerte(const std::string& code, const std::string& token, const std::string& vecteur,
                        const std::string& detail, double maintenant) {
    Json corps = Json::object();
    corps["clientCode"] = code;
    corps["token"] = token;
    corps["vector"] = vecteur;
    corps["package"] = detail;
    corps["timestamp"] = static_cast<int64_t>(std::floor(maintenant * 1000));
    return ecrireJSON(corps);
}

void signalerServiceArrete(const std::string& code, const std::string& token, const std::string& base,
                           const std::string& utilisateur) {
    std::string url = base + "/alert/bypass-attempt";
    if (!plateforme::urlAcceptable(url)) return;
    plateforme::RequeteHTTP requete;
    requete.methode = "POST";
    requete.url = url;
    requete.entetes = {{"Content-Type", "application/json"}};
    requete.corps = corpsAlerte(code, token, "mac_service_arrete", utilisateur, plateforme::maintenant());
    requete.delaiSecondes = 15;
    // Its own thread, so an alert never waits behind the window's requests; nothing comes back.
    static const auto file = plateforme::creerFileSerie("com.sentrelle.alerte");
    file->async([requete] {
        try {
            plateforme::envoyerRequete(requete);
        } catch (...) {
        }
    });
}

}  // namespace sentrelle::agent
