#include "navigateur/Telechargements.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <optional>

#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Descripteurs.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/FichiersExclusifs.hpp"
#include "plateforme/interface/FichiersUtilisateur.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::navigateur {

namespace {
constexpr const char* nomParDefaut = "telechargement";
}

std::string nomFichierVisible(const std::string& texte, const std::string& remplacement) {
    return plateforme::remplacerInvisibles(texte, remplacement);
}

std::string couperNomFichier(const std::string& nom, size_t octets) {
    if (nom.size() <= octets) return nom;
    std::string ext = extensionNom(nom);
    std::string suffixe = ext.empty() || ext.size() > 32 || ext.size() + 1 >= octets ? "" : "." + ext;
    std::string base = nom.substr(0, nom.size() - suffixe.size());
    size_t garde = std::min(base.size(), octets - suffixe.size());
    // Cut at a character boundary.
    while (garde > 0 && garde < base.size() && (static_cast<unsigned char>(base[garde]) & 0xC0) == 0x80) --garde;
    return base.substr(0, garde) + suffixe;
}

std::string nomTelechargement(const std::string& suggere) {
    std::string nom = suggere;
    auto barre = nom.find_last_of("/\\");
    if (barre != std::string::npos) nom = nom.substr(barre + 1);
    std::string propre = nomFichierVisible(nom, "");
    if (propre.empty() || propre == "." || propre == "..") return nomParDefaut;
    return couperNomFichier(propre, longueurMaxNomFichier - plateforme::longueurSuffixeTelechargementEnCours);
}

std::string extensionNom(const std::string& nom) {
    auto p = nom.find_last_of('.');
    if (p == std::string::npos || p == 0 || p + 1 == nom.size()) return {};
    return nom.substr(p + 1);
}

std::string nomNumerote(const std::string& nom, int n) {
    if (n <= 1) return nom;
    std::string ext = extensionNom(nom);
    std::string base = ext.empty() ? nom : nom.substr(0, nom.size() - ext.size() - 1);
    std::string numero = " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
    if (base.size() + numero.size() > longueurMaxNomFichier && numero.size() < longueurMaxNomFichier) {
        size_t garde = longueurMaxNomFichier - numero.size();
        while (garde > 0 && (static_cast<unsigned char>(base[garde]) & 0xC0) == 0x80) --garde;
        base.resize(garde);
    }
    return base + numero;
}

namespace {
// The exports of one engine's view run one after the other (the web engine prints one document at a time):
// an entry exists while one of them runs, with those waiting behind it. Engines are told apart by their
// ownership, so a new engine never inherits a gone one's entry.
using ExportsEnCours =
    std::map<std::weak_ptr<MoteurNavigateur>, std::deque<std::function<void()>>, std::owner_less<>>;
ExportsEnCours& exportsEnCours() {
    static ExportsEnCours e;
    return e;
}
void exportSuivant(const std::weak_ptr<MoteurNavigateur>& cle) {
    auto& e = exportsEnCours();
    auto it = e.find(cle);
    if (it == e.end()) return;
    if (it->second.empty()) {
        e.erase(it);
        return;
    }
    auto suivant = std::move(it->second.front());
    it->second.pop_front();
    suivant();
}
}  // namespace

