// The local socket server of the daemon.
#include "protection/ServeurAgents.hpp"

#include <algorithm>
#include <cerrno>

#include "plateforme/base/Descripteurs.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/reseau/SocketUnix.hpp"
#include "protection/Globaux.hpp"

namespace sentrelle {

namespace {

constexpr size_t tailleLecture = 8192;
constexpr size_t tailleEcriture = 64 * 1024;
// After the process ran out of descriptors, accepting waits this long before it tries again.
constexpr double pauseSansDescripteurs = 1.0;

std::string dossierParent(const std::string& chemin) {
    size_t fin = chemin.find_last_of('/');
    if (fin == std::string::npos || fin == 0) return "/";
    return chemin.substr(0, fin);
}

}  // namespace

ServeurAgents::ServeurAgents(std::shared_ptr<plateforme::FileSerie> file) : ServeurAgents(std::move(file), Limites{}) {}

ServeurAgents::ServeurAgents(std::shared_ptr<plateforme::FileSerie> file, Limites limites)
    : file_(std::move(file)), limites_(limites) {}

ServeurAgents::~ServeurAgents() {
    if (ecoute) ecoute->annuler();
    ecoute.reset();
    for (auto& [fd, agent] : agents) {
        if (agent->source) agent->source->annuler();
        if (agent->sourceEcriture_) agent->sourceEcriture_->annuler();
        agent->source.reset();
        agent->sourceEcriture_.reset();
        agent->ouvert_ = false;
        plateforme::fermer(fd);
    }
    agents.clear();
    if (ecouteFd_ >= 0) plateforme::fermer(ecouteFd_);
}

// A source is cancelled at once but destroyed later on the queue: it may be the one whose handler is
// running right now.
static void abandonner(const std::shared_ptr<plateforme::FileSerie>& file, std::unique_ptr<plateforme::Source>& source) {
    if (!source) return;
    source->annuler();
    std::shared_ptr<plateforme::Source> garde(std::move(source));
    file->async([garde] {});
}

void ServeurAgents::demarrer() {
    chemin_ = plateforme::cheminSysteme(chemins::socketAgents);
    try {
        plateforme::creerDossiers(dossierParent(chemin_), 0755);
    } catch (const std::exception&) {
        // The bind below reports the failure that matters.
    }
    if (ecouteFd_ >= 0) {
        abandonner(file_, ecoute);
        plateforme::fermer(ecouteFd_);
        ecouteFd_ = -1;
    }
    try {
        ecouteFd_ = plateforme::ecouterUnix(chemin_, 0666, 16);
    } catch (const plateforme::ErreurSysteme& e) {
        throw ErreurServeurAgents(e.code(), "ServeurAgents, erreur " + std::to_string(e.code()) + " : " + e.what());
    }
    armerEcoute();
}

void ServeurAgents::armerEcoute() {
    ecouteSuspendue_ = false;
    std::weak_ptr<ServeurAgents> moi = weak_from_this();
    ecoute = file_->surLisible(ecouteFd_, [moi] {
        if (auto serveur = moi.lock()) serveur->accepterAgent();
    });
}

void ServeurAgents::accepterAgent() {
    if (ecouteSuspendue_ || ecouteFd_ < 0) return;
    int fd = plateforme::accepterUnix(ecouteFd_);
    if (fd < 0) {
        int code = errno;
        if (plateforme::plusDeDescripteurs(code)) {
            // The pending connection stays in the backlog and the socket stays readable: stop listening
            // for a moment instead of spinning on the queue.
            ecouteSuspendue_ = true;
            abandonner(file_, ecoute);
            std::weak_ptr<ServeurAgents> moi = weak_from_this();
            file_->apres(pauseSansDescripteurs, [moi] {
                if (auto serveur = moi.lock(); serveur && serveur->ecouteFd_ >= 0) serveur->armerEcoute();
            });
        }
        return;
    }
    auto identite = plateforme::identitePair(fd);
    if (!identite) {
        plateforme::fermer(fd);
        return;
    }
    // Official: the process that connected runs the installed application's file (its real path, read
    // once here). This tells which file the process was started from, not what code it runs now or who
    // else holds the connection: a process that connects and then executes the application while a child
    // keeps the socket, or the application started by a user with injected libraries, passes too.
    bool officiel = false;
    if (identite->pid >= 1) {
        std::string executable = plateforme::cheminExecutable(identite->pid);
        std::string attendu = plateforme::cheminReel(cheminAgentOfficiel());
        officiel = !executable.empty() && !attendu.empty() && executable == attendu;
    }

    // Caps: in total and per user id. The installed application always gets in: it takes the place of
    // the stalest other connection (of its own user when that user is at the cap).
    size_t memeUid = 0;
    AgentPtr plusAncienAutre, plusAncienAutreDuUid;
    for (const auto& [_, a] : agents) {
        if (a->officiel) continue;
        auto plusAncien = [&](const AgentPtr& b) { return !b || a->derniereNouvelle < b->derniereNouvelle; };
        if (plusAncien(plusAncienAutre)) plusAncienAutre = a;
        if (a->uid == identite->uid && plusAncien(plusAncienAutreDuUid)) plusAncienAutreDuUid = a;
    }
    for (const auto& [_, a] : agents) memeUid += a->uid == identite->uid ? 1 : 0;
    const bool uidPlein = memeUid >= limites_.connexionsParUid;
    if (uidPlein || agents.size() >= limites_.connexionsMax) {
        AgentPtr victime = uidPlein ? plusAncienAutreDuUid : plusAncienAutre;
        if (!officiel || !victime) {
            plateforme::fermer(fd);
            return;
        }
        fermerAgent(victime);
    }

    auto agent = std::make_shared<Agent>(fd, identite->uid, identite->pid, officiel, plateforme::maintenant());
    std::weak_ptr<ServeurAgents> moi = weak_from_this();
    std::weak_ptr<Agent> lui = agent;
    agent->source = file_->surLisible(fd, [moi, lui] {
        auto serveur = moi.lock();
        auto a = lui.lock();
        if (serveur && a) serveur->lireAgent(a);
    });
    agents[fd] = agent;
    if (surConnexion) surConnexion(agent);
}

void ServeurAgents::lireAgent(const AgentPtr& agent) {
    if (!agent->ouvert_) return;
    char tampon[tailleLecture];
    ssize_t n = plateforme::lireUneFois(agent->fd, tampon, sizeof tampon);
    if (n < 0 && plateforme::erreurPassagere()) return;
    if (n <= 0) {
        fermerAgent(agent);
        return;
    }
    auto lignes = agent->decoupe.ajouter(std::string_view(tampon, static_cast<size_t>(n)));
    for (const std::string& ligne : lignes) {
        if (!agent->ouvert_) break;
        auto message = MessageAgent::lire(ligne);
        if (!message) continue;
        agent->derniereNouvelle = plateforme::maintenant();
        if (surMessage) surMessage(agent, *message);
    }
}

void ServeurAgents::envoyer(const MessageService& message, const AgentPtr& agent) {
    if (!agent || !agent->ouvert_) return;
    std::string ligne = message.versTexte();
    ligne += '\n';
    // A message alone is always accepted (the daemon's own "etat" may be large); a peer that leaves
    // earlier ones unread past the cap is dropped.
    if (!agent->sortie_.empty() && agent->sortie_.size() + ligne.size() > limites_.sortieMax) {
        journalService("application (uid " + std::to_string(agent->uid) + ", pid " + std::to_string(agent->pid) +
                       ") déconnectée : elle ne lit plus ses messages");
        fermerAgent(agent);
        return;
    }
    agent->sortie_ += ligne;
    if (!agent->sourceEcriture_) vider(agent);
}

void ServeurAgents::vider(const AgentPtr& agent) {
    size_t ecrit = 0;
    while (ecrit < agent->sortie_.size()) {
        size_t morceau = std::min(tailleEcriture, agent->sortie_.size() - ecrit);
        ssize_t n = plateforme::ecrireUneFois(agent->fd, agent->sortie_.data() + ecrit, morceau);
        if (n > 0) {
            ecrit += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && plateforme::erreurPassagere()) break;
        fermerAgent(agent);
        return;
    }
    agent->sortie_.erase(0, ecrit);
    if (agent->sortie_.empty()) {
        abandonner(file_, agent->sourceEcriture_);
        // A large buffer is not kept for the life of the connection.
        if (agent->sortie_.capacity() > tailleEcriture) std::string().swap(agent->sortie_);
        return;
    }
    if (!agent->sourceEcriture_) {
        std::weak_ptr<ServeurAgents> moi = weak_from_this();
        std::weak_ptr<Agent> lui = agent;
        agent->sourceEcriture_ = file_->surInscriptible(agent->fd, [moi, lui] {
            auto serveur = moi.lock();
            auto a = lui.lock();
            if (serveur && a && a->ouvert_) serveur->vider(a);
        });
    }
}

void ServeurAgents::journaliser(const Agent& agent, const std::string& texte) {
    const uint32_t uid = agent.uid;
    const double t = file_->instant();
    auto it = journaux_.find(uid);
    if (it != journaux_.end() && t - it->second.debut >= limites_.periodeJournal) {
        resumerJournal(uid, it->second.debut);
        it = journaux_.end();
    }
    if (it == journaux_.end()) {
        // Periods that ended without anything left out are forgotten.
        for (auto i = journaux_.begin(); i != journaux_.end();)
            i = i->second.omises == 0 && t - i->second.debut >= limites_.periodeJournal ? journaux_.erase(i)
                                                                                     : std::next(i);
        it = journaux_.emplace(uid, FenetreJournal{t, 0, 0}).first;
    }
    FenetreJournal& f = it->second;
    if (f.ecrites < limites_.lignesJournal) {
        ++f.ecrites;
        journalService(texte);
        return;
    }
    if (f.omises++ == 0) {
        // The count is written when the period ends, even when the peer says nothing more.
        std::weak_ptr<ServeurAgents> moi = weak_from_this();
        const double debut = f.debut;
        file_->apres(std::max(0.0, debut + limites_.periodeJournal - t), [moi, uid, debut] {
            if (auto serveur = moi.lock()) serveur->resumerJournal(uid, debut);
        });
    }
}

void ServeurAgents::resumerJournal(uint32_t uid, double debut) {
    auto it = journaux_.find(uid);
    if (it == journaux_.end() || it->second.debut != debut) return;
    if (it->second.omises > 0)
        journalService("applications de l'uid " + std::to_string(uid) + " : " + std::to_string(it->second.omises) +
                       " lignes de journal omises (messages trop nombreux)");
    journaux_.erase(it);
}

void ServeurAgents::fermerAgent(const AgentPtr& agent) {
    if (!agent || !agent->ouvert_) return;
    agent->ouvert_ = false;
    abandonner(file_, agent->source);
    abandonner(file_, agent->sourceEcriture_);
    auto it = agents.find(agent->fd);
    if (it != agents.end() && it->second == agent) agents.erase(it);
    plateforme::fermer(agent->fd);
    std::string().swap(agent->sortie_);
}

}  // namespace sentrelle
