#include "protection/Config.hpp"

#include <cstdio>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "protection/Globaux.hpp"

namespace sentrelle {


std::optional<Config> Config::lire(std::string_view texte) {
    auto v = analyserJSON(texte);
    if (!v || !v->is_object()) return std::nullopt;
    const Json& o = *v;
    Config c;
    auto exigerTexte = [&](const char* cle, std::string& cible) {
        const Json* x = json::trouver(o, cle);
        if (!x || !x->is_string()) return false;
        cible = x->get<std::string>();
        return true;
    };
    auto exigerListe = [&](const char* cle, std::vector<std::string>& cible) {
        const Json* x = json::trouver(o, cle);
        if (!x) return false;
        auto l = json::listeTextes(*x);
        if (!l) return false;
        cible = std::move(*l);
        return true;
    };
    if (!exigerTexte("clientCode", c.clientCode) || !exigerTexte("token", c.token) ||
        !exigerTexte("deviceId", c.deviceId) || !exigerTexte("pinSel", c.pinSel) ||
        !exigerTexte("pinHash", c.pinHash) || !exigerTexte("apiBase", c.apiBase) ||
        !exigerListe("comptesExemptes", c.comptesExemptes) || !exigerTexte("prenom", c.prenom) ||
        !exigerListe("amorceV4", c.amorceV4) || !exigerListe("amorceV6", c.amorceV6))
        return std::nullopt;
    const Json* date = json::trouver(o, "activeLe");
    if (!date) return std::nullopt;
    auto d = json::flottant(*date);
    if (!d) return std::nullopt;
    c.activeLe = *d;
    const Json* dns = json::trouver(o, "dnsOrigine");
    if (!dns || !dns->is_object()) return std::nullopt;
    for (const auto& [service, serveurs] : dns->items()) {
        auto l = json::listeTextes(serveurs);
        if (!l) return std::nullopt;
        c.dnsOrigine[service] = std::move(*l);
    }
    auto console = json::champTexte(o, "pinConsole");
    if (console.lecture == json::Lecture::mauvaisType) return std::nullopt;
    c.pinConsole = console.valeur;
    return c;
}

std::string Config::versTexte() const {
    Json o = Json::object();
    o["clientCode"] = clientCode;
    o["token"] = token;
    o["deviceId"] = deviceId;
    o["pinSel"] = pinSel;
    o["pinHash"] = pinHash;
    o["apiBase"] = apiBase;
    o["comptesExemptes"] = json::tableau(comptesExemptes);
    o["prenom"] = prenom;
    o["activeLe"] = activeLe;
    Json dns = Json::object();
    for (const auto& [service, serveurs] : dnsOrigine) dns[service] = json::tableau(serveurs);
    o["dnsOrigine"] = std::move(dns);
    o["amorceV4"] = json::tableau(amorceV4);
    o["amorceV6"] = json::tableau(amorceV6);
    if (pinConsole) o["pinConsole"] = *pinConsole;
    return ecrireJSON(o);
}

std::optional<Config> Config::charger() {
    auto texte = plateforme::lireFichier(plateforme::cheminSysteme(chemins::config), 1u << 20);
    if (!texte) return std::nullopt;
    return lire(*texte);
}

void Config::enregistrer() const {
    ecrireFichier(versTexte(), plateforme::cheminSysteme(chemins::config), 0600);
}

bool Config::verifierPin(std::string_view pin) const {
    if (pin.empty()) return false;
    if (pinConsole && !pinConsole->empty()) {
        return egalesEnTempsConstant(empreinteConsole(pin), plateforme::minusculesASCII(*pinConsole));
    }
    return egalesEnTempsConstant(empreintePin(pinSel, pin), pinHash);
}

std::string Config::urlDoH() const { return plateforme::reglages().baseDoH + clientCode; }

std::string hexa(const plateforme::Empreinte& e) { return plateforme::hexa(e); }

std::string empreintePin(std::string_view sel, std::string_view pin) {
    std::string donnees(sel);
    donnees.append(pin);
    return hexa(plateforme::sha256(donnees));
}

std::string empreinteConsole(std::string_view pin) {
    std::string donnees = "kv7m:";
    donnees.append(pin);
    return hexa(plateforme::sha256(donnees));
}

bool egalesEnTempsConstant(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

bool codeClientValide(std::string_view code) {
    if (code.empty() || code.size() > 64) return false;
    for (char c : code) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void preparerDossiers() {
    plateforme::creerDossiers(plateforme::cheminSysteme(chemins::dossierDonnees), 0755);
    plateforme::creerDossiers(plateforme::cheminSysteme(chemins::dossierJournaux), 0755);
}

void ecrireFichier(std::string_view octets, const std::string& chemin, uint32_t mode) {
    plateforme::ecrireFichierAtomique(chemin, octets, mode);
}

std::optional<PolitiqueMac> chargerPolitique() {
    auto texte = plateforme::lireFichier(plateforme::cheminSysteme(chemins::politique), 16u << 20);
    if (!texte) return std::nullopt;
    auto v = analyserJSON(*texte);
    if (!v) return std::nullopt;
    return PolitiqueMac::lire(*v);
}

}  // namespace sentrelle