void enregistrerPDF(const std::shared_ptr<MoteurNavigateur>& moteur, const std::string& chemin,
                    const std::string& dossierTemporaire, std::function<void(std::optional<std::string>)> fini) {
    auto barre = chemin.find_last_of('/');
    if (!moteur || barre == std::string::npos) {
        if (fini) fini(std::nullopt);
        return;
    }
    std::string dossier = chemin.substr(0, barre), nom = chemin.substr(barre + 1);
    // What one export holds until its end, given back on every path (the view gone included).
    struct Export {
        int fd = -1;
        std::string reserve, temporaire;
        bool ecrit = false;
        std::optional<std::weak_ptr<MoteurNavigateur>> file;  // its turn among the engine's exports, once it has one
        std::function<void(std::optional<std::string>)> fini;
        ~Export() {
            if (fd >= 0) {
                if (!ecrit) plateforme::supprimerSiMemeFichier(reserve, fd);
                plateforme::fermer(fd);
            }
            if (!temporaire.empty()) plateforme::supprimerArborescence(temporaire);
            if (fini) fini(ecrit ? std::optional<std::string>(reserve) : std::nullopt);
            if (file) exportSuivant(*file);
        }
    };
    auto e = std::make_shared<Export>();
    e->fini = std::move(fini);
    // The name is taken now, so another export or a file made meanwhile is never replaced.
    for (int n = 1; n < 10000 && e->fd < 0; ++n) {
        std::string candidat = dossier + "/" + nomNumerote(nom, n);
        try {
            e->fd = plateforme::creerFichierExclusif(candidat, 0644);
            e->reserve = candidat;
        } catch (const plateforme::ErreurSysteme& erreur) {
            if (erreur.code() != EEXIST) return;
        }
    }
    if (e->fd < 0) return;
    std::weak_ptr<MoteurNavigateur> faible = moteur;
    auto imprimer = [e, faible, dossierTemporaire] {
        auto m = faible.lock();
        if (!m) return;
        std::string temporaire = dossierTemporaire + "/sentrelle-" + plateforme::uuidAleatoire();
        try {
            plateforme::creerDossierExclusif(temporaire, 0700);
        } catch (const std::exception&) {
            return;
        }
        e->temporaire = temporaire;
        m->vue()->imprimerPDF(temporaire + "/page.pdf", [e](bool ok) {
            if (!ok) return;
            try {
                plateforme::copierVersDescripteur(e->temporaire + "/page.pdf", e->fd);
                e->ecrit = true;
            } catch (const std::exception&) {
            }
        });
    };
    e->file = faible;
    auto& exports = exportsEnCours();
    if (auto it = exports.find(faible); it != exports.end()) {
        it->second.push_back(std::move(imprimer));
        return;
    }
    exports[faible];
    e.reset();
    imprimer();
}

// ---------------- The engine as the download delegate ----------------

std::optional<std::string> MoteurNavigateur::destinationTelechargement(plateforme::IdTelechargement id,
                                                                      const std::string& nomSuggere) {
    std::string dossier = deps_.dossierTemporaire + "/sentrelle-" + plateforme::uuidAleatoire();
    std::string nom = nomTelechargement(nomSuggere);
    try {
        plateforme::creerDossierExclusif(dossier, 0700);
    } catch (const std::exception&) {
        // Without its private folder the download is not received at all. The entry stays, without a
        // destination, until the engine reports the cancel, so the status keeps the name.
        destinations_[id] = {std::string(), nom};
        dernierTelechargement_ = "Échec du téléchargement de « " + nom + " ».";
        changer();
        return std::nullopt;
    }
    std::string destination = dossier + "/" + nom;
    destinations_[id] = {destination, nom};
    dernierTelechargement_ = "Téléchargement de « " + nom + " »…";
    changer();
    return destination;
}

void MoteurNavigateur::telechargementFini(plateforme::IdTelechargement id) {
    auto it = destinations_.find(id);
    if (it == destinations_.end()) return;
    auto [temporaire, nom] = it->second;
    destinations_.erase(it);
    if (temporaire.empty()) return;  // refused at the destination: nothing was received
    plusTard([temporaire, nom](MoteurNavigateur& m) { m.terminerTelechargement(temporaire, nom); });
}

void MoteurNavigateur::telechargementEchoue(plateforme::IdTelechargement id) {
    std::string nom = "le fichier";
    if (auto it = destinations_.find(id); it != destinations_.end()) {
        nom = it->second.second;
        bool refusee = it->second.first.empty();
        if (!refusee)
            plateforme::supprimerArborescence(it->second.first.substr(0, it->second.first.find_last_of('/')));
        destinations_.erase(it);
        // The cancel of a refused destination: its status already says so, with the name.
        if (refusee) return;
    }
    dernierTelechargement_ = "Échec du téléchargement de « " + nom + " ».";
    changer();
}

