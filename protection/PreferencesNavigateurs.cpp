#include "protection/PreferencesNavigateurs.hpp"

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/ListePropriete.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Config.hpp"

namespace sentrelle {

namespace {
constexpr const char* dossierGere = "/Library/Managed Preferences";
// A preference file larger than this cannot be one of ours.
constexpr size_t tailleMaxPreferences = 1u << 20;
}  // namespace

Json politiqueChromium(bool bloquerPrive) {
    return Json{{"DnsOverHttpsMode", "off"}, {"IncognitoModeAvailability", bloquerPrive ? 1 : 0}, {"TorDisabled", true}};
}

std::vector<std::pair<std::string, Json>> politiquesNavigateurs(bool bloquerPrive) {
    return {
        {"/Library/Managed Preferences/com.google.Chrome.plist", politiqueChromium(bloquerPrive)},
        {"/Library/Managed Preferences/com.microsoft.Edge.plist",
         Json{{"DnsOverHttpsMode", "off"}, {"InPrivateModeAvailability", bloquerPrive ? 1 : 0}}},
        {"/Library/Managed Preferences/com.brave.Browser.plist", politiqueChromium(bloquerPrive)},
        {"/Library/Preferences/org.mozilla.firefox.plist",
         Json{{"EnterprisePoliciesEnabled", true},
              {"DNSOverHTTPS", Json{{"Enabled", false}, {"Locked", true}}},
              {"DisablePrivateBrowsing", bloquerPrive}}},
    };
}

bool ecrirePolitiquesNavigateurs(bool bloquerPrive) {
    // "/Library/Preferences" is always there on a Mac; under another root it is made like the
    // managed folder, so Firefox's file is not reported rewritten at every pass for lack of a folder.
    for (const char* dossier : {dossierGere, "/Library/Preferences"}) {
        try {
            plateforme::creerDossiers(plateforme::cheminSysteme(dossier), 0755);
        } catch (const std::exception&) {
            // The writes below report nothing either; the next pass tries again.
        }
    }
    bool reecrit = false;
    for (const auto& [systeme, voulu] : politiquesNavigateurs(bloquerPrive)) {
        std::string chemin = plateforme::cheminSysteme(systeme);
        if (auto octets = plateforme::lireFichier(chemin, tailleMaxPreferences)) {
            auto present = plateforme::lireListePropriete(*octets);
            if (present && present->is_object() && plateforme::proprietesEgales(*present, voulu)) continue;
        }
        auto binaire = plateforme::listeProprieteBinaire(voulu);
        if (!binaire) continue;
        try {
            ecrireFichier(*binaire, chemin, 0644);
        } catch (const std::exception&) {
            // Counted as a rewrite all the same: the drift is still reported.
        }
        reecrit = true;
    }
    return reecrit;
}

void supprimerPolitiquesNavigateurs() {
    for (const auto& [systeme, voulu] : politiquesNavigateurs(false)) plateforme::supprimerFichier(plateforme::cheminSysteme(systeme));
}

}  // namespace sentrelle
