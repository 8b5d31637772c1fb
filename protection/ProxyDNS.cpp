#include "protection/ProxyDNS.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "protection/Globaux.hpp"

namespace sentrelle {

namespace {

const std::string texteEntreeSecours = "DNS : ControlD injoignable depuis 3 min → filtre familial de secours";
const std::string texteFinSecours = "DNS : ControlD répond de nouveau → fin du secours";

constexpr uint16_t idSonde = 0x5220;
constexpr uint16_t idAmorce = 0x1234;

// Address texts to binary, as the bootstrap table holds them; texts that are not addresses are skipped.
std::vector<std::string> convertirAdresses(const std::vector<std::string>& textes) {
    std::vector<std::string> octets;
    for (const auto& t : textes) {
        if (auto a = plateforme::analyserAdresseIP(t)) octets.push_back(std::move(*a));
    }
    return octets;
}

std::map<uint16_t, std::vector<std::string>> tableAmorce(const std::vector<std::string>& v4,
                                                         const std::vector<std::string>& v6) {
    return {{dns::typeA, convertirAdresses(v4)}, {dns::typeAAAA, convertirAdresses(v6)}};
}

// The texts the DoH client connects to for a host name (none for a host that is itself an address).
std::vector<std::string> textesConnexion(const std::map<uint16_t, std::vector<std::string>>& table,
                                         const std::string& hote) {
    std::vector<std::string> textes;
    if (hote.empty() || plateforme::analyserAdresseIP(hote)) return textes;
    for (uint16_t type : {dns::typeAAAA, dns::typeA}) {
        auto it = table.find(type);
        if (it == table.end()) continue;
        for (const auto& a : it->second) {
            std::string t = plateforme::texteAdresseIP(a);
            if (!t.empty()) textes.push_back(std::move(t));
        }
    }
    return textes;
}

std::vector<std::pair<uint16_t, std::string>> reponsesLocales(
    const std::map<uint16_t, std::vector<std::string>>& table, uint16_t type) {
    std::vector<std::pair<uint16_t, std::string>> r;
    auto it = table.find(type);
    if (it == table.end()) return r;
    for (const auto& donnees : it->second) r.emplace_back(type, donnees);
    return r;
}

}  // namespace

std::string hoteDeURL(std::string_view url) {
    const size_t schema = url.find("://");
    if (schema == std::string_view::npos) return {};
    std::string_view reste = url.substr(schema + 3);
    reste = reste.substr(0, reste.find_first_of("/?#"));
    if (const size_t arobase = reste.rfind('@'); arobase != std::string_view::npos) reste = reste.substr(arobase + 1);
    if (!reste.empty() && reste.front() == '[') {
        const size_t fin = reste.find(']');
        if (fin == std::string_view::npos) return {};
        return plateforme::minusculesASCII(std::string(reste.substr(1, fin - 1)));
    }
    return plateforme::minusculesASCII(std::string(reste.substr(0, reste.find(':'))));
}

ProxyDNS::Options::Options()
    : port(plateforme::reglages().portDNS),
      urlSecours(plateforme::reglages().urlSecours),
      amorceSecoursV4{"1.1.1.3", "1.0.0.3"},
      amorceSecoursV6{"2606:4700:4700::1113", "2606:4700:4700::1003"} {}

const std::vector<std::string>& ProxyDNS::nomsRefuses() {
    static const std::vector<std::string> noms{"use-application-dns.net", "mask.icloud.com", "mask-h2.icloud.com"};
    return noms;
}

const std::string& ProxyDNS::nomSonde() {
    static const std::string nom = "apple.com";
    return nom;
}

const std::vector<std::string>& ProxyDNS::amorceDefautV4() {
    static const std::vector<std::string> a{"76.76.2.0", "76.76.10.0"};
    return a;
}

const std::vector<std::string>& ProxyDNS::amorceDefautV6() {
    static const std::vector<std::string> a{"2606:1a40::", "2606:1a40:1::"};
    return a;
}

ProxyDNS::ProxyDNS(std::string resolveur, const std::vector<std::string>& amorceV4,
                   const std::vector<std::string>& amorceV6)
    : ProxyDNS(std::move(resolveur), amorceV4, amorceV6, Options()) {}

ProxyDNS::ProxyDNS(std::string resolveur, const std::vector<std::string>& amorceV4,
                   const std::vector<std::string>& amorceV6, Options options)
    : resolveur_(std::move(resolveur)),
      hotePrimaire_(hoteDeURL(resolveur_)),
      hoteFamille_(hoteDeURL(options.urlSecours)),
      urlSecours_(std::move(options.urlSecours)),
      amorceSecours_(tableAmorce(options.amorceSecoursV4, options.amorceSecoursV6)),
      port_(options.port),
      session_(std::move(options.transport)) {
    adressesSecours_ = textesConnexion(amorceSecours_, hoteFamille_);
    if (!session_) session_ = std::make_shared<plateforme::ClientDoH>();
    serveur_ = std::make_unique<plateforme::ServeurDNS>(
        [this](std::string requete, plateforme::RetourDNS retour) {
            resoudre(std::move(requete), [retour = std::move(retour)](std::string reponse) {
                if (!reponse.empty()) retour(reponse);
            });
        },
        options.limites);
    definirAmorce(amorceV4, amorceV6);
}

ProxyDNS::~ProxyDNS() {
    arreter();
    session_->arreter();
}

void ProxyDNS::arreter() { serveur_->arreter(); }

void ProxyDNS::definirAmorce(const std::vector<std::string>& textesV4, const std::vector<std::string>& textesV6) {
    auto table = tableAmorce(textesV4.empty() ? amorceDefautV4() : textesV4,
                             textesV6.empty() ? amorceDefautV6() : textesV6);
    auto adresses = std::make_shared<const std::vector<std::string>>(textesConnexion(table, hotePrimaire_));
    std::lock_guard<std::mutex> l(verrou);
    amorce_ = std::move(table);
    adressesPrimaire_ = std::move(adresses);
}

namespace {

// The listener's failure as the owner logs it: a socket that cannot be created has no description of its
// own; a bind failure names the port and the family.
ErreurProxyDNS erreurEcoute(const plateforme::ErreurEcoute& e, uint16_t port, plateforme::FamilleIP famille) {
    if (!e.liaison()) return ErreurProxyDNS(e.code(), "Opération impossible (erreur ProxyDNS " + std::to_string(e.code()) + ")");
    const char* nomFamille = famille == plateforme::FamilleIP::IPv4 ? "IPv4" : "IPv6";
    return ErreurProxyDNS(e.code(), "port " + std::to_string(port) + " (" + nomFamille + ") : " + e.what());
}

}  // namespace

void ProxyDNS::ecouterUDP(plateforme::FamilleIP famille) {
    try {
        port_ = serveur_->ecouterUDP(famille, port_);
    } catch (const plateforme::ErreurEcoute& e) {
        throw erreurEcoute(e, port_, famille);
    }
}

void ProxyDNS::ecouterTCP(plateforme::FamilleIP famille) {
    try {
        port_ = serveur_->ecouterTCP(famille, port_);
    } catch (const plateforme::ErreurEcoute& e) {
        throw erreurEcoute(e, port_, famille);
    }
}

void ProxyDNS::resoudre(std::string requete, std::function<void(std::string)> fin) {
    auto question = lireQuestionDNS(requete);
    if (!question) {
        fin(reponseFormErr(requete));  // empty for a query under 12 bytes
        return;
    }
    const auto& refuses = nomsRefuses();
    if (std::find(refuses.begin(), refuses.end(), question->nom) != refuses.end()) {
        fin(construireReponseDNS(requete, question, dns::nxDomain));
        return;
    }
    if (!hotePrimaire_.empty() && question->nom == hotePrimaire_) {
        std::vector<std::pair<uint16_t, std::string>> reponses;
        {
            std::lock_guard<std::mutex> l(verrou);
            reponses = reponsesLocales(amorce_, question->type);
        }
        fin(construireReponseDNS(requete, question, dns::noError, reponses));
        return;
    }
    if (!hoteFamille_.empty() && question->nom == hoteFamille_) {
        fin(construireReponseDNS(requete, question, dns::noError, reponsesLocales(amorceSecours_, question->type)));
        return;
    }
    bool secours;
    {
        std::lock_guard<std::mutex> l(verrou);
        secours = enSecours_;
    }
    // What a SERVFAIL needs: the header and the question, not the rest of the query.
    std::string debut = requete.substr(0, question->fin);
    auto suite = [fin = std::move(fin), debut = std::move(debut), q = std::move(*question)](
                     std::optional<std::string> reponse) {
        if (reponse) {
            fin(std::move(*reponse));
        } else {
            fin(construireReponseDNS(debut, q, dns::servFail));
        }
    };
    if (secours) {
        requeteDoH(std::move(requete), urlSecours_, std::move(suite));
    } else {
        requeteDoH(std::move(requete), std::nullopt, std::move(suite));
    }
}

void ProxyDNS::requeteDoH(std::string requete, std::optional<std::string> url,
                          std::function<void(std::optional<std::string>)> fin) {
    if (requete.size() < dns::tailleEntete) {
        fin(std::nullopt);
        return;
    }
    const bool primaire = !url;
    envoyerDoH(std::move(requete), primaire, primaire ? resolveur_ : *url, std::move(fin));
}

void ProxyDNS::envoyerDoH(std::string corps, bool primaire, const std::string& cible,
                          std::function<void(std::optional<std::string>)> fin) {
    const char id0 = corps[0], id1 = corps[1];
    corps[0] = 0;
    corps[1] = 0;
    plateforme::RequeteDoH requete;
    requete.url = cible;
    requete.corps = std::move(corps);
    if (primaire) {
        requete.adresses = adressesPrimaire();
    } else if (hoteDeURL(cible) == hoteFamille_) {
        requete.adresses = adressesSecours_;
    }
    session_->envoyer(std::move(requete), [this, primaire, id0, id1, fin = std::move(fin)](plateforme::ResultatDoH r) {
        const double maintenant = plateforme::maintenant();
        // A body longer than any DNS message is no answer either.
        if (r.reponseHTTP && r.statut == 200 && r.corps.size() >= dns::tailleEntete &&
            r.corps.size() <= dns::tailleMaxMessage) {
            r.corps[0] = id0;
            r.corps[1] = id1;
            {
                std::lock_guard<std::mutex> l(verrou);
                derniereReussite_ = maintenant;
                if (primaire) {
                    echecsDepuis_.reset();
                    echecsSerie_ = 0;
                }
            }
            fin(std::move(r.corps));
            return;
        }
        if (primaire) {
            bool bascule = false;
            std::function<void(bool)> surSecours;
            {
                std::lock_guard<std::mutex> l(verrou);
                if (!enSecours_) {
                    if (!echecsDepuis_) echecsDepuis_ = maintenant;
                    ++echecsSerie_;
                    if (echecsSerie_ >= seuilEchecs && maintenant - *echecsDepuis_ > dureeAvantSecours) {
                        enSecours_ = true;
                        bascule = true;
                        surSecours = surSecours_;
                    }
                }
            }
            if (bascule) {
                journalService(texteEntreeSecours);
                if (surSecours) surSecours(true);
            }
        }
        fin(std::nullopt);
    });
}

std::vector<std::string> ProxyDNS::adressesPrimaire() const {
    std::shared_ptr<const std::vector<std::string>> a;
    {
        std::lock_guard<std::mutex> l(verrou);
        a = adressesPrimaire_;
    }
    return a ? *a : std::vector<std::string>{};
}

void ProxyDNS::sonder(std::function<void()> fin) {
    {
        std::lock_guard<std::mutex> l(verrou);
        if (!enSecours_) {
            if (fin) fin();
            return;
        }
    }
    auto requete = construireRequeteDNS(idSonde, nomSonde(), dns::typeA);
    requeteDoH(std::move(*requete), std::nullopt, [this, fin = std::move(fin)](std::optional<std::string> reponse) {
        if (reponse) {
            bool fini = false;
            std::function<void(bool)> surSecours;
            {
                std::lock_guard<std::mutex> l(verrou);
                // Two probes may overlap; only the one that ends the fallback announces it.
                if (enSecours_) {
                    enSecours_ = false;
                    fini = true;
                    surSecours = surSecours_;
                }
            }
            if (fini) {
                journalService(texteFinSecours);
                if (surSecours) surSecours(false);
            }
        }
        if (fin) fin();
    });
}

void ProxyDNS::requeteAmorce(uint16_t type, std::function<void(std::vector<std::string>)> fin) {
    auto requete = construireRequeteDNS(idAmorce, hotePrimaire_, type);
    if (!requete) {
        fin({});
        return;
    }
    requeteDoH(std::move(*requete), std::nullopt, [type, fin = std::move(fin)](std::optional<std::string> reponse) {
        if (!reponse) {
            fin({});
            return;
        }
        auto question = lireQuestionDNS(*reponse);
        if (!question) {
            fin({});
            return;
        }
        fin(extraireReponses(*reponse, question->fin, type));
    });
}

void ProxyDNS::rafraichirAmorce(std::function<void()> fin) {
    requeteAmorce(dns::typeA, [this, fin = std::move(fin)](std::vector<std::string> a) mutable {
        requeteAmorce(dns::typeAAAA, [this, a = std::move(a), fin = std::move(fin)](std::vector<std::string> aaaa) mutable {
            // The table holds addresses only: records of another size would make malformed local answers.
            std::erase_if(a, [](const std::string& d) { return d.size() != 4; });
            std::erase_if(aaaa, [](const std::string& d) { return d.size() != 16; });
            if (!a.empty()) {
                std::lock_guard<std::mutex> l(verrou);
                auto table = amorce_;
                table[dns::typeA] = std::move(a);
                if (!aaaa.empty()) table[dns::typeAAAA] = std::move(aaaa);
                adressesPrimaire_ =
                    std::make_shared<const std::vector<std::string>>(textesConnexion(table, hotePrimaire_));
                amorce_ = std::move(table);
            }
            if (fin) fin();
        });
    });
}

void ProxyDNS::definirSurSecours(std::function<void(bool)> surSecours) {
    std::lock_guard<std::mutex> l(verrou);
    surSecours_ = std::move(surSecours);
}

bool ProxyDNS::enSecours() const {
    std::lock_guard<std::mutex> l(verrou);
    return enSecours_;
}

std::optional<double> ProxyDNS::derniereReussite() const {
    std::lock_guard<std::mutex> l(verrou);
    return derniereReussite_;
}

std::map<uint16_t, std::vector<std::string>> ProxyDNS::amorce() const {
    std::lock_guard<std::mutex> l(verrou);
    return amorce_;
}

}  // namespace sentrelle