void MoteurNavigateur::terminerTelechargement(const std::string& temporaire, const std::string& nom) {
    std::string dossier = temporaire.substr(0, temporaire.find_last_of('/'));
    auto nettoyer = [dossier] { plateforme::supprimerArborescence(dossier); };
    if (reglages_.keywordFilterEnabled && deps_.motsInterdits &&
        deps_.motsInterdits(nom, reglages_.customBlockedKeywords)) {
        dernierTelechargement_ = "Téléchargement bloqué : nom de fichier interdit.";
        changer();
        return nettoyer();
    }
    auto refuser = [this, nettoyer] {
        ++imagesMasquees_;
        dernierTelechargement_ = "Image bloquée par Sentrelle : elle n'a pas été enregistrée.";
        if (deps_.signalerBlocage) deps_.signalerBlocage("téléchargement");
        changer();
        nettoyer();
    };
    auto estImage = [&] {
        auto debut = plateforme::lireDebut(temporaire, plateforme::octetsTypeContenu);
        return plateforme::typeImage(nom, debut.value_or(std::string()));
    };
    if (reglages_.nsfwDetectionEnabled && estImage()) {
        auto info = plateforme::infoFichier(temporaire);
        if (!info || info->taille > tailleMaxImageTelechargee) return refuser();
        auto contenu = plateforme::lireFichier(temporaire, tailleMaxImageTelechargee);
        if (!contenu) return refuser();
        std::weak_ptr<MoteurNavigateur> faible = weak_from_this();
        deps_.analyserImage(std::vector<uint8_t>(contenu->begin(), contenu->end()), std::nullopt,
                            [faible, temporaire, nom, refuser, nettoyer](std::optional<ImageJugee> j) {
                                auto moi = faible.lock();
                                if (!moi) return nettoyer();
                                if (!j || j->verdict != ada::VerdictADA::sur) return refuser();
                                moi->enregistrerTelechargement(temporaire, nom);
                                nettoyer();
                            });
        return;
    }
    enregistrerTelechargement(temporaire, nom);
    nettoyer();
}

void MoteurNavigateur::enregistrerTelechargement(const std::string& temporaire, const std::string& nom) {
    std::string dossier = deps_.dossierTelechargements;
    try {
        if (plateforme::existe(dossier) && !plateforme::estDossier(dossier))
            throw plateforme::ErreurSysteme(ENOTDIR, "pas un dossier : " + dossier);
        plateforme::creerDossiers(dossier, 0755);
        for (int n = 1; n < 10000; ++n) {
            std::string cible = dossier + "/" + nomNumerote(nom, n);
            if (plateforme::existe(cible) || plateforme::estDossier(cible)) continue;
            bool existe = false;
            if (plateforme::deplacerSansRemplacer(temporaire, cible, existe)) {
                dernierTelechargement_ = "Téléchargé : « " + nomNumerote(nom, n) + " » (dossier Téléchargements).";
                if (deps_.montrerFichier) deps_.montrerFichier(cible);
                changer();
                return;
            }
            // Someone made that name in between: the next one.
        }
        throw plateforme::ErreurSysteme(EEXIST, "aucun nom libre dans le dossier Téléchargements");
    } catch (const plateforme::ErreurSysteme& e) {
        dernierTelechargement_ =
            "Impossible d'enregistrer « " + nom + " » : " + plateforme::descriptionErreurFichier(e.code());
        changer();
    } catch (const std::exception&) {
        dernierTelechargement_ = "Impossible d'enregistrer « " + nom + " » : " + plateforme::descriptionErreurFichier(0);
        changer();
    }
}

}  // namespace sentrelle::navigateur
