// Waiting mode and enrolment.
#include "protection/ServiceEnAttente.hpp"

#include <algorithm>

#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "protection/ClientAPI.hpp"
#include "protection/Config.hpp"
#include "protection/Globaux.hpp"
#include "protection/ProxyDNS.hpp"
#include "protection/VerrouReseau.hpp"

namespace sentrelle {

namespace {

constexpr double periodeVerification = 30;
constexpr double delaiSortie = 1;

// Length of the white space or line break (ASCII or Unicode) that starts at `i`, 0 when there is none.
size_t blancEn(std::string_view t, size_t i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    auto octets = [&](std::initializer_list<unsigned char> s) {
        if (i + s.size() > t.size()) return false;
        size_t k = 0;
        for (unsigned char o : s)
            if (static_cast<unsigned char>(t[i + k++]) != o) return false;
        return true;
    };
    if (octets({0xc2, 0x85}) || octets({0xc2, 0xa0})) return 2;
    if (octets({0xe1, 0x9a, 0x80}) || octets({0xe2, 0x80, 0xa8}) || octets({0xe2, 0x80, 0xa9}) ||
        octets({0xe2, 0x80, 0xaf}) || octets({0xe2, 0x81, 0x9f}) || octets({0xe3, 0x80, 0x80}))
        return 3;
    if (i + 3 <= t.size() && static_cast<unsigned char>(t[i]) == 0xe2 && static_cast<unsigned char>(t[i + 1]) == 0x80) {
        unsigned char d = static_cast<unsigned char>(t[i + 2]);
        if (d >= 0x80 && d <= 0x8a) return 3;  // U+2000 to U+200A
    }
    return 0;
}

// The text without white space and line breaks at both ends.
std::string sansBlancs(std::string_view t) {
    size_t debut = 0;
    while (debut < t.size()) {
        size_t n = blancEn(t, debut);
        if (n == 0) break;
        debut += n;
    }
    size_t fin = t.size();
    while (fin > debut) {
        // Find the start of the last character and test it.
        size_t d = fin - 1;
        while (d > debut && (static_cast<unsigned char>(t[d]) & 0xc0) == 0x80) --d;
        size_t n = blancEn(t, d);
        if (n == 0 || d + n != fin) break;
        fin = d;
    }
    return std::string(t.substr(debut, fin - debut));
}

}  // namespace

// ----- Enrolment ------------------------------------------------------------------------------------

std::vector<std::string> resoudreAdresses(const std::string& hote, plateforme::FamilleAdresse famille) {
    std::vector<std::string> adresses = plateforme::adressesNumeriques(hote, famille);
    std::sort(adresses.begin(), adresses.end());
    adresses.erase(std::unique(adresses.begin(), adresses.end()), adresses.end());
    return adresses;
}

std::string hoteResolveurFiltrant() { return hoteDeURL(plateforme::reglages().baseDoH); }

ResultatActivation activerMac(const std::string& code, const std::string& base) {
    if (!codeClientValide(code)) return {false, "Code client invalide."};

    const std::optional<Config> ancienne = Config::charger();

    ClientAPI api(base);
    ClientAPI::Validation reponse;
    try {
        reponse = api.validerClient(code);
    } catch (const std::exception& e) {
        return {false, std::string("Serveur injoignable : ") + e.what()};
    }
    if (!reponse.valid || !reponse.token || reponse.token->empty() || !reponse.pin || reponse.pin->empty()) {
        if (reponse.reason && *reponse.reason == "unknown_client") return {false, "Code client inconnu."};
        return {false, "Activation refusée (" + reponse.reason.value_or("?") + ")."};
    }

    Config config;
    config.clientCode = code;
    config.token = *reponse.token;
    config.pinSel = plateforme::uuidAleatoire();
    config.deviceId = ancienne && ancienne->clientCode == code
                          ? ancienne->deviceId
                          : "mac-" + plateforme::minusculesASCII(plateforme::uuidAleatoire());
    config.pinHash = empreintePin(config.pinSel, *reponse.pin);
    std::vector<std::string> noms;
    for (const auto& partie : {reponse.prenom, reponse.nom})
        if (partie && !partie->empty()) noms.push_back(*partie);
    config.prenom = plateforme::joindre(noms, " ");
    config.apiBase = base;
    config.activeLe = plateforme::maintenant();
    config.dnsOrigine = ancienne ? ancienne->dnsOrigine : VerrouReseau().sauvegarderDNS();
    const std::string hote = hoteResolveurFiltrant();
    config.amorceV4 = resoudreAdresses(hote, plateforme::FamilleAdresse::ipv4);
    config.amorceV6 = resoudreAdresses(hote, plateforme::FamilleAdresse::ipv6);

    if (config.deviceId.empty()) return {false, "Identifiant d'appareil vide."};

    try {
        preparerDossiers();
        config.enregistrer();
    } catch (const std::exception& e) {
        return {false, std::string("Écriture de la fiche impossible : ") + e.what()};
    }

    const std::string nom = config.prenom.empty() ? code : config.prenom;
    std::vector<std::string> adresses = config.amorceV4;
    adresses.insert(adresses.end(), config.amorceV6.begin(), config.amorceV6.end());
    journalService("activé pour " + nom + " (" + code + ") — " + hote + " → " + plateforme::joindre(adresses, ", "));
    return {true, "Mac activé pour « " + nom + " »."};
}

// ----- Waiting mode ---------------------------------------------------------------------------------

ServiceEnAttente::ServiceEnAttente(std::shared_ptr<plateforme::FileSerie> f)
    : file(f ? std::move(f) : plateforme::creerFileSerie("com.sentrelle.attente")),
      fileActivation_(plateforme::creerFileSerie("com.sentrelle.activation")) {
    terminer = [](int code) { plateforme::terminerProcessus(code); };
    activer = [](const std::string& code) { return activerMac(code, plateforme::reglages().baseAPI); };
}

ServiceEnAttente::~ServiceEnAttente() {
    if (minuteur) minuteur->annuler();
    // Waits for an enrolment still running; its answer finds nobody and is dropped.
    fileActivation_.reset();
}

void ServiceEnAttente::demarrer() {
    std::weak_ptr<ServiceEnAttente> moi = weak_from_this();
    auto surLaFile = [this](std::function<void()> bloc) {
        if (file->estCourante()) bloc();
        else file->sync(std::move(bloc));
    };
    surLaFile([this, moi] {
        serveur = std::make_shared<ServeurAgents>(file);
        try {
            serveur->demarrer();
        } catch (const std::exception& e) {
            journalService(std::string("socket agents : ") + e.what());
        }
        serveur->surConnexion = [moi](const ServeurAgents::AgentPtr& agent) {
            if (auto s = moi.lock()) s->envoyerEtatInactif(agent);
        };
        serveur->surMessage = [moi](const ServeurAgents::AgentPtr& agent, const MessageAgent& message) {
            if (auto s = moi.lock()) s->traiterMessage(agent, message);
        };
    });
    journalService("non activé — en attente du code client (fenêtre « Activer ce Mac »)");
    surLaFile([this, moi] {
        minuteur = file->repeter(periodeVerification, periodeVerification, [moi] {
            if (auto s = moi.lock()) s->verifierConfig();
        });
    });
}

void ServiceEnAttente::envoyerEtatInactif(const ServeurAgents::AgentPtr& agent) {
    MessageService m;
    m.type = "etat";
    m.active = false;
    serveur->envoyer(m, agent);
}

void ServiceEnAttente::traiterMessage(const ServeurAgents::AgentPtr& agent, const MessageAgent& message) {
    if (message.type != "activer" || !agent->officiel || enCours) return;
    enCours = true;
    const std::string code = sansBlancs(message.detail.value_or(""));
    std::weak_ptr<ServiceEnAttente> moi = weak_from_this();
    auto retour = file;
    auto travail = activer;
    fileActivation_->async([moi, retour, travail, code, agent] {
        ResultatActivation resultat;
        try {
            resultat = travail(code);
        } catch (const std::exception& e) {
            resultat = {false, e.what()};
        }
        retour->async([moi, resultat, agent] {
            if (auto s = moi.lock()) s->repondreActivation(resultat, agent);
        });
    });
}

void ServiceEnAttente::repondreActivation(const ResultatActivation& resultat, const ServeurAgents::AgentPtr& agent) {
    MessageService m;
    m.type = "activation";
    m.ok = resultat.succes;
    m.message = resultat.message;
    // Only to the connection that asked: a closed one is skipped, never a descriptor reused since.
    if (serveur) serveur->envoyer(m, agent);
    enCours = false;
    if (resultat.succes) {
        auto fin = terminer;
        file->apres(delaiSortie, [fin] { fin(0); });
    }
}

void ServiceEnAttente::verifierConfig() {
    if (Config::charger()) terminer(0);
}

}  // namespace sentrelle
