#include "protection/Commandes.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

#include "plateforme/FileSerie.hpp"
#include "plateforme/Horloge.hpp"
#include "plateforme/Processus.hpp"
#include "plateforme/Reglages.hpp"
#include "protection/Globaux.hpp"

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

[[noreturn]] void pasEncoreDisponible(const char* quoi) {
    std::fprintf(stderr, "sentrelled : %s n'est pas encore disponible dans cette version.\n", quoi);
    sortir(1);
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
    (void)code;
    (void)base;
    pasEncoreDisponible("l'activation");
}

[[noreturn]] void lancerAttente() { pasEncoreDisponible("l'attente d'activation"); }

[[noreturn]] void lancerService(const Config& config) {
    (void)config;
    pasEncoreDisponible("le service protégé");
}

[[noreturn]] void commandeDesactiver(const Config& config) {
    (void)config;
    pasEncoreDisponible("le retrait de la protection");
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
