#include "agent/LienService.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "socle/Journal.hpp"
#include "plateforme/base/Descripteurs.hpp"
#include "plateforme/base/FileSerie.hpp"
#include "plateforme/reseau/SocketUnix.hpp"

namespace sentrelle::agent {

namespace {
constexpr size_t morceauEnvoi = 16 * 1024;
}  // namespace

LienService::LienService(std::shared_ptr<plateforme::FileSerie> filePrincipale, Reglage reglage)
    : file_(std::move(filePrincipale)), reglage_(std::move(reglage)), vivant_(std::make_shared<LienService*>(this)) {}

LienService::~LienService() {
    arreter();
    *vivant_ = nullptr;
}

void LienService::demarrer() {
    if (fil_.joinable()) return;
    fil_ = std::thread([this] {
        plateforme::nommerFilCourant("sntr.lien");
        boucle();
    });
}

void LienService::arreter() {
    {
        std::lock_guard<std::mutex> g(verrouArret_);
        arret_ = true;
    }
    reveil_.notify_all();
    {
        std::lock_guard<std::mutex> g(verrou_);
        plateforme::couperSocket(fd_);
    }
    if (fil_.joinable()) fil_.join();
}

bool LienService::attendre(double secondes) {
    std::unique_lock<std::mutex> g(verrouArret_);
    reveil_.wait_for(g, std::chrono::duration<double>(secondes), [this] { return arret_; });
    return !arret_;
}

bool LienService::estConnecte() const {
    std::lock_guard<std::mutex> g(verrou_);
    return fd_ >= 0;
}

bool LienService::envoyer(std::string_view octets) {
    std::lock_guard<std::mutex> g(verrou_);
    if (fd_ < 0) return false;
    // The whole write shares one delay: each call may block only for what is left of it, and sends at most a
    // piece the socket takes in one go (a larger call waits again for every piece, so a service that reads a
    // trickle could hold it far longer). A write that gives up, whatever it sent, ends the connection: a
    // stalled service would otherwise cost every later write the full delay, and a line cut short must not be
    // joined to the next one. The link reconnects.
    using Horloge = std::chrono::steady_clock;
    const auto fin = Horloge::now() + std::chrono::duration_cast<Horloge::duration>(
                                          std::chrono::duration<double>(reglage_.delaiEnvoi));
    size_t ecrits = 0;
    while (ecrits < octets.size()) {
        const double reste = std::chrono::duration<double>(fin - Horloge::now()).count();
        // Below a millisecond the time is over (a zero delay would mean no limit at all).
        if (reste < 0.001 || !plateforme::definirDelaiEnvoi(fd_, reste)) {
            plateforme::couperSocket(fd_);
            return false;
        }
        ssize_t n = plateforme::ecrireUneFois(fd_, octets.data() + ecrits, std::min(morceauEnvoi, octets.size() - ecrits));
        if (n < 0 && plateforme::erreurInterrompue()) continue;
        if (n <= 0) {
            plateforme::couperSocket(fd_);
            return false;
        }
        ecrits += static_cast<size_t>(n);
    }
    return true;
}

void LienService::boucle() {
    auto poster = [this](std::function<void(LienService&)> f) {
        file_->async([vivant = vivant_, f = std::move(f)] {
            if (*vivant) f(**vivant);
        });
    };
    std::vector<char> tampon;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(verrouArret_);
            if (arret_) return;
        }
        int fd = plateforme::connecterUnix(reglage_.chemin);
        if (fd < 0) {
            if (!attendre(reglage_.attenteEchec)) return;
            continue;
        }
        // The admin code and the customer code go to this peer: it must be the service itself.
        auto pair = plateforme::identitePair(fd);
        if (!pair || pair->uid != reglage_.uidService) {
            if (!refusAnnonce_) {
                journal("Lien : le socket n'est pas tenu par le service (uid " +
                        (pair ? std::to_string(pair->uid) : std::string("inconnu")) + "), connexion refusée");
                refusAnnonce_ = true;
            }
            plateforme::fermer(fd);
            if (!attendre(reglage_.attenteEchec)) return;
            continue;
        }
        refusAnnonce_ = false;
        plateforme::definirDelaiEnvoi(fd, reglage_.delaiEnvoi);
        {
            std::lock_guard<std::mutex> g(verrou_);
            bool arret;
            {
                std::lock_guard<std::mutex> a(verrouArret_);
                arret = arret_;
            }
            if (arret) {
                plateforme::fermer(fd);
                return;
            }
            fd_ = fd;
        }
        poster([](LienService& l) {
            if (l.surConnexion) l.surConnexion();
        });

        tampon.resize(65536);
        DecoupeLignes decoupe;
        for (;;) {
            ssize_t n = plateforme::lireUneFois(fd, tampon.data(), tampon.size());
            if (n < 0 && plateforme::erreurInterrompue()) continue;
            if (n <= 0) break;
            for (auto& ligne : decoupe.ajouter(std::string_view(tampon.data(), static_cast<size_t>(n)))) {
                auto message = MessageService::lire(ligne);
                if (!message) continue;
                poster([m = std::move(*message)](LienService& l) {
                    if (l.surMessage) l.surMessage(m);
                });
            }
        }
        {
            std::lock_guard<std::mutex> g(verrou_);
            fd_ = -1;
            plateforme::fermer(fd);
        }
        poster([](LienService& l) {
            if (l.surDeconnexion) l.surDeconnexion();
        });
        if (!attendre(reglage_.attenteFin)) return;
    }
}

}  // namespace sentrelle::agent
