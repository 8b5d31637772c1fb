#include "protection/VerrouReseau.hpp"

#include "commun/Json.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Reglages.hpp"
#include "protection/Config.hpp"
#include "protection/Globaux.hpp"
#include "protection/SystemeAide.hpp"

namespace sentrelle {

const std::array<std::string_view, 29> adressesResolveursPublics = {
    // Google, Cloudflare (with its malware and family resolvers), Quad9, OpenDNS, AdGuard,
    // CleanBrowsing, Mullvad, DNS.SB.
    "8.8.8.8", "8.8.4.4", "1.1.1.1", "1.0.0.1", "1.1.1.2", "1.0.0.2", "1.1.1.3", "1.0.0.3",
    "9.9.9.9", "149.112.112.112", "9.9.9.11", "208.67.222.222", "208.67.220.220", "94.140.14.14",
    "94.140.15.15", "185.228.168.9", "185.228.169.9", "194.242.2.2", "185.222.222.222",
    // NextDNS anycast networks.
    "45.90.28.0/24", "45.90.30.0/24",
    // IPv6: Google, Cloudflare, Quad9, AdGuard.
    "2001:4860:4860::8888", "2001:4860:4860::8844", "2606:4700:4700::1111", "2606:4700:4700::1001",
    "2620:fe::fe", "2620:fe::9", "2a10:50c0::ad1:ff", "2a10:50c0::ad2:ff"};

const std::array<std::string_view, 4> adressesSecoursPareFeu = {"1.1.1.3", "1.0.0.3", "2606:4700:4700::1113",
                                                                 "2606:4700:4700::1003"};

namespace {

constexpr std::string_view boucleV4 = "127.0.0.1";
constexpr std::string_view boucleV6 = "::1";

struct TypeProxy {
    const char* lire;
    const char* couper;
};
constexpr TypeProxy proxies[] = {
    {"-getwebproxy", "-setwebproxystate"},
    {"-getsecurewebproxy", "-setsecurewebproxystate"},
    {"-getsocksfirewallproxy", "-setsocksfirewallproxystate"},
    {"-getautoproxyurl", "-setautoproxystate"},
};
constexpr const char* clesProxy[] = {"HTTPEnable", "HTTPSEnable", "SOCKSEnable", "ProxyAutoConfigEnable",
                                     "ProxyAutoDiscoveryEnable"};

std::vector<std::string> lignesNonVides(const std::string& texte) {
    std::vector<std::string> r;
    size_t debut = 0;
    while (debut <= texte.size()) {
        size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) fin = texte.size();
        if (fin > debut) r.push_back(texte.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return r;
}

bool contient(const std::string& texte, std::string_view morceau) { return texte.find(morceau) != std::string::npos; }

std::string joindre(const auto& elements, std::string_view separateur) {
    std::string r;
    for (const auto& e : elements) {
        if (!r.empty()) r += separateur;
        r += e;
    }
    return r;
}

// A proxy key is on when its value is a number whose integer value is exactly 1.
bool proxyActif(const Json& reglages, const char* cle) {
    const Json* v = json::trouver(reglages, cle);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    auto n = json::flottant(*v);
    return n && *n >= 1 && *n < 2;
}

void viderCachesDNS() {
    executer("/usr/bin/dscacheutil", {"-flushcache"});
    executer("/usr/bin/killall", {"-HUP", "mDNSResponder"});
}

}  // namespace

VerrouReseau::VerrouReseau() : store(plateforme::systemeMac()->ouvrirStore("com.sentrelle.daemon")) {}

VerrouReseau::VerrouReseau(std::string ns, std::string pf, std::shared_ptr<plateforme::StoreDynamique> s)
    : networksetup(std::move(ns)), pfctl(std::move(pf)), store(std::move(s)) {}

std::vector<std::string> VerrouReseau::servicesReseau() const {
    auto lignes = lignesNonVides(executer(networksetup, {"-listallnetworkservices"}).sortie);
    std::vector<std::string> r;
    if (lignes.size() < 2) return r;
    for (size_t i = 1; i < lignes.size(); ++i)
        if (lignes[i].front() != '*') r.push_back(lignes[i]);
    return r;
}

std::vector<std::string> VerrouReseau::serveursDNS(const std::string& service) const {
    std::vector<std::string> r;
    for (auto& ligne : lignesNonVides(executer(networksetup, {"-getdnsservers", service}).sortie)) {
        size_t debut = ligne.find_first_not_of(" \t");
        if (debut == std::string::npos) continue;
        size_t fin = ligne.find_last_not_of(" \t");
        std::string t = ligne.substr(debut, fin - debut + 1);
        if (!contient(t, " ") && (contient(t, ".") || contient(t, ":"))) r.push_back(t);
    }
    return r;
}

bool VerrouReseau::conforme() const {
    if (!store) return false;
    auto dns = store->valeur("State:/Network/Global/DNS");
    if (dns && dns->is_object()) {
        if (const Json* adresses = json::trouver(*dns, "ServerAddresses")) {
            if (!adresses->is_array()) return false;
            for (const auto& a : *adresses) {
                // An entry that is not a text cannot be shown to be loopback.
                auto t = json::texte(a);
                if (!t || (*t != boucleV4 && *t != boucleV6)) return false;
            }
        }
    }
    auto reglages = store->reglagesProxy();
    if (reglages && reglages->is_object())
        for (const char* cle : clesProxy)
            if (proxyActif(*reglages, cle)) return false;
    return true;
}

std::vector<std::string> VerrouReseau::forcer() const {
    std::vector<std::string> elements;
    for (const auto& service : servicesReseau()) {
        auto serveurs = serveursDNS(service);
        if (!(serveurs.size() == 2 && serveurs[0] == boucleV4 && serveurs[1] == boucleV6)) {
            executer(networksetup, {"-setdnsservers", service, std::string(boucleV4), std::string(boucleV6)});
            elements.push_back("dns:" + service);
        }
        for (const auto& p : proxies) {
            if (contient(executer(networksetup, {p.lire, service}).sortie, "Enabled: Yes")) {
                executer(networksetup, {p.couper, service, "off"});
                elements.push_back("proxy:" + service);
            }
        }
        if (contient(executer(networksetup, {"-getproxyautodiscovery", service}).sortie, ": On")) {
            executer(networksetup, {"-setproxyautodiscovery", service, "off"});
            elements.push_back("proxy:" + service);
        }
    }
    if (!elements.empty()) viderCachesDNS();
    return elements;
}

std::string VerrouReseau::reglesPareFeu(bool secoursParUtilisateur) {
    std::string r;
    r += "# Sentrelle — généré par le service, ne pas modifier à la main.\n";
    r += "table <" + std::string(pare_feu::table) + "> const { " + joindre(adressesResolveursPublics, ", ") + " }\n";
    if (secoursParUtilisateur)
        r += "pass out quick proto tcp from any to { " + joindre(adressesSecoursPareFeu, ", ") + " } port 443 user root\n";
    else
        r += "# secours : règle par utilisateur refusée par pf\n";
    r += "pass out quick proto { tcp, udp } from any to { 127.0.0.1, ::1 } port 53\n";
    r += "block return out quick proto { tcp, udp } from any to any port { 53, 853 }\n";
    r += "block return out quick proto { tcp, udp } from any to <" + std::string(pare_feu::table) + "> port { 443, 853 }\n";
    r += "block return out quick proto udp from any to any port { 1194, 51820 }\n";
    r += "block return out quick proto tcp from any to any port 1194\n";
    return r;
}

bool VerrouReseau::reglesAJour(std::string_view texteFichier, const std::vector<std::string>& candidats) {
    for (const auto& c : candidats)
        if (texteFichier == c) return true;
    return false;
}

std::vector<std::string> VerrouReseau::appliquerPareFeu() const {
    std::vector<std::string> elements;
    const std::string ancre(pare_feu::ancre);
    const std::string fichier = plateforme::cheminSysteme(pare_feu::fichierRegles);

    if (!contient(executer(pfctl, {"-s", "Anchors"}).sortie, "com.apple")) {
        executer(pfctl, {"-f", "/etc/pf.conf"});
        elements.push_back("pf:jeu_apple");
    }

    std::string liste = executer(pfctl, {"-a", ancre, "-s", "rules"}).sortie;
    std::string texte = plateforme::lireFichier(fichier).value_or("");
    bool courant = contient(liste, pare_feu::table) && contient(liste, "port = 853") &&
                   reglesAJour(texte, {reglesPareFeu(true), reglesPareFeu(false)});
    if (!courant) {
        for (bool parUtilisateur : {true, false}) {
            try {
                ecrireFichier(reglesPareFeu(parUtilisateur), fichier, 0644);
            } catch (const std::exception&) {
                // pfctl reports what it could not load; the next pass tries again.
            }
            auto r = executer(pfctl, {"-a", ancre, "-f", fichier});
            if (r.statut == 0) break;
            journalService(std::string("pf : chargement refusé") + (parUtilisateur ? " (avec secours)" : "") + " : " + r.sortie);
        }
        elements.push_back("pf:regles");
    }

    if (!contient(executer(pfctl, {"-s", "info"}).sortie, "Status: Enabled")) {
        executer(pfctl, {"-E"});
        elements.push_back("pf:active");
    }
    return elements;
}

std::map<std::string, std::vector<std::string>> VerrouReseau::sauvegarderDNS() const {
    std::map<std::string, std::vector<std::string>> r;
    for (const auto& service : servicesReseau()) r[service] = serveursDNS(service);
    return r;
}

void VerrouReseau::restaurerDNS(const std::map<std::string, std::vector<std::string>>& sauvegarde) const {
    for (const auto& service : servicesReseau()) {
        std::vector<std::string> arguments{"-setdnsservers", service};
        auto it = sauvegarde.find(service);
        if (it == sauvegarde.end() || it->second.empty()) arguments.push_back("Empty");
        else arguments.insert(arguments.end(), it->second.begin(), it->second.end());
        executer(networksetup, arguments);
    }
    executer("/usr/bin/killall", {"-HUP", "mDNSResponder"});
}

void VerrouReseau::supprimerPareFeu() const {
    executer(pfctl, {"-a", std::string(pare_feu::ancre), "-F", "all"});
    plateforme::supprimerFichier(plateforme::cheminSysteme(pare_feu::fichierRegles));
}

}  // namespace sentrelle
