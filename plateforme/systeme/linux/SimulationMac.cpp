#include "plateforme/systeme/SimulationMac.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/systeme/ListePropriete.hpp"
#include "plateforme/base/Reglages.hpp"

namespace sentrelle::plateforme {

namespace {

using Json = nlohmann::ordered_json;

const std::string outilNetworksetup = "/usr/sbin/networksetup";
const std::string outilPfctl = "/sbin/pfctl";
const std::string outilDscacheutil = "/usr/bin/dscacheutil";
const std::string outilKillall = "/usr/bin/killall";
const std::string outilLaunchctl = "/bin/launchctl";

ResultatCommande ok(std::string sortie = {}) { return {0, std::move(sortie)}; }
ResultatCommande echec(int32_t statut, std::string sortie) { return {statut, std::move(sortie)}; }

bool adresseIPv4(const std::string& t) {
    in_addr a{};
    return inet_pton(AF_INET, t.c_str(), &a) == 1;
}
bool adresseIPv6(const std::string& t) {
    in6_addr a{};
    return inet_pton(AF_INET6, t.c_str(), &a) == 1;
}
bool adresseIP(const std::string& t) { return adresseIPv4(t) || adresseIPv6(t); }

// "1.2.3.0/24", "2001:db8::/32" or a plain address.
bool reseauIP(const std::string& t) {
    auto barre = t.find('/');
    if (barre == std::string::npos) return adresseIP(t);
    std::string adresse = t.substr(0, barre), longueur = t.substr(barre + 1);
    if (longueur.empty() || longueur.size() > 3 || longueur.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int n = std::atoi(longueur.c_str());
    if (adresseIPv4(adresse)) return n <= 32;
    if (adresseIPv6(adresse)) return n <= 128;
    return false;
}

// ---------------------------------------------------------------------------------------------
// JSON form of the model.

Json proxyVersJson(const ProxyMac& p) {
    return Json{{"actif", p.actif}, {"serveur", p.serveur}, {"port", p.port}, {"authentifie", p.authentifie}};
}

template <typename T>
bool lire(const Json& o, const char* cle, T& cible) {
    auto it = o.find(cle);
    if (it == o.end() || it->is_null()) return true;  // absent: the default stays
    try {
        cible = it->get<T>();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool proxyDepuisJson(const Json& o, ProxyMac& p) {
    if (!o.is_object()) return false;
    return lire(o, "actif", p.actif) && lire(o, "serveur", p.serveur) && lire(o, "port", p.port) &&
           lire(o, "authentifie", p.authentifie);
}

// ---------------------------------------------------------------------------------------------
// networksetup

std::string texteProxy(const ProxyMac& p) {
    return std::string("Enabled: ") + (p.actif ? "Yes" : "No") + "\nServer: " + p.serveur + "\nPort: " +
           std::to_string(p.port) + "\nAuthenticated Proxy Enabled: " + (p.authentifie ? "1" : "0") + "\n";
}

ResultatCommande parametresInvalides() { return echec(4, "** Error: The parameters were not valid.\n"); }

ResultatCommande serviceInconnu(const std::string& nom) {
    return echec(4, nom + " is not a recognized network service.\n** Error: The parameters were not valid.\n");
}

std::optional<bool> etatOnOff(const std::string& t) {
    if (t == "on" || t == "On" || t == "ON") return true;
    if (t == "off" || t == "Off" || t == "OFF") return false;
    return std::nullopt;
}

ResultatCommande networksetup(ModeleMac& m, const std::vector<std::string>& a, bool& modifie) {
    if (a.empty()) return echec(1, "Usage: networksetup -<command> <args>\n");
    const std::string& c = a[0];
    if (c == "-listallnetworkservices") {
        if (a.size() != 1) return parametresInvalides();
        std::string s = "An asterisk (*) denotes that a network service is disabled.\n";
        for (const auto& svc : m.services) s += (svc.actif ? "" : "*") + svc.nom + "\n";
        return ok(s);
    }
    if (a.size() < 2) return parametresInvalides();
    ServiceReseauMac* svc = m.service(a[1]);
    auto proxyDe = [&](const std::string& commande) -> ProxyMac* {
        if (commande.find("securewebproxy") != std::string::npos) return &svc->webSecurise;
        if (commande.find("socksfirewallproxy") != std::string::npos) return &svc->socks;
        return &svc->web;
    };
    if (c == "-getdnsservers") {
        if (a.size() != 2) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        if (svc->dns.empty()) return ok("There aren't any DNS Servers set on " + svc->nom + ".\n");
        std::string s;
        for (const auto& d : svc->dns) s += d + "\n";
        return ok(s);
    }
    if (c == "-setdnsservers") {
        if (a.size() < 3) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        std::vector<std::string> serveurs(a.begin() + 2, a.end());
        if (serveurs.size() == 1 && serveurs[0] == "Empty") {
            serveurs.clear();
        } else {
            for (const auto& s : serveurs)
                if (!adresseIP(s)) return echec(4, s + " is not a valid IP address.\n** Error: The parameters were not valid.\n");
        }
        svc->dns = std::move(serveurs);
        modifie = true;
        return ok();
    }
    if (c == "-getwebproxy" || c == "-getsecurewebproxy" || c == "-getsocksfirewallproxy") {
        if (a.size() != 2) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        return ok(texteProxy(*proxyDe(c)));
    }
    if (c == "-setwebproxystate" || c == "-setsecurewebproxystate" || c == "-setsocksfirewallproxystate") {
        if (a.size() != 3) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        auto etat = etatOnOff(a[2]);
        if (!etat) return parametresInvalides();
        proxyDe(c)->actif = *etat;
        modifie = true;
        return ok();
    }
    if (c == "-setwebproxy" || c == "-setsecurewebproxy" || c == "-setsocksfirewallproxy") {
        if (a.size() != 4) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        const std::string& port = a[3];
        if (a[2].empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(port.c_str()) > 65535)
            return parametresInvalides();
        ProxyMac* p = proxyDe(c);
        p->serveur = a[2];
        p->port = std::atoi(port.c_str());
        p->actif = true;
        modifie = true;
        return ok();
    }
    if (c == "-getautoproxyurl") {
        if (a.size() != 2) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        return ok("URL: " + (svc->proxyAutoURL.empty() ? std::string("(null)") : svc->proxyAutoURL) +
                  "\nEnabled: " + (svc->proxyAutoActif ? "Yes" : "No") + "\n");
    }
    if (c == "-setautoproxyurl") {
        if (a.size() != 3) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        svc->proxyAutoURL = a[2];
        svc->proxyAutoActif = true;
        modifie = true;
        return ok();
    }
    if (c == "-setautoproxystate") {
        if (a.size() != 3) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        auto etat = etatOnOff(a[2]);
        if (!etat) return parametresInvalides();
        svc->proxyAutoActif = *etat;
        modifie = true;
        return ok();
    }
    if (c == "-getproxyautodiscovery") {
        if (a.size() != 2) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        return ok(std::string("Auto Proxy Discovery: ") + (svc->decouverteProxy ? "On" : "Off") + "\n");
    }
    if (c == "-setproxyautodiscovery") {
        if (a.size() != 3) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        auto etat = etatOnOff(a[2]);
        if (!etat) return parametresInvalides();
        svc->decouverteProxy = *etat;
        modifie = true;
        return ok();
    }
    if (c == "-setnetworkserviceenabled") {
        if (a.size() != 3) return parametresInvalides();
        if (!svc) return serviceInconnu(a[1]);
        auto etat = etatOnOff(a[2]);
        if (!etat) return parametresInvalides();
        svc->actif = *etat;
        modifie = true;
        return ok();
    }
    return echec(1, "** Error: Unknown command " + c + ".\n");
}

// ---------------------------------------------------------------------------------------------
// pfctl: the subset of the rule grammar the daemon writes, expanded as "pfctl -s rules" lists it.

struct ErreurRegles {
    std::string texte;
};

std::vector<std::string> jetons(const std::string& ligne) {
    std::vector<std::string> r;
    std::string courant;
    auto pousser = [&] {
        if (!courant.empty()) r.push_back(courant);
        courant.clear();
    };
    for (char ch : ligne) {
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            pousser();
        } else if (ch == '{' || ch == '}' || ch == ',') {
            pousser();
            r.push_back(std::string(1, ch));
        } else {
            courant += ch;
        }
    }
    pousser();
    return r;
}

class LecteurRegle {
public:
    LecteurRegle(std::vector<std::string> j, std::string lieu) : j_(std::move(j)), lieu_(std::move(lieu)) {}
    bool fini() const { return i_ >= j_.size(); }
    const std::string& voir() const {
        static const std::string vide;
        return fini() ? vide : j_[i_];
    }
    std::string prendre() {
        if (fini()) erreur();
        return j_[i_++];
    }
    bool accepter(const std::string& mot) {
        if (!fini() && j_[i_] == mot) {
            ++i_;
            return true;
        }
        return false;
    }
    // One item, or "{ a, b, ... }" (commas optional).
    std::vector<std::string> liste() {
        if (!accepter("{")) return {prendre()};
        std::vector<std::string> r;
        while (!accepter("}")) {
            if (accepter(",")) continue;
            r.push_back(prendre());
        }
        if (r.empty()) erreur();
        return r;
    }
    [[noreturn]] void erreur() const { throw ErreurRegles{lieu_ + ": syntax error\n"}; }

private:
    std::vector<std::string> j_;
    size_t i_ = 0;
    std::string lieu_;
};

struct Hote {
    std::string texte;  // "any", "<table>", "1.2.3.4"
    std::string famille;  // "inet", "inet6" or empty
};

std::vector<Hote> hotes(LecteurRegle& l) {
    std::vector<Hote> r;
    for (const auto& h : l.liste()) {
        if (h == "any") {
            r.push_back({h, ""});
        } else if (h.size() > 2 && h.front() == '<' && h.back() == '>') {
            r.push_back({h, ""});
        } else if (reseauIP(h)) {
            r.push_back({h, h.find(':') != std::string::npos ? "inet6" : "inet"});
        } else {
            l.erreur();
        }
    }
    return r;
}

std::vector<std::string> ports(LecteurRegle& l) {
    auto r = l.liste();
    for (const auto& p : r)
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos || std::atoi(p.c_str()) > 65535)
            l.erreur();
    return r;
}

struct ReglesChargees {
    std::vector<std::string> lignes;
    std::map<std::string, std::vector<std::string>> tables;
};

ReglesChargees analyserRegles(const std::string& texte, const std::string& fichier, bool accepteUtilisateur) {
    ReglesChargees r;
    std::istringstream flux(texte);
    std::string ligne;
    int numero = 0;
    while (std::getline(flux, ligne)) {
        ++numero;
        auto diese = ligne.find('#');
        if (diese != std::string::npos) ligne.erase(diese);
        auto j = jetons(ligne);
        if (j.empty()) continue;
        std::string lieu = fichier + ":" + std::to_string(numero);
        LecteurRegle l(std::move(j), lieu);
        std::string action = l.prendre();
        if (action == "table") {
            std::string nom = l.prendre();
            if (nom.size() < 3 || nom.front() != '<' || nom.back() != '>') l.erreur();
            while (l.accepter("const") || l.accepter("persist") || l.accepter("counters")) {
            }
            if (l.voir() != "{") l.erreur();
            auto entrees = l.liste();
            for (const auto& e : entrees)
                if (!reseauIP(e)) l.erreur();
            if (!l.fini()) l.erreur();
            r.tables[nom.substr(1, nom.size() - 2)] = entrees;
            continue;
        }
        if (action != "pass" && action != "block") l.erreur();
        std::string tete = action;
        if (action == "block") {
            if (l.accepter("return")) tete += " return";
            else if (l.accepter("drop")) tete += " drop";
        }
        if (l.accepter("in")) tete += " in";
        else if (l.accepter("out")) tete += " out";
        bool rapide = l.accepter("quick");
        std::string famille;
        if (l.accepter("inet")) famille = "inet";
        else if (l.accepter("inet6")) famille = "inet6";
        std::vector<std::string> protos{""};
        if (l.accepter("proto")) {
            protos = l.liste();
            for (const auto& p : protos)
                if (p != "tcp" && p != "udp" && p != "icmp" && p != "icmp6") l.erreur();
        }
        std::vector<Hote> sources{{"any", ""}}, destinations{{"any", ""}};
        std::vector<std::string> portsSource{""}, portsDestination{""};
        if (l.accepter("all")) {
        } else {
            if (!l.accepter("from")) l.erreur();
            sources = hotes(l);
            if (l.accepter("port")) portsSource = ports(l);
            if (!l.accepter("to")) l.erreur();
            destinations = hotes(l);
            if (l.accepter("port")) portsDestination = ports(l);
        }
        std::vector<std::string> utilisateurs{""};
        if (l.accepter("user")) {
            utilisateurs.clear();
            for (const auto& u : l.liste()) {
                if (u == "root") utilisateurs.push_back("0");
                else if (!u.empty() && u.find_first_not_of("0123456789") == std::string::npos) utilisateurs.push_back(u);
                else throw ErreurRegles{lieu + ": unknown user " + u + "\n"};
            }
            if (!accepteUtilisateur)
                throw ErreurRegles{lieu + ": user/group rules are not supported by this packet filter\n"};
        }
        if (!l.fini()) l.erreur();
        for (const auto& proto : protos)
            for (const auto& src : sources)
                for (const auto& ps : portsSource)
                    for (const auto& dst : destinations)
                        for (const auto& pd : portsDestination)
                            for (const auto& u : utilisateurs) {
                                std::string af = famille;
                                if (af.empty()) af = !dst.famille.empty() ? dst.famille : src.famille;
                                if ((!famille.empty() && ((!dst.famille.empty() && dst.famille != famille) ||
                                                          (!src.famille.empty() && src.famille != famille))) ||
                                    (!src.famille.empty() && !dst.famille.empty() && src.famille != dst.famille))
                                    continue;  // an address of the other family: no rule
                                std::string s = tete;
                                if (rapide) s += " quick";
                                if (!af.empty()) s += " " + af;
                                if (!proto.empty()) s += " proto " + proto;
                                s += " from " + src.texte;
                                if (!ps.empty()) s += " port = " + ps;
                                s += " to " + dst.texte;
                                if (!pd.empty()) s += " port = " + pd;
                                if (!u.empty()) s += " user = " + u;
                                if (action == "pass" && proto == "tcp") s += " flags S/SA keep state";
                                else if (action == "pass") s += " keep state";
                                r.lignes.push_back(s);
                            }
    }
    return r;
}

ResultatCommande usagePfctl(const std::string& detail) {
    return echec(1, "pfctl: " + detail +
                        "\nusage: pfctl [-AdeghMmNnOPqRrvz] [-a anchor] [-D macro=value] [-F modifier]\n"
                        "\t[-f file] [-i interface] [-K host | network]\n"
                        "\t[-k host | network | label | id] [-o level] [-p device]\n"
                        "\t[-s modifier] [-t table -T command [address ...]] [-x level]\n");
}

ResultatCommande pfctl(ModeleMac& m, const std::vector<std::string>& a, bool& modifie) {
    std::optional<std::string> ancre, montrer, fichier, vider;
    bool activer = false, desactiver = false;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& o = a[i];
        auto valeur = [&](std::optional<std::string>& cible) -> bool {
            if (i + 1 >= a.size() || cible) return false;
            cible = a[++i];
            return true;
        };
        if (o == "-a") {
            if (!valeur(ancre)) return usagePfctl("option requires an argument -- a");
        } else if (o == "-s") {
            if (!valeur(montrer)) return usagePfctl("option requires an argument -- s");
        } else if (o == "-f") {
            if (!valeur(fichier)) return usagePfctl("option requires an argument -- f");
        } else if (o == "-F") {
            if (!valeur(vider)) return usagePfctl("option requires an argument -- F");
        } else if (o == "-E") {
            activer = true;
        } else if (o == "-d") {
            desactiver = true;
        } else {
            return usagePfctl("illegal option -- " + (o.size() > 1 ? o.substr(1) : o));
        }
    }
    int actions = (montrer ? 1 : 0) + (fichier ? 1 : 0) + (vider ? 1 : 0) + (activer ? 1 : 0) + (desactiver ? 1 : 0);
    if (actions != 1) return usagePfctl("one action at a time in this simulation");

    if (activer) {
        if (ancre) return usagePfctl("-E takes no anchor");
        std::string texte = m.pf.active ? "pf already enabled\n" : "pf enabled\n";
        m.pf.active = true;
        m.pf.jeton += 1;
        modifie = true;
        return ok(texte + "Token : " + std::to_string(1000000 + m.pf.jeton) + "\n");
    }
    if (desactiver) {
        if (ancre) return usagePfctl("-d takes no anchor");
        if (!m.pf.active) return echec(1, "pfctl: pf not enabled\n");
        m.pf.active = false;
        modifie = true;
        return ok("pf disabled\n");
    }
    if (montrer) {
        const std::string& quoi = *montrer;
        if (quoi == "info") {
            if (ancre) return usagePfctl("-s info takes no anchor");
            return ok(std::string("Status: ") + (m.pf.active ? "Enabled" : "Disabled") +
                      " for 0 days 00:00:00           Debug: Urgent\n\n"
                      "State Table                          Total             Rate\n"
                      "  current entries                        0               \n");
        }
        if (quoi == "Anchors" || quoi == "A") {
            if (ancre) {
                std::string s;
                std::string prefixe = *ancre + "/";
                std::set<std::string> enfants;
                for (const auto& [nom, regles] : m.pf.ancres)
                    if (nom.rfind(prefixe, 0) == 0) enfants.insert(nom.substr(0, nom.find('/', prefixe.size())));
                for (const auto& e : enfants) s += "  " + e + "\n";
                return ok(s);
            }
            return ok(m.pf.jeuPrincipalCharge ? "  com.apple\n" : "");
        }
        if (quoi == "rules" || quoi == "r") {
            if (!ancre) {
                if (!m.pf.jeuPrincipalCharge) return ok();
                return ok("scrub-anchor \"com.apple/*\" all fragment reassemble\nanchor \"com.apple/*\" all\n");
            }
            std::string s;
            auto it = m.pf.ancres.find(*ancre);
            if (it != m.pf.ancres.end())
                for (const auto& l : it->second) s += l + "\n";
            return ok(s);
        }
        if (quoi == "Tables" || quoi == "T") {
            std::string s;
            auto it = m.pf.tables.find(ancre.value_or(""));
            if (it != m.pf.tables.end())
                for (const auto& [nom, entrees] : it->second) s += nom + "\n";
            return ok(s);
        }
        return usagePfctl("Unknown show modifier '" + quoi + "'");
    }
    if (vider) {
        if (*vider != "all" && *vider != "rules" && *vider != "Tables")
            return usagePfctl("Unknown flush modifier '" + *vider + "'");
        if (!ancre) return echec(1, "pfctl: flushing the main ruleset is not simulated\n");
        size_t tables = 0;
        if (*vider != "rules") {
            auto it = m.pf.tables.find(*ancre);
            if (it != m.pf.tables.end()) {
                tables = it->second.size();
                m.pf.tables.erase(it);
            }
        }
        if (*vider != "Tables") m.pf.ancres.erase(*ancre);
        modifie = true;
        if (*vider == "Tables") return ok(std::to_string(tables) + " tables deleted.\n");
        std::string s = "rules cleared\n";
        if (*vider == "all")
            s += "nat cleared\ndummynet cleared\n" + std::to_string(tables) +
                 " tables deleted.\n0 states cleared\nsource tracking entries cleared\npf: statistics cleared\n"
                 "pf: interface flags reset\n";
        return ok(s);
    }
    // -f
    if (!ancre) {
        if (*fichier != "/etc/pf.conf") return echec(1, "pfctl: " + *fichier + ": No such file or directory\n");
        m.pf.jeuPrincipalCharge = true;
        modifie = true;
        return ok(
            "pfctl: Use of -f option, could result in flushing of rules\n"
            "present in the main ruleset added by the system at startup.\n"
            "See /etc/pf.conf for further details.\n");
    }
    auto texte = lireFichier(*fichier, 4u << 20);
    if (!texte) return echec(1, "pfctl: " + *fichier + ": No such file or directory\n");
    try {
        ReglesChargees r = analyserRegles(*texte, *fichier, m.pf.accepteReglesUtilisateur);
        m.pf.ancres[*ancre] = std::move(r.lignes);
        m.pf.tables[*ancre] = std::move(r.tables);
        modifie = true;
        return ok();
    } catch (const ErreurRegles& e) {
        return echec(1, e.texte + "pfctl: Syntax error in config file: pf rules not loaded\n");
    }
}

// ---------------------------------------------------------------------------------------------
// launchctl

bool entierDecimal(const std::string& t) {
    return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
}

// "system", "gui/501", "user/501".
bool domaineValide(const std::string& d) {
    if (d == "system") return true;
    for (const char* p : {"gui/", "user/"}) {
        std::string prefixe = p;
        if (d.rfind(prefixe, 0) == 0 && entierDecimal(d.substr(prefixe.size()))) return true;
    }
    return false;
}

// "system/label", "gui/501/label" -> (domain, label).
std::optional<std::pair<std::string, std::string>> cibleService(const std::string& t) {
    auto barre = t.rfind('/');
    if (barre == std::string::npos || barre + 1 >= t.size()) return std::nullopt;
    std::string domaine = t.substr(0, barre);
    if (!domaineValide(domaine)) return std::nullopt;
    return std::make_pair(domaine, t.substr(barre + 1));
}

bool domaineOuvert(const ModeleMac& m, const std::string& domaine) {
    if (domaine.rfind("gui/", 0) != 0) return true;
    return m.console && m.console->nom != "loginwindow" && m.console->uid != 0 &&
           std::to_string(m.console->uid) == domaine.substr(4);
}

std::string domaineLisible(const std::string& domaine) {
    if (domaine == "system") return "system";
    auto barre = domaine.find('/');
    return "user " + domaine.substr(0, barre) + ": " + domaine.substr(barre + 1);
}

ResultatCommande introuvable(const std::string& domaine, const std::string& label) {
    return echec(113, "Could not find service \"" + label + "\" in domain for " + domaineLisible(domaine) + "\n");
}

std::string labelDuPlist(const std::string& chemin) {
    std::optional<std::string> octets = lireFichier(chemin, 1u << 20);
    if (!octets && !chemin.empty() && chemin.front() == '/') octets = lireFichier(cheminSysteme(chemin), 1u << 20);
    if (octets) {
        if (auto p = lireListePropriete(*octets); p && p->is_object()) {
            auto it = p->find("Label");
            if (it != p->end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
        }
    }
    std::string nom = chemin.substr(chemin.find_last_of('/') + 1);
    if (nom.size() > 6 && nom.compare(nom.size() - 6, 6, ".plist") == 0) nom.resize(nom.size() - 6);
    return nom;
}

ResultatCommande launchctl(ModeleMac& m, const std::vector<std::string>& a, bool& modifie,
                           std::optional<std::tuple<std::string, std::string, std::string>>& bootstrap) {
    if (a.empty()) return echec(64, "Usage: launchctl <subcommand> ... | help [subcommand]\n");
    const std::string& c = a[0];
    if (c == "bootstrap") {
        if (a.size() != 3 || !domaineValide(a[1]))
            return echec(64, "Usage: launchctl bootstrap <domain-target> [service-path service-path2 ...] | <service-target>\n");
        const std::string& domaine = a[1];
        if (!domaineOuvert(m, domaine)) return echec(125, "Bootstrap failed: 125: Domain does not support specified action\n");
        std::string label = labelDuPlist(a[2]);
        auto& jobs = m.launchd[domaine];
        if (jobs.count(label)) return echec(5, "Bootstrap failed: 5: Input/output error\n");
        jobs[label] = JobLaunchd{a[2], true, 1};
        modifie = true;
        bootstrap = std::make_tuple(domaine, label, a[2]);
        return ok();
    }
    if (c == "bootout") {
        if (a.size() != 2) return echec(64, "Usage: launchctl bootout <domain-target> [service-path1 service-path2 ...] | <service-target>\n");
        if (domaineValide(a[1])) {
            const std::string& domaine = a[1];
            if (domaine == "system") return echec(1, "Boot-out failed: 1: Operation not permitted\n");
            if (!domaineOuvert(m, domaine) && !m.launchd.count(domaine)) return echec(3, "Boot-out failed: 3: No such process\n");
            m.launchd.erase(domaine);
            // Booting out a user's GUI domain ends the session: back to the login window.
            if (domaine.rfind("gui/", 0) == 0 && domaineOuvert(m, domaine)) m.console = ConsoleMac{"loginwindow", 0};
            modifie = true;
            return ok();
        }
        auto cible = cibleService(a[1]);
        if (!cible) return echec(64, "Unrecognized target specifier.\n");
        auto it = m.launchd.find(cible->first);
        if (it == m.launchd.end() || !it->second.count(cible->second)) return echec(3, "Boot-out failed: 3: No such process\n");
        it->second.erase(cible->second);
        if (it->second.empty()) m.launchd.erase(it);
        modifie = true;
        return ok();
    }
    if (c == "kickstart") {
        size_t i = 1;
        while (i < a.size() && (a[i] == "-k" || a[i] == "-p" || a[i] == "-s")) ++i;
        if (i + 1 != a.size()) return echec(64, "Usage: launchctl kickstart [-kp] <service-target>\n");
        auto cible = cibleService(a[i]);
        if (!cible) return echec(64, "Unrecognized target specifier.\n");
        auto it = m.launchd.find(cible->first);
        if (it == m.launchd.end() || !it->second.count(cible->second)) return introuvable(cible->first, cible->second);
        auto& job = it->second[cible->second];
        job.enCours = true;
        job.lancements += 1;
        modifie = true;
        return ok();
    }
    if (c == "print") {
        if (a.size() != 2) return echec(64, "Usage: launchctl print <domain-target> | <service-target>\n");
        auto cible = cibleService(a[1]);
        if (!cible) return echec(64, "Unrecognized target specifier.\n");
        auto it = m.launchd.find(cible->first);
        if (it == m.launchd.end() || !it->second.count(cible->second)) return introuvable(cible->first, cible->second);
        const auto& job = it->second.at(cible->second);
        return ok(a[1] + " = {\n\tactive count = " + (job.enCours ? "1" : "0") + "\n\tpath = " + job.chemin +
                  "\n\ttype = " + (cible->first == "system" ? "LaunchDaemon" : "LaunchAgent") + "\n\tstate = " +
                  (job.enCours ? "running" : "not running") + "\n\truns = " + std::to_string(job.lancements) + "\n}\n");
    }
    return echec(64, "Unrecognized subcommand: " + c + "\nUsage: launchctl <subcommand> ... | help [subcommand]\n");
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Model

ModeleMac ModeleMac::parDefaut() {
    ModeleMac m;
    ServiceReseauMac wifi;
    wifi.nom = "Wi-Fi";
    wifi.dns = {"192.168.1.1"};
    ServiceReseauMac usb;
    usb.nom = "USB 10/100/1000 LAN";
    ServiceReseauMac pont;
    pont.nom = "Thunderbolt Bridge";
    pont.actif = false;
    m.services = {wifi, usb, pont};
    m.console = ConsoleMac{"eleve", 501};
    m.nomOrdinateur = "Mac de la famille";
    m.nomLocaliseHote = "Mac-de-la-famille";
    m.sysctl = {{"hw.model", "Mac14,2"}, {"machdep.cpu.brand_string", "Apple M2"}};
    return m;
}

ServiceReseauMac* ModeleMac::service(const std::string& nom) {
    for (auto& s : services)
        if (s.nom == nom) return &s;
    return nullptr;
}

std::optional<nlohmann::ordered_json> ModeleMac::dnsGlobal() const {
    for (const auto& s : services) {
        if (!s.actif) continue;
        const auto& serveurs = s.dns.empty() ? s.dnsDHCP : s.dns;
        if (serveurs.empty()) continue;
        return Json{{"ServerAddresses", serveurs}};
    }
    return std::nullopt;
}

nlohmann::ordered_json ModeleMac::proxyGlobal() const {
    Json r = Json::object();
    r["ExceptionsList"] = Json::array({"*.local", "169.254/16"});
    r["FTPPassive"] = 1;
    const ServiceReseauMac* primaire = nullptr;
    for (const auto& s : services)
        if (s.actif) {
            primaire = &s;
            break;
        }
    ServiceReseauMac vide;
    const ServiceReseauMac& s = primaire ? *primaire : vide;
    auto ajouter = [&](const char* prefixe, const ProxyMac& p) {
        std::string pr = prefixe;
        r[pr + "Enable"] = p.actif ? 1 : 0;
        if (p.actif) {
            r[pr + "Proxy"] = p.serveur;
            r[pr + "Port"] = p.port;
        }
    };
    ajouter("HTTP", s.web);
    ajouter("HTTPS", s.webSecurise);
    ajouter("SOCKS", s.socks);
    r["ProxyAutoConfigEnable"] = s.proxyAutoActif ? 1 : 0;
    if (s.proxyAutoActif) r["ProxyAutoConfigURLString"] = s.proxyAutoURL;
    r["ProxyAutoDiscoveryEnable"] = s.decouverteProxy ? 1 : 0;
    return r;
}

nlohmann::ordered_json ModeleMac::versJson() const {
    Json j = Json::object();
    Json svcs = Json::array();
    for (const auto& s : services) {
        svcs.push_back(Json{{"nom", s.nom},
                            {"actif", s.actif},
                            {"dns", s.dns},
                            {"dnsDHCP", s.dnsDHCP},
                            {"web", proxyVersJson(s.web)},
                            {"webSecurise", proxyVersJson(s.webSecurise)},
                            {"socks", proxyVersJson(s.socks)},
                            {"proxyAutoActif", s.proxyAutoActif},
                            {"proxyAutoURL", s.proxyAutoURL},
                            {"decouverteProxy", s.decouverteProxy}});
    }
    j["services"] = std::move(svcs);
    j["storeIndisponible"] = storeIndisponible;
    Json tables = Json::object();
    for (const auto& [ancre, t] : pf.tables) {
        Json o = Json::object();
        for (const auto& [nom, entrees] : t) o[nom] = entrees;
        tables[ancre] = std::move(o);
    }
    Json ancres = Json::object();
    for (const auto& [ancre, lignes] : pf.ancres) ancres[ancre] = lignes;
    j["pf"] = Json{{"active", pf.active},
                   {"jeuPrincipalCharge", pf.jeuPrincipalCharge},
                   {"accepteReglesUtilisateur", pf.accepteReglesUtilisateur},
                   {"ancres", std::move(ancres)},
                   {"tables", std::move(tables)},
                   {"jeton", pf.jeton}};
    Json ld = Json::object();
    for (const auto& [domaine, jobs] : launchd) {
        Json o = Json::object();
        for (const auto& [label, job] : jobs)
            o[label] = Json{{"chemin", job.chemin}, {"enCours", job.enCours}, {"lancements", job.lancements}};
        ld[domaine] = std::move(o);
    }
    j["launchd"] = std::move(ld);
    if (console) j["console"] = Json{{"nom", console->nom}, {"uid", console->uid}};
    if (inactiviteSecondes) j["inactiviteSecondes"] = *inactiviteSecondes;
    if (assertionsAffichage) j["assertionsAffichage"] = *assertionsAffichage;
    if (nomOrdinateur) j["nomOrdinateur"] = *nomOrdinateur;
    if (nomLocaliseHote) j["nomLocaliseHote"] = *nomLocaliseHote;
    j["version"] = Json{{"majeure", version.majeure}, {"mineure", version.mineure}, {"correctif", version.correctif}};
    j["sysctl"] = sysctl;
    if (volume) j["volume"] = Json{{"totalOctets", volume->totalOctets}, {"disponiblesOctets", volume->disponiblesOctets}};
    if (memoire)
        j["memoire"] = Json{{"pagesActives", memoire->pagesActives},
                            {"pagesCablees", memoire->pagesCablees},
                            {"pagesCompresseur", memoire->pagesCompresseur},
                            {"taillePage", memoire->taillePage}};
    if (memoirePhysique) j["memoirePhysique"] = *memoirePhysique;
    j["cachesVides"] = cachesVides;
    j["signauxMDNSResponder"] = signauxMDNSResponder;
    return j;
}

std::optional<ModeleMac> ModeleMac::depuisJson(const nlohmann::ordered_json& j) {
    if (!j.is_object()) return std::nullopt;
    ModeleMac m;
    try {
        if (auto it = j.find("services"); it != j.end()) {
            if (!it->is_array()) return std::nullopt;
            for (const auto& o : *it) {
                if (!o.is_object()) return std::nullopt;
                ServiceReseauMac s;
                if (!lire(o, "nom", s.nom) || !lire(o, "actif", s.actif) || !lire(o, "dns", s.dns) ||
                    !lire(o, "dnsDHCP", s.dnsDHCP) || !lire(o, "proxyAutoActif", s.proxyAutoActif) ||
                    !lire(o, "proxyAutoURL", s.proxyAutoURL) || !lire(o, "decouverteProxy", s.decouverteProxy))
                    return std::nullopt;
                for (auto [cle, p] : {std::pair{"web", &s.web}, {"webSecurise", &s.webSecurise}, {"socks", &s.socks}})
                    if (auto q = o.find(cle); q != o.end() && !proxyDepuisJson(*q, *p)) return std::nullopt;
                m.services.push_back(std::move(s));
            }
        }
        if (!lire(j, "storeIndisponible", m.storeIndisponible)) return std::nullopt;
        if (auto it = j.find("pf"); it != j.end()) {
            const Json& p = *it;
            if (!p.is_object() || !lire(p, "active", m.pf.active) || !lire(p, "jeuPrincipalCharge", m.pf.jeuPrincipalCharge) ||
                !lire(p, "accepteReglesUtilisateur", m.pf.accepteReglesUtilisateur) || !lire(p, "ancres", m.pf.ancres) ||
                !lire(p, "tables", m.pf.tables) || !lire(p, "jeton", m.pf.jeton))
                return std::nullopt;
        }
        if (auto it = j.find("launchd"); it != j.end()) {
            if (!it->is_object()) return std::nullopt;
            for (const auto& [domaine, jobs] : it->items()) {
                if (!jobs.is_object()) return std::nullopt;
                for (const auto& [label, o] : jobs.items()) {
                    JobLaunchd job;
                    if (!o.is_object() || !lire(o, "chemin", job.chemin) || !lire(o, "enCours", job.enCours) ||
                        !lire(o, "lancements", job.lancements))
                        return std::nullopt;
                    m.launchd[domaine][label] = job;
                }
            }
        }
        if (auto it = j.find("console"); it != j.end() && it->is_object()) {
            ConsoleMac c;
            if (!lire(*it, "nom", c.nom) || !lire(*it, "uid", c.uid)) return std::nullopt;
            m.console = c;
        }
        auto optionnel = [&](const char* cle, auto& cible) -> bool {
            auto it = j.find(cle);
            if (it == j.end() || it->is_null()) {
                cible.reset();
                return true;
            }
            typename std::remove_reference_t<decltype(cible)>::value_type v{};
            if (!lire(j, cle, v)) return false;
            cible = v;
            return true;
        };
        if (!optionnel("inactiviteSecondes", m.inactiviteSecondes) || !optionnel("assertionsAffichage", m.assertionsAffichage) ||
            !optionnel("nomOrdinateur", m.nomOrdinateur) || !optionnel("nomLocaliseHote", m.nomLocaliseHote) ||
            !optionnel("memoirePhysique", m.memoirePhysique))
            return std::nullopt;
        if (auto it = j.find("version"); it != j.end()) {
            if (!it->is_object() || !lire(*it, "majeure", m.version.majeure) || !lire(*it, "mineure", m.version.mineure) ||
                !lire(*it, "correctif", m.version.correctif))
                return std::nullopt;
        }
        if (!lire(j, "sysctl", m.sysctl)) return std::nullopt;
        if (auto it = j.find("volume"); it != j.end() && it->is_object()) {
            CapaciteVolume v;
            if (!lire(*it, "totalOctets", v.totalOctets) || !lire(*it, "disponiblesOctets", v.disponiblesOctets)) return std::nullopt;
            m.volume = v;
        }
        if (auto it = j.find("memoire"); it != j.end() && it->is_object()) {
            StatistiquesMemoire s;
            if (!lire(*it, "pagesActives", s.pagesActives) || !lire(*it, "pagesCablees", s.pagesCablees) ||
                !lire(*it, "pagesCompresseur", s.pagesCompresseur) || !lire(*it, "taillePage", s.taillePage))
                return std::nullopt;
            m.memoire = s;
        }
        if (!lire(j, "cachesVides", m.cachesVides) || !lire(j, "signauxMDNSResponder", m.signauxMDNSResponder))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return m;
}

// -------------------------------------------------------------------------------------------------
// Simulation

struct SimulationMac::Persistance {
    std::string dossier;
    std::string fichier;
    std::string verrou;
};

namespace {
// Holds the cross-process lock of a persistent simulation for one operation.
class VerrouFichier {
public:
    explicit VerrouFichier(const std::string* chemin) {
        if (!chemin) return;
        fd_ = ::open(chemin->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~VerrouFichier() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    VerrouFichier(const VerrouFichier&) = delete;
    VerrouFichier& operator=(const VerrouFichier&) = delete;

private:
    int fd_ = -1;
};
}  // namespace

SimulationMac::SimulationMac() : modele_(ModeleMac::parDefaut()) {}

SimulationMac::SimulationMac(ModeleMac modele) : modele_(std::move(modele)) {}

std::shared_ptr<SimulationMac> SimulationMac::persistante(const std::string& dossier) {
    auto s = std::make_shared<SimulationMac>();
    auto p = std::make_shared<Persistance>();
    p->dossier = dossier;
    p->fichier = dossier + "/macos.json";
    p->verrou = dossier + "/macos.verrou";
    std::lock_guard<std::mutex> g(s->verrou_);
    s->persistance_ = p;
    // Nothing is created before the first change: a process that only reads leaves no trace.
    s->synchroniserDepuisDisque();
    return s;
}

void SimulationMac::synchroniserDepuisDisque() {
    if (!persistance_) return;
    auto texte = lireFichier(persistance_->fichier, 16u << 20);
    if (!texte) return;
    Json j = Json::parse(*texte, nullptr, false);
    if (j.is_discarded()) return;
    if (auto m = ModeleMac::depuisJson(j)) modele_ = std::move(*m);
}

void SimulationMac::enregistrer() {
    if (!persistance_) return;
    try {
        creerDossiers(persistance_->dossier, 0755);
        ecrireFichierAtomique(persistance_->fichier, modele_.versJson().dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                              0644);
    } catch (const std::exception&) {
        // The in-memory state stays; the next change tries again.
    }
}

void SimulationMac::ajouterOutil(std::string cheminProgramme, Outil reponse) {
    std::lock_guard<std::mutex> g(verrou_);
    outils_[std::move(cheminProgramme)] = std::move(reponse);
}

void SimulationMac::surBootstrap(std::function<void(const std::string&, const std::string&, const std::string&)> f) {
    std::lock_guard<std::mutex> g(verrou_);
    surBootstrap_ = std::move(f);
}

ModeleMac SimulationMac::modele() const {
    std::lock_guard<std::mutex> g(verrou_);
    const_cast<SimulationMac*>(this)->synchroniserDepuisDisque();
    return modele_;
}

void SimulationMac::modifier(const std::function<void(ModeleMac&)>& changement) {
    std::lock_guard<std::mutex> g(verrou_);
    VerrouFichier f(persistance_ ? &persistance_->verrou : nullptr);
    synchroniserDepuisDisque();
    changement(modele_);
    enregistrer();
}

void SimulationMac::definirModele(ModeleMac modele) {
    modifier([&](ModeleMac& m) { m = std::move(modele); });
}

std::vector<CommandeSimulee> SimulationMac::journal() const {
    std::lock_guard<std::mutex> g(verrou_);
    return journal_;
}

void SimulationMac::viderJournal() {
    std::lock_guard<std::mutex> g(verrou_);
    journal_.clear();
}

void SimulationMac::echecLancement(const std::string& programme, bool actif) {
    std::lock_guard<std::mutex> g(verrou_);
    if (actif) echecs_.insert(programme);
    else echecs_.erase(programme);
}

void SimulationMac::bloquer(const std::string& programme) {
    std::lock_guard<std::mutex> g(verrou_);
    bloques_.insert(programme);
}

void SimulationMac::liberer(const std::string& programme) {
    {
        std::lock_guard<std::mutex> g(verrou_);
        bloques_.erase(programme);
        blocages_[programme] += 1;
    }
    reveil_.notify_all();
}

void SimulationMac::definirDelaiBlocage(double secondes) {
    std::lock_guard<std::mutex> g(verrou_);
    delaiBlocage_ = secondes;
}

int SimulationMac::appelsBloques() const {
    std::lock_guard<std::mutex> g(verrou_);
    return appelsBloques_;
}

ResultatCommande SimulationMac::executer(const std::string& programme, const std::vector<std::string>& arguments) {
    std::unique_lock<std::mutex> g(verrou_);
    journal_.push_back({programme, arguments});
    if (echecs_.count(programme)) return {-1, "Lancement impossible : No such file or directory"};
    if (bloques_.count(programme)) {
        uint64_t generation = blocages_[programme];
        auto limite = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(delaiBlocage_));
        ++appelsBloques_;
        bool libere = reveil_.wait_until(g, limite, [&] { return blocages_[programme] != generation; });
        --appelsBloques_;
        if (!libere) return {-1, "Délai dépassé : " + programme + " arrêté."};
    }
    if (auto it = outils_.find(programme); it != outils_.end()) {
        Outil outil = it->second;
        g.unlock();
        return outil(arguments);
    }
    bool modifie = false;
    std::vector<std::function<void()>> apres;
    ResultatCommande r;
    {
        VerrouFichier f(persistance_ ? &persistance_->verrou : nullptr);
        synchroniserDepuisDisque();
        r = repondre(programme, arguments, modifie, apres);
        if (modifie) enregistrer();
    }
    g.unlock();
    for (auto& f : apres) f();
    return r;
}

ResultatCommande SimulationMac::repondre(const std::string& programme, const std::vector<std::string>& a, bool& modifie,
                                         std::vector<std::function<void()>>& apres) {
    ModeleMac& m = modele_;
    if (programme == outilNetworksetup) return networksetup(m, a, modifie);
    if (programme == outilPfctl) return pfctl(m, a, modifie);
    if (programme == outilDscacheutil) {
        if (a.size() == 1 && a[0] == "-flushcache") {
            m.cachesVides += 1;
            modifie = true;
            return ok();
        }
        return echec(64, "Usage: dscacheutil -h\n       dscacheutil -q category [-a key value]\n       dscacheutil -cachedump [-buckets] [-entries [category]]\n       dscacheutil -configuration\n       dscacheutil -flushcache\n       dscacheutil -statistics\n");
    }
    if (programme == outilKillall) {
        bool forme = (a.size() == 1 && a[0] == "mDNSResponder") ||
                     (a.size() == 2 && a[0].size() > 1 && a[0][0] == '-' && a[1] == "mDNSResponder");
        if (!forme) return echec(1, "No matching processes were found\n");
        if (a.size() == 2 && (a[0] == "-HUP" || a[0] == "-1")) {
            m.signauxMDNSResponder += 1;
            modifie = true;
        }
        return ok();
    }
    if (programme == outilLaunchctl) {
        std::optional<std::tuple<std::string, std::string, std::string>> bootstrap;
        auto r = launchctl(m, a, modifie, bootstrap);
        if (bootstrap && surBootstrap_) {
            auto f = surBootstrap_;
            auto b = *bootstrap;
            apres.push_back([f, b] { f(std::get<0>(b), std::get<1>(b), std::get<2>(b)); });
        }
        return r;
    }
    return {-1, "Lancement impossible : " + programme + " n’existe pas sur le Mac simulé"};
}

std::shared_ptr<SimulationMac> simulationPartagee() {
    static std::once_flag une;
    static std::shared_ptr<SimulationMac> s;
    std::call_once(une, [] {
        std::string dossier = reglages().dossierSimulation;
        if (dossier.empty()) dossier = cheminSysteme("/private/var/db/sentrelle-simulation");
        s = SimulationMac::persistante(dossier);
    });
    return s;
}

std::shared_ptr<ExecuteurCommandes> creerExecuteurSimule() { return simulationPartagee(); }

}  // namespace sentrelle::plateforme
