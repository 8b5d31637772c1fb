#include "protection/Service.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include "plateforme/base/Horloge.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/base/Texte.hpp"
#include "plateforme/systeme/Utilisateurs.hpp"
#include "protection/Globaux.hpp"
#include "protection/PreferencesNavigateurs.hpp"
#include "protection/SystemeAide.hpp"

namespace sentrelle {

namespace {

constexpr const char* texteRappel = "Plus que 5 minutes d'écran aujourd'hui.";
constexpr const char* tacheAgent = "/Library/LaunchAgents/com.sentrelle.agent.plist";
constexpr const char* etiquetteAgent = "com.sentrelle.agent";

bool commencePar(const std::string& t, std::string_view prefixe) { return t.rfind(prefixe, 0) == 0; }

constexpr std::string_view vecteursService[] = {
    "mac_secours_dns", "mac_pause_ada", "mac_autorisation_ecran", "mac_agent_arrete",
    "mac_dns_modifie", "mac_proxy",     "mac_pare_feu",           "mac_reglage_navigateur",
};

double arrondiDixieme(double x) { return std::round(x * 10.0) / 10.0; }

}  // namespace

template <typename F>
void Service::surFile(F f) {
    std::weak_ptr<Service> faible = weak_from_this();
    file->async([faible, f = std::move(f)]() mutable {
        if (auto s = faible.lock()) f(*s);
    });
}

std::shared_ptr<Service> Service::creer(const Config& config, Options options) {
    return std::shared_ptr<Service>(new Service(config, std::move(options)));
}

Service::Service(const Config& cfg, Options options)
    : file(options.file ? options.file : plateforme::creerFileSerie("com.sentrelle.service")),
      fileSysteme(options.fileSysteme ? options.fileSysteme : plateforme::creerFileSerie("com.sentrelle.systeme")),
      config(cfg),
      api(cfg.apiBase),
      politique(chargerPolitique().value_or(PolitiqueMac{})),
      proxy(std::make_unique<ProxyDNS>(cfg.urlDoH(), cfg.amorceV4, cfg.amorceV6, options.proxy)),
      serveur(std::make_shared<ServeurAgents>(file, options.limitesAgents)),
      derniereRelance(-std::numeric_limits<double>::infinity()),
      jourBlocages(cleJour(plateforme::maintenant())),
      options_(std::move(options)),
      configPartagee_(std::make_shared<ConfigPartagee>()) {
    configPartagee_->config = cfg;
}

Service::~Service() = default;

void Service::demarrer() {
    try {
        proxy->ecouterUDP(plateforme::FamilleIP::IPv4);
        proxy->ecouterUDP(plateforme::FamilleIP::IPv6);
        proxy->ecouterTCP(plateforme::FamilleIP::IPv4);
        proxy->ecouterTCP(plateforme::FamilleIP::IPv6);
    } catch (const std::exception& e) {
        journalService(std::string("DNS : démarrage impossible (") + e.what() + ")");
        if (options_.sortir) {
            options_.sortir(1);
            return;
        }
        plateforme::terminerProcessus(1);
    }
    journalService("DNS : écoute sur 127.0.0.1:" + std::to_string(proxy->port()) + " et [::1]:" +
                   std::to_string(proxy->port()) + " → " + proxy->resolveur());

    auto moi = shared_from_this();
    if (file->estCourante()) brancherAgents();
    else file->sync([moi] { moi->brancherAgents(); });

    journalService("Sentrelle " + versionService() + " — appareil " + config.clientCode + " (" + config.prenom + ")");

    surFile([](Service& s) { s.miseAJour().verifierResultat(); });

    auto armer = [&] {
        ajouterMinuteur(5, 1, [](Service& s) { s.surveillerReseau(); });
        ajouterMinuteur(60, 0, [](Service& s) { s.reappliquerReglages(); });
        ajouterMinuteur(15, 3, [](Service& s) { s.verifierSession(); });
        ajouterMinuteur(60, 60, [](Service& s) { s.compterMinute(); });
        ajouterMinuteur(120, 5, [](Service& s) { s.synchroniserPolitique(); });
        ajouterMinuteur(600, 10, [](Service& s) { s.synchroniserPin(); });
        ajouterMinuteur(1800, 20, [](Service& s) { s.envoyerRapport(); });
        ajouterMinuteur(3600, 120, [](Service& s) { s.lancerTache([p = s.proxy.get()] { p->rafraichirAmorce(); }); });
        ajouterMinuteur(60, 60, [](Service& s) { s.lancerTache([p = s.proxy.get()] { p->sonder(); }); });
    };
    if (file->estCourante()) armer();
    else file->sync(armer);

    std::weak_ptr<Service> faible = weak_from_this();
    proxy->definirSurSecours([faible](bool secours) {
        if (auto s = faible.lock()) s->surFile([secours](Service& x) { x.surSecoursDNS(secours); });
    });
}

void Service::brancherAgents() {
    try {
        serveur->demarrer();
    } catch (const std::exception& e) {
        journalService(std::string("socket agents : ") + e.what());
    }
    std::weak_ptr<Service> faible = weak_from_this();
    serveur->surConnexion = [faible](const AgentPtr& a) {
        if (auto s = faible.lock()) s->envoyerEtat(a);
    };
    serveur->surMessage = [faible](const AgentPtr& a, const MessageAgent& m) {
        if (auto s = faible.lock()) s->traiterMessage(a, m);
    };
}

void Service::ajouterMinuteur(double intervalle, double premier, std::function<void(Service&)> gestionnaire) {
    std::weak_ptr<Service> faible = weak_from_this();
    minuteurs.push_back(file->repeter(premier, intervalle, [faible, gestionnaire] {
        if (auto s = faible.lock()) gestionnaire(*s);
    }));
}

void Service::lancerTache(Tache tache) {
    if (options_.lancerTache) {
        options_.lancerTache(std::move(tache));
        return;
    }
    std::thread(std::move(tache)).detach();
}

// ---- Agents

std::string Service::nomDuCompte(uint32_t uid) const { return plateforme::nomCompte(uid).value_or(""); }

bool Service::agentProtege(const ServeurAgents::Agent& agent) const {
    std::string nom = nomDuCompte(agent.uid);
    return !nom.empty() && nom != "root";
}

MessageService Service::messageEtat(const ServeurAgents::Agent& agent) {
    double t = plateforme::maintenant();
    MessageService m;
    m.type = "etat";
    m.active = true;
    bool protege = agentProtege(agent);
    m.protege = protege;
    m.politique = politique;
    if (protege) m.verrou = compteur.raisonVerrou(politique.tempsEcran);
    m.minutesUtilisees = compteur.etat.minutes;
    m.limiteMinutes = politique.tempsEcran.limiteDuJour(t);
    if (politique.tempsEcran.bedtime.enabled) m.finCouvreFeu = politique.tempsEcran.bedtime.endTime;
    m.deblocageJusqua = compteur.etat.deblocageJusqua;
    m.pauseADAJusqua = compteur.etat.pauseADAJusqua;
    m.secoursDNS = proxy->enSecours();
    if (agent.officiel) {
        m.clientCode = config.clientCode;
        m.token = config.token;
        m.apiBase = config.apiBase;
    }
    return m;
}

void Service::envoyerEtat(const AgentPtr& agent) { envoyerA(messageEtat(*agent), agent); }

void Service::envoyerEtatATous() {
    auto agents = serveur->agents;  // a write failure removes entries from the table
    for (const auto& [fd, agent] : agents) envoyerEtat(agent);
}

void Service::envoyerA(const MessageService& message, const AgentPtr& agent) { serveur->envoyer(message, agent); }

void Service::traiterMessage(const AgentPtr& agent, const MessageAgent& m) {
    const std::string& type = m.type;
    if (type == "bonjour" || type == "statut") {
        if (m.version) agent->version = plateforme::couperUTF8(*m.version, longueurMaxDetail);
        if (m.permissionEcran) agent->permissionEcran = *m.permissionEcran;
        if (m.adaActive) agent->adaActive = *m.adaActive;
        if (m.analyses) agent->analyses = *m.analyses;
        if (m.blocages) agent->blocages = *m.blocages;
    } else if (type == "blocage") {
        std::string jour = cleJour(plateforme::maintenant());
        if (jour != jourBlocages) {
            jourBlocages = jour;
            blocagesDuJour = 0;
        }
        ++blocagesDuJour;
        std::string nom = nomDuCompte(agent->uid);
        serveur->journaliser(*agent, "ADA : contenu masqué (" +
                                         plateforme::couperUTF8(m.detail.value_or("image"), longueurMaxDetail) +
                                         ") pour " + (nom.empty() ? "?" : nom));
    } else if (type == "deverrouiller" || type == "pause") {
        bool deverrouiller = type == "deverrouiller";
        bool pinCorrect = config.verifierPin(m.pin.value_or(""));
        int64_t minutes = m.minutes.value_or(deverrouiller ? 30 : 15);
        auto r = deverrouiller ? compteur.debloquer(pinCorrect, minutes) : compteur.suspendreADA(pinCorrect, minutes);
        MessageService reponse;
        reponse.type = "reponse";
        reponse.ok = r.accepte;
        reponse.message = r.message;
        envoyerA(reponse, agent);
        serveur->journaliser(*agent, (deverrouiller ? "déblocage temps d'écran : " : "code admin : ") + r.message);
        if (r.accepte) {
            envoyerEtatATous();
            if (!deverrouiller) alerter("mac_pause_ada", std::to_string(minutes) + " min");
        }
    } else if (type == "alerte") {
        if (m.vecteur && commencePar(*m.vecteur, "mac_") && m.vecteur->size() <= longueurMaxVecteur)
            alerter(*m.vecteur, plateforme::couperUTF8(m.detail.value_or(""), longueurMaxDetail));
    }
}

void Service::surSecoursDNS(bool secours) {
    if (secours) alerter("mac_secours_dns", "filtre familial de secours actif");
    envoyerEtatATous();
    envoyerRapport();
}

// ---- Session watch and minutes

std::optional<std::pair<std::string, uint32_t>> Service::consoleProtegee() {
    auto c = utilisateurConsole();
    if (!c || c->first.empty() || c->first == "root") return std::nullopt;
    return c;
}

void Service::verifierSession() {
    auto console = consoleProtegee();
    std::optional<std::string> raison;
    if (console) raison = compteur.raisonVerrou(politique.tempsEcran);
    if (raison != verrouPrecedent) {
        journalService("temps d'écran : " + raison.value_or("libre"));
        verrouPrecedent = raison;
    }
    envoyerEtatATous();

    console = consoleProtegee();
    if (!console) {
        agentAbsentDepuis.reset();
        deconnexionFaite = false;
        return;
    }
    const auto& [nom, uid] = *console;
    std::vector<AgentPtr> siens;
    for (const auto& [fd, a] : serveur->agents)
        if (a->officiel && a->uid == uid) siens.push_back(a);
    if (!siens.empty()) {
        agentAbsentDepuis.reset();
        deconnexionFaite = false;
        bool permission = false;
        for (const auto& a : siens) permission = permission || a->permissionEcran;
        if (politique.filtre.nsfwDetectionEnabled && !permission) alerter("mac_autorisation_ecran", nom);
        return;
    }
    double t = plateforme::maintenant();
    if (!agentAbsentDepuis) agentAbsentDepuis = t;
    double absence = t - *agentAbsentDepuis;
    if (absence > 30 && t - derniereRelance > 45) {
        derniereRelance = t;
        uint32_t id = uid;
        std::weak_ptr<Service> faible = weak_from_this();
        fileSysteme->async([faible, id] {
            if (auto s = faible.lock()) s->relancerAgent(id);
        });
    }
    if (absence > 300) {
        alerter("mac_agent_arrete", nom);
        if (raison && !deconnexionFaite) {
            deconnexionFaite = true;
            journalService("verrou sans agent : fermeture de la session de " + nom);
            uint32_t id = uid;
            std::weak_ptr<Service> faible = weak_from_this();
            fileSysteme->async([faible, id] {
                if (auto s = faible.lock()) s->fermerSession(id);
            });
        }
    }
}

void Service::relancerAgent(uint32_t uid) {
    std::string domaine = "gui/" + std::to_string(uid);
    plateforme::executer("/bin/launchctl", {"bootstrap", domaine, tacheAgent});
    plateforme::executer("/bin/launchctl", {"kickstart", domaine + "/" + etiquetteAgent});
}

void Service::fermerSession(uint32_t uid) {
    plateforme::executer("/bin/launchctl", {"bootout", "gui/" + std::to_string(uid)});
}

void Service::compterMinute() {
    bool actif = false;
    if (consoleProtegee()) actif = secondesInactivite() < 120 || affichageMaintenu();
    compteur.ajouterMinute(actif);
    auto limite = politique.tempsEcran.limiteDuJour(plateforme::maintenant());
    if (limite && compteur.etat.minutes <= INT64_MAX - 5 && *limite == compteur.etat.minutes + 5) {
        MessageService rappel;
        rappel.type = "rappel";
        rappel.message = texteRappel;
        auto agents = serveur->agents;
        for (const auto& [fd, a] : agents) envoyerA(rappel, a);
    }
}

// ---- Network lock and browser preferences

void Service::surveillerReseau() {
    if (verificationEnCours) return;
    verificationEnCours = true;
    std::weak_ptr<Service> faible = weak_from_this();
    fileSysteme->async([faible] {
        auto s = faible.lock();
        if (!s) return;
        s->verifierReseau();
        s->surFile([](Service& x) { x.verificationEnCours = false; });
    });
}

bool Service::verifierReseau() {
    bool conforme = reseau.conforme();
    surFile([conforme](Service& s) { s.reseauConforme = conforme; });
    if (!conforme) retablirReseau();
    return conforme;
}

void Service::retablirReseau() {
    std::vector<std::string> elements = reseau.forcer();
    auto pf = reseau.appliquerPareFeu();
    elements.insert(elements.end(), pf.begin(), pf.end());
    if (elements.empty()) return;
    journalService("réseau rétabli : " + plateforme::joindre(elements, ", "));
    surFile([elements](Service& s) { s.signalerDerive(elements); });
}

void Service::reappliquerReglages() {
    // With a hung tool one pass can take minutes: passes must not pile up on the system queue ahead of
    // the session watch's relaunch and logout.
    if (reglagesEnCours) return;
    reglagesEnCours = true;
    bool bloquee = politique.filtre.blockIncognito;
    std::weak_ptr<Service> faible = weak_from_this();
    fileSysteme->async([faible, bloquee] {
        auto s = faible.lock();
        if (!s) return;
        // The end is reported back even when the pass throws.
        struct Fin {
            Service& s;
            ~Fin() { s.surFile([](Service& x) { x.finReglages(); }); }
        } fin{*s};
        s->appliquerReglages(bloquee);
    });
}

void Service::finReglages() {
    reglagesEnCours = false;
    if (reglagesARefaire) {
        reglagesARefaire = false;
        reappliquerReglages();
    }
}

void Service::appliquerReglages(bool navigationPriveeBloquee) {
    retablirReseau();
    if (ecrirePolitiquesNavigateurs(navigationPriveeBloquee))
        surFile([](Service& s) {
            if (!s.premierControle) s.alerter("mac_reglage_navigateur", "rétabli");
        });
    surFile([](Service& s) { s.premierControle = false; });
}

void Service::signalerDerive(const std::vector<std::string>& elements) {
    if (premierControle) return;
    std::vector<std::string> dns, pf;
    bool proxyCoupe = false, pareFeu = false;
    for (const auto& e : elements) {
        if (commencePar(e, "dns:")) dns.push_back(e);
        if (commencePar(e, "proxy:")) proxyCoupe = true;
        if (commencePar(e, "pf:")) {
            pf.push_back(e);
            if (e != "pf:jeu_apple") pareFeu = true;
        }
    }
    if (!dns.empty()) alerter("mac_dns_modifie", plateforme::joindre(dns, " "));
    if (proxyCoupe) alerter("mac_proxy", "coupé");
    if (pareFeu) alerter("mac_pare_feu", plateforme::joindre(pf, " "));
}

// ---- Policy and console PIN

void Service::synchroniserPolitique() {
    Config copie = config;
    ClientAPI client = api;
    std::weak_ptr<Service> faible = weak_from_this();
    lancerTache([faible, copie, client] {
        try {
            auto [pol, ordre] = client.recupererPolitique(copie);
            if (auto s = faible.lock())
                s->surFile([pol = pol, ordre = ordre](Service& x) { x.appliquerReponsePolitique(pol, ordre); });
        } catch (const std::exception& e) {
            journalService(std::string("politique : ") + e.what());
        }
    });
}

void Service::appliquerReponsePolitique(const std::optional<PolitiqueMac>& nouvelle,
                                        const std::optional<OrdreMiseAJour>& ordre) {
    miseAJour().traiterOrdre(ordre);
    if (!nouvelle || *nouvelle == politique) return;
    politique = *nouvelle;
    try {
        ecrireFichier(politique.versTexte(), plateforme::cheminSysteme(chemins::politique), 0644);
    } catch (...) {
    }
    journalService("politique " + std::to_string(politique.version) + " reçue");
    envoyerEtatATous();
    if (reglagesEnCours) reglagesARefaire = true;  // the pass under way may carry the old flag
    else reappliquerReglages();
    envoyerRapport();
}

void Service::synchroniserPin() {
    Config copie = config;
    ClientAPI client = api;
    std::weak_ptr<Service> faible = weak_from_this();
    lancerTache([faible, copie, client] {
        std::optional<std::string> empreinte;
        try {
            empreinte = client.lireNouveauPin(copie).newPinHash;
        } catch (...) {
            return;
        }
        if (!empreinte || empreinte->size() != 64) return;
        // Anything but 64 hexadecimal digits would lock the parents out.
        for (char c : *empreinte)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return;
        if (copie.pinConsole &&
            plateforme::minusculesASCII(*copie.pinConsole) == plateforme::minusculesASCII(*empreinte))
            return;
        if (auto s = faible.lock()) s->surFile([e = *empreinte](Service& x) { x.enregistrerPinConsole(e); });
    });
}

void Service::enregistrerPinConsole(const std::string& empreinte) {
    config.pinConsole = plateforme::minusculesASCII(empreinte);
    {
        std::lock_guard<std::mutex> g(configPartagee_->verrou);
        configPartagee_->config = config;
    }
    try {
        preparerDossiers();
        config.enregistrer();
        journalService("PIN parental changé depuis la console");
    } catch (const std::exception& e) {
        journalService(std::string("PIN : enregistrement impossible : ") + e.what());
    }
}

// ---- Alerts and report

bool Service::vecteurDuService(std::string_view vecteur) {
    for (auto v : vecteursService)
        if (v == vecteur) return true;
    return false;
}

void Service::alerter(const std::string& vecteur, const std::string& detail) {
    double t = plateforme::maintenant();
    auto it = dernieresAlertes.find(vecteur);
    if (it != dernieresAlertes.end() && t - it->second < 3600) return;
    // Any local process may send "alerte": the vectors it invents are capped, so that the table stays
    // bounded, but they never take the place of the service's own, which always go through.
    auto venusDesApplications = [&] {
        size_t n = dernieresAlertes.size();
        for (auto v : vecteursService) n -= dernieresAlertes.count(std::string(v));
        return n;
    };
    if (it == dernieresAlertes.end() && !vecteurDuService(vecteur) && venusDesApplications() >= vecteursMax) {
        // Entries older than an hour no longer hold anything back.
        for (auto i = dernieresAlertes.begin(); i != dernieresAlertes.end();)
            i = t - i->second >= 3600 ? dernieresAlertes.erase(i) : std::next(i);
        if (venusDesApplications() >= vecteursMax) return;
    }
    dernieresAlertes[vecteur] = t;
    journalService("🚨 " + vecteur + " " + detail);
    Json corps = Json::object();
    corps["clientCode"] = config.clientCode;
    corps["token"] = config.token;
    corps["vector"] = vecteur;
    corps["package"] = detail;
    corps["timestamp"] = static_cast<int64_t>(t * 1000.0);
    ClientAPI client = api;
    lancerTache([client, corps] {
        try {
            client.poster("/alert/bypass-attempt", corps);
        } catch (...) {
        }
    });
}

std::vector<std::string> Service::formaterDnsOrigine(const std::map<std::string, std::vector<std::string>>& dns) {
    std::vector<std::string> r;
    for (const auto& [service, serveurs] : dns)
        r.push_back(service + ": " + (serveurs.empty() ? std::string("auto") : plateforme::joindre(serveurs, " ")));
    return r;
}

Json Service::construireRapport() {
    double t = plateforme::maintenant();
    bool agentOfficiel = false, adaActive = false, permission = false;
    for (const auto& [fd, a] : serveur->agents) {
        if (!a->officiel) continue;
        agentOfficiel = true;
        adaActive = adaActive || a->adaActive;
        permission = permission || a->permissionEcran;
    }
    auto console = utilisateurConsole();
    auto [total, libre] = espaceDisque();
    auto dns = formaterDnsOrigine(config.dnsOrigine);
    std::sort(dns.begin(), dns.end());
    auto reussite = proxy->derniereReussite();
    bool secours = proxy->enSecours();
    auto limite = politique.tempsEcran.limiteDuJour(t);
    std::string quand = plateforme::dateISO8601(t);

    Json r = Json::object();
    r["platform"] = "macos";
    r["serviceVersion"] = versionService();
    r["machineName"] = nomMachine();
    r["userName"] = console ? console->first : "";
    r["osVersion"] = versionMacOS();
    r["manufacturer"] = "Apple";
    r["model"] = valeurSysctl("hw.model");
    r["cpuName"] = valeurSysctl("machdep.cpu.brand_string");
    r["totalRam"] = arrondiDixieme(static_cast<double>(memoirePhysique()) / 1073741824.0);
    r["usedRam"] = arrondiDixieme(memoireUtilisee());
    r["totalStorage"] = arrondiDixieme(total);
    r["freeStorage"] = arrondiDixieme(libre);
    r["controlDResolver"] = config.clientCode;
    r["controlDPrimaryDns"] =
        "DoH " + hoteDeURL(plateforme::reglages().baseDoH) + "/" + config.clientCode + " via 127.0.0.1 / ::1";
    r["originalDns"] = plateforme::joindre(dns, " | ");
    r["dnsProtected"] = reussite && t - *reussite < 600 && reseauConforme;
    r["nsfwDetectionEnabled"] = politique.filtre.nsfwDetectionEnabled && adaActive;
    r["keywordFilterEnabled"] = politique.filtre.keywordFilterEnabled && agentOfficiel;
    r["screenTimeEnabled"] = politique.tempsEcran.enabled;
    r["screenTimeUsedMinutes"] = compteur.etat.minutes;
    r["screenTimeLimitMinutes"] = limite.value_or(0);
    r["bedtimeEnabled"] = politique.tempsEcran.bedtime.enabled;
    r["bedtimeStart"] = politique.tempsEcran.bedtime.startTime;
    r["bedtimeEnd"] = politique.tempsEcran.bedtime.endTime;
    r["troubleshootMode"] = secours;
    r["secoursDNS"] = secours;
    r["adaPause"] = compteur.etat.pauseADAJusqua && *compteur.etat.pauseADAJusqua > t;
    r["policyVersion"] = politique.version;
    r["adaBlocagesJour"] = blocagesDuJour;
    r["agentConnecte"] = agentOfficiel;
    r["permissionEcran"] = permission;
    r["lastHeartbeat"] = quand;
    r["lastSeen"] = quand;
    r["uninstalled"] = false;
    return r;
}

void Service::envoyerRapport() {
    Json rapport = construireRapport();
    Config copie = config;
    ClientAPI client = api;
    lancerTache([client, copie, rapport] {
        try {
            client.envoyerBattement(copie, rapport);
        } catch (const std::exception& e) {
            journalService(std::string("battement : ") + e.what());
        }
    });
}

MiseAJour& Service::miseAJour() {
    if (!miseAJour_) {
        // The updater reads the record from its own threads: it gets the copy kept beside the queue.
        auto partage = configPartagee_;
        miseAJour_ = std::make_shared<MiseAJour>(api, [partage]() -> Config {
            std::lock_guard<std::mutex> g(partage->verrou);
            return partage->config;
        }, options_.miseAJour);
    }
    return *miseAJour_;
}

}  // namespace sentrelle
