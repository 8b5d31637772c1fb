#include "navigateur/Telechargements.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/Crypto.hpp"
#include "plateforme/Fichiers.hpp"
#include "plateforme/FichiersExclusifs.hpp"
#include "plateforme/Texte.hpp"

namespace sentrelle::navigateur {

namespace {
constexpr const char* nomParDefaut = "telechargement";
}

std::string nomTelechargement(const std::string& suggere) {
    std::string nom = suggere;
    auto barre = nom.find_last_of("/\\");
    if (barre != std::string::npos) nom = nom.substr(barre + 1);
    nom = plateforme::reparerUTF8(nom);
    std::string propre;
    for (unsigned char c : nom)
        if (c >= 0x20 && c != 0x7f) propre += static_cast<char>(c);
    if (propre.empty() || propre == "." || propre == "..") return nomParDefaut;
    if (propre.size() <= 255) return propre;
    std::string ext = extensionNom(propre);
    std::string suffixe = ext.empty() || ext.size() > 32 ? "" : "." + ext;
    std::string base = propre.substr(0, propre.size() - suffixe.size());
    // Cut at a character boundary.
    size_t garde = 255 - suffixe.size();
    while (garde > 0 && (static_cast<unsigned char>(base[garde]) & 0xC0) == 0x80) --garde;
    return base.substr(0, garde) + suffixe;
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
    return base + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
}

bool extensionImage(const std::string& extension) {
    static const std::set<std::string> images{"png",  "jpg", "jpeg", "jpe",  "gif", "webp", "bmp",  "tif", "tiff",
                                              "heic", "heif", "ico", "svg", "avif", "jp2", "tga", "psd", "jfif"};
    std::string e = extension;
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return images.count(e) > 0;
}

// ---------------- The engine as the download delegate ----------------

std::optional<std::string> MoteurNavigateur::destinationTelechargement(plateforme::IdTelechargement id,
                                                                      const std::string& nomSuggere) {
    std::string dossier = deps_.dossierTemporaire + "/sentrelle-" + plateforme::uuidAleatoire();
    try {
        plateforme::creerDossierExclusif(dossier, 0700);
    } catch (const std::exception&) {
        // Without its private folder the download is not received at all.
        dernierTelechargement_ = "Échec du téléchargement de « " + nomTelechargement(nomSuggere) + " ».";
        changer();
        return std::nullopt;
    }
    std::string nom = nomTelechargement(nomSuggere);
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
    plusTard([temporaire, nom](MoteurNavigateur& m) { m.terminerTelechargement(temporaire, nom); });
}

void MoteurNavigateur::telechargementEchoue(plateforme::IdTelechargement id) {
    std::string nom = "le fichier";
    if (auto it = destinations_.find(id); it != destinations_.end()) {
        nom = it->second.second;
        plateforme::supprimerArborescence(it->second.first.substr(0, it->second.first.find_last_of('/')));
        destinations_.erase(it);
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
    if (reglages_.nsfwDetectionEnabled && extensionImage(extensionNom(nom))) {
        auto info = plateforme::infoFichier(temporaire);
        if (!info || info->taille > tailleMaxImageTelechargee) return refuser();
        auto contenu = plateforme::lireFichier(temporaire, tailleMaxImageTelechargee);
        if (!contenu) return refuser();
        std::weak_ptr<MoteurNavigateur> faible = weak_from_this();
        deps_.analyserImage(std::vector<uint8_t>(contenu->begin(), contenu->end()), std::nullopt,
                            [faible, temporaire, nom, refuser, nettoyer](std::optional<ada::VerdictADA> v) {
                                auto moi = faible.lock();
                                if (!moi) return nettoyer();
                                if (v != ada::VerdictADA::sur) return refuser();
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
    } catch (const std::exception& e) {
        dernierTelechargement_ = "Impossible d'enregistrer « " + nom + " » : " + e.what();
        changer();
    }
}

}  // namespace sentrelle::navigateur
