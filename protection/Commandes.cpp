#include "protection/Commandes.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <string_view>
#include <vector>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Globaux.hpp"
#include "protection/ClientAPI.hpp"
#include "protection/PreferencesNavigateurs.hpp"
#include "protection/Service.hpp"
#include "protection/ServiceEnAttente.hpp"
#include "protection/SystemeAide.hpp"
#include "protection/VerrouReseau.hpp"

namespace sentrelle {

namespace {

void afficher(std::string_view texte) {
    std::fwrite(texte.data(), 1, texte.size(), stdout);
    std::fputc('\n', stdout);
}

[[noreturn]] void sortir(int code) { plateforme::terminerProcessus(code); }

void exigerRoot() {
    if (plateforme::uidEffectif() != 0) {
        afficher("Cette commande doit être lancée avec sudo.");
        sortir(1);
    }
}

}  // namespace

bool reseauConforme();

std::string feuilleEtat(const Config& c, const PolitiqueMac& p, bool conforme, double instant) {
    std::string s;
    s += "Sentrelle " + versionService() + " — " + c.prenom + " (" + c.clientCode + "), appareil " + c.deviceId + "\n";
    s += "Activé le      : " + plateforme::descriptionDate(c.activeLe) + "\n";
    s += std::string("Réseau conforme: ") + (conforme ? "oui" : "NON") + "\n";
    s += "Politique      : v" + std::to_string(p.version) + " — ADA " +
         (p.filtre.nsfwDetectionEnabled ? p.filtre.nsfwLevel : std::string("coupée")) + ", mots-clés " +
         (p.filtre.keywordFilterEnabled ? "oui" : "non") + "\n";
    auto limite = p.tempsEcran.limiteDuJour(instant);
    s += "Temps d'écran  : " + (limite ? std::to_string(*limite) + " min/jour" : std::string("sans limite"));
    if (p.tempsEcran.bedtime.enabled)
        s += ", couvre-feu " + p.tempsEcran.bedtime.startTime + "–" + p.tempsEcran.bedtime.endTime;
    return s;
}

[[noreturn]] void commandeActiver(const std::string& code, const std::string& base) {
    const ResultatActivation resultat = activerMac(code, base);
    afficher((resultat.succes ? "✅ " : "❌ ") + resultat.message);
    sortir(resultat.succes ? 0 : 1);
}

[[noreturn]] void lancerAttente() {
    // Lives until the process ends (the waiting mode ends it itself).
    static std::shared_ptr<ServiceEnAttente> attente = std::make_shared<ServiceEnAttente>();
    attente->demarrer();
    plateforme::bouclePrincipale();
}

[[noreturn]] void lancerService(const Config& config) {
    // Lives until the process ends.
    static std::shared_ptr<Service> service = Service::creer(config);
    service->demarrer();
    plateforme::bouclePrincipale();
}

Json rapportRetrait(double instant) {
    std::string quand = plateforme::dateISO8601(instant);
    Json r = Json::object();
    r["platform"] = "macos";
    r["uninstalled"] = true;
    r["uninstalledAt"] = quand;
    r["uninstalledMachine"] = nomMachine();
    r["dnsProtected"] = false;
    r["lastHeartbeat"] = quand;
    r["lastSeen"] = quand;
    return r;
}

[[noreturn]] void commandeDesactiver(const Config& config) {
    VerrouReseau reseau;
    reseau.restaurerDNS(config.dnsOrigine);
    reseau.supprimerPareFeu();
    supprimerPolitiquesNavigateurs();
    afficher("DNS d'origine rendu, pare-feu retiré, réglages des navigateurs retirés.");

    std::this_thread::sleep_for(std::chrono::seconds(2));
    try {
        ClientAPI(config.apiBase).envoyerBattement(config, rapportRetrait(plateforme::maintenant()));
    } catch (...) {
        // The removal goes on whether the server heard of it or not.
    }
    for (auto fichier : {chemins::config, chemins::politique, chemins::tempsEcran})
        plateforme::supprimerFichier(plateforme::cheminSysteme(fichier));
    afficher("✅ Protection retirée de ce Mac.");
    sortir(0);
}

[[noreturn]] void mainService(int argc, char** argv) {
    plateforme::sortieParLignes();
    plateforme::ignorerSignauxTubes();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    const std::string mot = args.empty() ? "service" : args[0];

    if (mot == "service") {
        exigerRoot();
        try {
            preparerDossiers();
        } catch (...) {
        }
        if (auto config = Config::charger()) lancerService(*config);
        lancerAttente();
    }

    if (mot == "activer") {
        exigerRoot();
        if (args.size() < 2 || !codeClientValide(args[1])) {
            afficher("Usage : sudo sentrelled activer CODE_CLIENT [--api URL]");
            sortir(2);
        }
        std::string base = plateforme::reglages().baseAPI;
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--api" && i + 1 < args.size()) {
                base = args[i + 1];
                ++i;
            }
        }
        commandeActiver(args[1], base);
    }

    if (mot == "etat") {
        auto config = Config::charger();
        if (!config) {
            afficher(plateforme::uidEffectif() != 0 ? "Non activé (ou lancez avec sudo pour lire la fiche)."
                                                     : "Non activé.");
            sortir(1);
        }
        PolitiqueMac politique = chargerPolitique().value_or(PolitiqueMac{});
        afficher(feuilleEtat(*config, politique, reseauConforme(), plateforme::maintenant()));
        sortir(0);
    }

    if (mot == "verifier-pin") {
        exigerRoot();
        if (args.size() < 2) sortir(1);
        std::string pin = args[1];
        plateforme::effacerArgument(argv[2]);
        auto config = Config::charger();
        if (!config) sortir(1);
        sortir(config->verifierPin(pin) ? 0 : 1);
    }

    if (mot == "desactiver") {
        exigerRoot();
        std::string pin = args.size() >= 2 ? args[1] : "";
        if (args.size() >= 2) plateforme::effacerArgument(argv[2]);
        auto config = Config::charger();
        if (args.size() < 2 || !config) {
            afficher("Usage : sudo sentrelled desactiver CODE_ADMIN");
            sortir(2);
        }
        if (!config->verifierPin(pin)) {
            afficher("❌ Code admin incorrect.");
            sortir(1);
        }
        commandeDesactiver(*config);
    }

    afficher("Commande inconnue : " + mot);
    sortir(2);
}

}  // namespace sentrelle
