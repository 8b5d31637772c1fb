#include "protection/MiseAJour.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "commun/Balisage.hpp"
#include "plateforme/reseau/ClientHTTP.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Descripteurs.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/FichiersExclusifs.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "protection/Globaux.hpp"

namespace sentrelle {

namespace {

constexpr size_t tailleBloc = 1'048'576;
constexpr size_t tailleMaxEnregistrement = 64u << 10;
constexpr size_t caracteresFinJournal = 300;
constexpr const char* installeur = "/usr/sbin/installer";
constexpr const char* launchctl = "/bin/launchctl";

std::string dansDonnees(std::string_view nom) {
    return plateforme::cheminSysteme(std::string(chemins::dossierDonnees) + "/" + std::string(nom));
}

std::string nomFichier(const std::string& chemin) {
    auto p = chemin.find_last_of('/');
    return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

// One shell word: single quotes, a quote inside written as '\''.
std::string motShell(const std::string& texte) {
    std::string r = "'";
    for (char c : texte) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

std::string rogner(const std::string& texte) {
    const char* blancs = " \t\n\r\v\f";
    auto debut = texte.find_first_not_of(blancs);
    if (debut == std::string::npos) return "";
    auto fin = texte.find_last_not_of(blancs);
    return texte.substr(debut, fin - debut + 1);
}

// An https URL with a host, nothing that a URL may not hold.
bool adresseHttps(const std::string& url) {
    const std::string prefixe = "https://";
    if (url.compare(0, prefixe.size(), prefixe) != 0) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f) return false;
    auto finAutorite = url.find_first_of("/?#", prefixe.size());
    std::string autorite = url.substr(prefixe.size(), finAutorite == std::string::npos ? std::string::npos
                                                                                      : finAutorite - prefixe.size());
    auto arobase = autorite.rfind('@');
    if (arobase != std::string::npos) autorite = autorite.substr(arobase + 1);
    return !autorite.empty() && autorite[0] != ':';
}

bool empreinteHexa(const std::string& texte) {
    if (texte.size() != 64) return false;
    for (char c : texte)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool equipeValide(const std::string& equipe) {
    if (equipe.size() != 10) return false;
    for (char c : equipe)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The tools print the package's path; the version inside it comes from the server and must not be able
// to supply the texts we look for.
std::string sansPaquet(std::string sortie, const std::string& paquet) {
    auto retirer = [&](const std::string& motif) {
        if (motif.empty()) return;
        const std::string remplacement = "<paquet>";
        size_t p = 0;
        while ((p = sortie.find(motif, p)) != std::string::npos) {
            sortie.replace(p, motif.size(), remplacement);
            p += remplacement.size();
        }
    };
    retirer(paquet);
    retirer(nomFichier(paquet));
    return sortie;
}

// The last characters of the installer's log (UTF-8, never a cut sequence).
std::string finJournal() {
    const size_t octetsLus = caracteresFinJournal * 4 + 3;
    auto octets = plateforme::lireFin(MiseAJour::cheminJournal(), octetsLus);
    if (!octets) return "";
    std::string_view v(*octets);
    if (octets->size() == octetsLus) {
        // Read from inside the file: drop the end of a sequence cut at the start.
        size_t saut = 0;
        while (saut < 3 && saut < v.size() && (static_cast<unsigned char>(v[saut]) & 0xC0) == 0x80) ++saut;
        v.remove_prefix(saut);
    }
    std::string texte = plateforme::reparerUTF8(v);
    size_t i = texte.size(), n = 0;
    while (i > 0 && n < caracteresFinJournal) {
        --i;
        while (i > 0 && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
        ++n;
    }
    return texte.substr(i);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

std::optional<MiseAJour::EnCours> MiseAJour::EnCours::lire(std::string_view texte) {
    auto racine = analyserJSON(texte);
    if (!racine || !racine->is_object()) return std::nullopt;
    auto cible = json::champTexte(*racine, "cible");
    auto depart = json::champTexte(*racine, "depart");
    auto lanceLe = json::champFlottant(*racine, "lanceLe");
    if (cible.lecture != json::Lecture::ok || depart.lecture != json::Lecture::ok ||
        lanceLe.lecture != json::Lecture::ok)
        return std::nullopt;
    return EnCours{*cible.valeur, *depart.valeur, *lanceLe.valeur};
}

Json MiseAJour::EnCours::versJSON() const {
    Json j = Json::object();
    j["cible"] = cible;
    j["depart"] = depart;
    j["lanceLe"] = lanceLe;
    return j;
}

std::string MiseAJour::cheminDossier() { return dansDonnees("maj"); }
std::string MiseAJour::cheminEnCours() { return dansDonnees("maj.json"); }
std::string MiseAJour::cheminResultat() { return dansDonnees("maj-resultat.txt"); }
std::string MiseAJour::cheminJournal() {
    return plateforme::cheminSysteme(std::string(chemins::dossierJournaux) + "/maj.log");
}
std::string MiseAJour::cheminTache() {
    return plateforme::cheminSysteme("/Library/LaunchDaemons/com.sentrelle.maj.plist");
}
std::string MiseAJour::cheminPaquet(const std::string& version) {
    return cheminDossier() + "/Sentrelle-" + version + ".pkg";
}

bool MiseAJour::versionAcceptable(std::string_view version) {
    if (plateforme::reparerUTF8(version) != version) return false;
    for (size_t i = 0; i < version.size(); ++i) {
        auto c = static_cast<unsigned char>(version[i]);
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
        // U+0080 to U+009F, the second set of control characters.
        if (c == 0xC2 && i + 1 < version.size()) {
            auto d = static_cast<unsigned char>(version[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return false;
        }
    }
    return true;
}

std::string MiseAJour::commandeTache(const std::string& paquet) {
    return std::string(installeur) + " -pkg " + motShell(paquet) + " -target / >" + motShell(cheminJournal()) +
           " 2>&1; echo $? >" + motShell(cheminResultat()) + "; /bin/rm -f " + motShell(cheminTache());
}

std::string MiseAJour::listeProprieteTache(const std::string& paquet) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Label</key>\n"
           "\t<string>" + std::string(etiquetteTache) + "</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n"
           "\t\t<string>/bin/sh</string>\n"
           "\t\t<string>-c</string>\n"
           "\t\t<string>" + echapperBalisage(commandeTache(paquet)) + "</string>\n"
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "\t<key>KeepAlive</key>\n"
           "\t<false/>\n"
           "\t<key>LaunchOnlyOnce</key>\n"
           "\t<true/>\n"
           "</dict>\n"
           "</plist>\n";
}

bool MiseAJour::signatureValide(std::string sortie, const std::string& paquet, const std::string& equipe) {
    if (!equipeValide(equipe)) return false;
    sortie = sansPaquet(std::move(sortie), paquet);
    if (sortie.find("signed by a developer certificate issued by Apple") == std::string::npos) return false;
    // The leaf certificate, "Developer ID Installer: Name (TEAMID)", must be ours.
    const std::string certificat = "Developer ID Installer:";
    auto p = sortie.find(certificat);
    if (p == std::string::npos) return false;
    auto finLigne = sortie.find('\n', p);
    std::string ligne = rogner(sortie.substr(p, finLigne == std::string::npos ? std::string::npos : finLigne - p));
    const std::string attendu = "(" + equipe + ")";
    return ligne.size() > certificat.size() + attendu.size() &&
           ligne.compare(ligne.size() - attendu.size(), attendu.size(), attendu) == 0;
}

bool MiseAJour::notarisationValide(int32_t statut, std::string sortie, const std::string& paquet) {
    return statut == 0 && sansPaquet(std::move(sortie), paquet).find("Notarized") != std::string::npos;
}

std::string empreinteFichier(const std::string& chemin) {
    plateforme::Sha256 sha;
    bool ouvert = plateforme::lireParBlocs(chemin, tailleBloc, [&](std::string_view bloc) { sha.ajouter(bloc); });
    if (!ouvert) throw MiseAJour::Refus("paquet illisible");
    return hexa(sha.terminer());
}

void MiseAJour::nettoyer() {
    plateforme::supprimerFichier(cheminEnCours());
    plateforme::supprimerFichier(cheminResultat());
    plateforme::supprimerArborescence(cheminDossier());
}

// ---------------------------------------------------------------------------------------------------------

struct MiseAJour::Interne : std::enable_shared_from_this<MiseAJour::Interne> {
    ClientAPI api;
    std::function<Config()> config;
    Options options;

    mutable std::mutex verrou;
    bool occupe = false;
    // Target version -> when its last flow or installation failed.
    std::map<std::string, double> echecs;

    Interne(ClientAPI a, std::function<Config()> c, Options o)
        : api(std::move(a)), config(std::move(c)), options(std::move(o)) {}

    bool lancer(std::function<void()> tache) {
        if (options.lanceur) {
            options.lanceur(std::move(tache));
            return true;
        }
        try {
            std::thread(std::move(tache)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void signaler(const std::string& statut, const std::optional<std::string>& version,
                  const std::optional<std::string>& erreur, const std::optional<std::string>& etape,
                  std::optional<int> pourcentage) {
        auto soi = shared_from_this();
        lancer([soi, statut, version, erreur, etape, pourcentage] {
            try {
                Config c = soi->config();
                Json corps = Json::object();
                corps["clientCode"] = c.clientCode;
                corps["token"] = c.token;
                corps["deviceId"] = c.deviceId;
                corps["status"] = statut;
                if (version) corps["version"] = *version;
                if (erreur) corps["error"] = *erreur;
                if (etape) corps["step"] = *etape;
                if (pourcentage) corps["percent"] = *pourcentage;
                soi->api.poster("/device/update-status", corps);
            } catch (...) {
                // Progress reports are fire-and-forget.
            }
        });
    }

    void noterEchec(const std::string& cible) {
        std::lock_guard<std::mutex> g(verrou);
        echecs[cible] = plateforme::maintenant();
    }

    bool echecRecent(const std::string& cible) const {
        std::lock_guard<std::mutex> g(verrou);
        auto it = echecs.find(cible);
        return it != echecs.end() && std::abs(plateforme::maintenant() - it->second) < options.delaiNouvelEssai;
    }

    // Outcome of an installation that did not bring its version: a failure reported by the installer,
    // or no news for too long. True when it was decided (reported and cleaned up).
    bool jugerEchec(const EnCours& enCours) {
        if (auto resultat = plateforme::lireFichier(MiseAJour::cheminResultat(), tailleMaxEnregistrement)) {
            std::string code = rogner(plateforme::reparerUTF8(*resultat));
            if (code != "0") {
                std::string fin = finJournal();
                journalService("mise à jour vers " + enCours.cible + " échouée (code " + code + ")");
                MiseAJour::nettoyer();
                noterEchec(enCours.cible);
                signaler("failed", std::nullopt, "installer a échoué (code " + code + ") " + fin, std::nullopt,
                         std::nullopt);
                return true;
            }
        }
        if (plateforme::maintenant() - enCours.lanceLe > MiseAJour::delaiSansNouvelles) {
            MiseAJour::nettoyer();
            noterEchec(enCours.cible);
            signaler("failed", std::nullopt, std::string("installation sans nouvelles depuis 30 min"), std::nullopt,
                     std::nullopt);
            return true;
        }
        return false;
    }

    void installer(const Ordre& ordre) {
        const std::string& cible = ordre.targetVersion;
        // The version names the package file and goes into the job's command line and XML.
        if (!MiseAJour::versionAcceptable(cible)) throw Refus("version cible invalide");
        if (!adresseHttps(ordre.url)) throw Refus("adresse non https");
        if (!empreinteHexa(ordre.sha256)) throw Refus("empreinte invalide");

        journalService("mise à jour " + versionService() + " → " + cible + " : téléchargement");
        signaler("downloading", std::nullopt, std::nullopt, std::string("Téléchargement"), 5);

        // A fresh root-only folder; the package is created in it, never through a link.
        const std::string dossier = MiseAJour::cheminDossier();
        plateforme::supprimerArborescence(dossier);
        plateforme::creerDossiers(plateforme::cheminSysteme(chemins::dossierDonnees), 0755);
        plateforme::creerDossierExclusif(dossier, 0700);
        const std::string paquet = MiseAJour::cheminPaquet(cible);
        int fd = plateforme::creerFichierExclusif(paquet, 0600);
        std::pair<long, uint64_t> reponse;
        try {
            plateforme::Telechargement t;
            t.url = ordre.url;
            t.descripteur = fd;
            t.tailleMax = options.tailleMax;
            t.delaiInactiviteSecondes = options.delaiInactivite;
            reponse = plateforme::telecharger(t);
        } catch (...) {
            plateforme::fermer(fd);
            throw;
        }
        plateforme::fermer(fd);
        if (reponse.first != 200) throw Refus("téléchargement refusé par le serveur");

        uint64_t taille = 0;
        if (auto info = plateforme::infoFichier(paquet)) taille = info->taille;
        if (taille < 1 || taille > options.tailleMax)
            throw Refus("taille anormale (" + std::to_string(taille) + " octets)");

        signaler("downloading", std::nullopt, std::nullopt, std::string("Vérification"), 60);

        if (empreinteFichier(paquet) != ordre.sha256) throw Refus("empreinte SHA-256 différente de celle publiée");

        auto signature = plateforme::executer("/usr/sbin/pkgutil", {"--check-signature", paquet});
        if (!MiseAJour::signatureValide(signature.sortie, paquet, plateforme::reglages().equipeDeveloppeur))
            throw Refus("paquet non signé par SENTRELLE");

        auto evaluation = plateforme::executer("/usr/sbin/spctl", {"-a", "-vv", "-t", "install", paquet});
        if (!MiseAJour::notarisationValide(evaluation.statut, evaluation.sortie, paquet))
            throw Refus("paquet non notarisé par Apple");

        EnCours enCours{cible, versionService(), plateforme::maintenant()};
        ecrireFichier(ecrireJSON(enCours.versJSON()), MiseAJour::cheminEnCours(), 0600);
        plateforme::supprimerFichier(MiseAJour::cheminResultat());

        // A job left loaded by an earlier flow would make the new one refused, or run twice.
        plateforme::executer(launchctl, {"bootout", std::string("system/") + etiquetteTache});
        ecrireFichier(MiseAJour::listeProprieteTache(paquet), MiseAJour::cheminTache(), 0644);

        signaler("installing", std::nullopt, std::nullopt, std::string("Installation"), 80);
        journalService("mise à jour → " + cible + " : installation (le service va redémarrer)");

        auto lancement = plateforme::executer(launchctl, {"bootstrap", "system", MiseAJour::cheminTache()});
        if (lancement.statut != 0) throw Refus("lancement de l'installation impossible : " + lancement.sortie);
    }

    void abandonner(const Ordre& ordre, const std::string& description) {
        journalService("mise à jour vers " + ordre.targetVersion + " refusée : " + description);
        MiseAJour::nettoyer();
        noterEchec(ordre.targetVersion);
        signaler("failed", std::nullopt, description, std::nullopt, std::nullopt);
        std::lock_guard<std::mutex> g(verrou);
        occupe = false;
    }
};

MiseAJour::MiseAJour(ClientAPI api, std::function<Config()> config)
    : MiseAJour(std::move(api), std::move(config), Options{}) {}

MiseAJour::MiseAJour(ClientAPI api, std::function<Config()> config, Options options)
    : interne_(std::make_shared<Interne>(std::move(api), std::move(config), std::move(options))) {}

bool MiseAJour::occupe() const {
    std::lock_guard<std::mutex> g(interne_->verrou);
    return interne_->occupe;
}

void MiseAJour::signalerEtat(const std::string& statut, const std::optional<std::string>& version,
                             const std::optional<std::string>& erreur, const std::optional<std::string>& etape,
                             const std::optional<int> pourcentage) {
    interne_->signaler(statut, version, erreur, etape, pourcentage);
}

void MiseAJour::traiterOrdre(const std::optional<Ordre>& ordre) {
    if (!ordre) return;
    if (occupe()) return;

    auto enCours = [] () -> std::optional<EnCours> {
        auto texte = plateforme::lireFichier(cheminEnCours(), tailleMaxEnregistrement);
        return texte ? EnCours::lire(*texte) : std::nullopt;
    };

    if (ordre->targetVersion == versionService()) {
        if (plateforme::existe(cheminEnCours())) return;
        signalerEtat("done", versionService());
        return;
    }

    // An installation was handed over and has not restarted us yet: while it may still run, no order
    // touches it (a new flow would delete its package and boot its job out, killing the installer), whatever
    // version it asks for. Once it has failed, or gone quiet too long, it is reported now; an order for
    // another version may then go ahead.
    if (auto record = enCours()) {
        if (!interne_->jugerEchec(*record) || record->cible == ordre->targetVersion) return;
    }
    // A version that just failed is not downloaded again at every policy reply.
    if (interne_->echecRecent(ordre->targetVersion)) return;

    if (ordre->mode && *ordre->mode == "tonight") {
        int heure = plateforme::dateLocale(plateforme::maintenant()).heure;
        if (heure < 2 || heure > 5) return;
    }

    {
        std::lock_guard<std::mutex> g(interne_->verrou);
        if (interne_->occupe) return;
        interne_->occupe = true;
    }
    auto interne = interne_;
    Ordre copie = *ordre;
    bool lance = interne->lancer([interne, copie] {
        try {
            interne->installer(copie);
            std::lock_guard<std::mutex> g(interne->verrou);
            interne->occupe = false;
        } catch (const std::exception& e) {
            interne->abandonner(copie, e.what());
        } catch (...) {
            interne->abandonner(copie, "erreur inconnue");
        }
    });
    if (!lance) {
        std::lock_guard<std::mutex> g(interne_->verrou);
        interne_->occupe = false;
    }
}

void MiseAJour::verifierResultat() {
    plateforme::executer(launchctl, {"bootout", std::string("system/") + etiquetteTache});
    plateforme::supprimerFichier(cheminTache());

    auto texte = plateforme::lireFichier(cheminEnCours(), tailleMaxEnregistrement);
    if (!texte) return;
    auto enCours = EnCours::lire(*texte);
    if (!enCours) return;

    if (versionService() == enCours->cible) {
        journalService("mise à jour " + enCours->depart + " → " + enCours->cible + " installée");
        nettoyer();
        signalerEtat("done", versionService());
        return;
    }
    interne_->jugerEchec(*enCours);
}

}  // namespace sentrelle
