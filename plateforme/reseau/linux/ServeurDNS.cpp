// The DNS listeners on Linux: one epoll thread serves the UDP sockets, the TCP listening sockets and every
// TCP connection, all non-blocking. Answers come back from other threads: UDP answers are sent at once from
// the answering thread; TCP answers are queued to the event thread through an eventfd.
#include "plateforme/reseau/ServeurDNS.hpp"

#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sentrelle::plateforme {

namespace {

using Horloge = std::chrono::steady_clock;

std::string texteErreur(int code) {
    char tampon[256];
    // GNU strerror_r returns the text (possibly not in the buffer).
    return std::string(strerror_r(code, tampon, sizeof tampon));
}

double secondes() {
    return std::chrono::duration<double>(Horloge::now().time_since_epoch()).count();
}

enum class Genre { udp, ecouteTCP, connexion, reveil };

struct Objet {
    explicit Objet(Genre g) : genre(g) {}
    virtual ~Objet() = default;
    Genre genre;
};

// A UDP listening socket. Answers are sent from other threads under the shared lock; closing takes it
// exclusively, so no answer is ever sent on a descriptor number that was closed and reused.
struct SocketUDP : Objet, std::enable_shared_from_this<SocketUDP> {
    SocketUDP() : Objet(Genre::udp) {}
    ~SocketUDP() override { fermer(); }
    void fermer() {
        std::unique_lock<std::shared_mutex> l(mutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::shared_mutex mutex;
    int fd = -1;
};

struct EcouteTCP : Objet {
    EcouteTCP() : Objet(Genre::ecouteTCP) {}
    int fd = -1;
    double reprise = 0;  // while out of descriptors: when to listen again
};

struct Connexion : Objet {
    Connexion() : Objet(Genre::connexion) {}
    enum class Phase { longueur, corps, attente, ecriture };
    int fd = -1;
    uint64_t id = 0;
    uint64_t generation = 0;
    Phase phase = Phase::longueur;
    unsigned char prefixe[2] = {0, 0};
    size_t lus = 0;
    std::string tampon;
    std::string sortie;
    size_t ecrits = 0;
    double echeance = 0;
    bool dansDelais = false;
    std::list<Connexion*>::iterator posDelai;
    bool fermee = false;
};

struct Reveil : Objet {
    Reveil() : Objet(Genre::reveil) {}
};

struct ReponseTCP {
    uint64_t id;
    uint64_t generation;
    std::optional<std::string> octets;
};

}  // namespace

struct EtatServeurDNS : std::enable_shared_from_this<EtatServeurDNS> {
    GestionnaireDNS gestionnaire;
    LimitesServeurDNS limites;
    int epfd = -1;
    int evfd = -1;
    Reveil reveil;

    std::mutex mutexEcoutes;  // listeners and the thread's start
    std::vector<std::shared_ptr<SocketUDP>> udp;
    std::vector<std::unique_ptr<EcouteTCP>> ecoutesTCP;
    std::thread fil;
    std::atomic<bool> arret{false};
    bool arrete = false;

    std::atomic<size_t> enVol{0};
    // Datagrams in flight per sender (address and port, hashed into buckets). Once half the places are
    // taken, one sender may hold only its share, so a flood from a few sockets leaves room for the others.
    static constexpr size_t nombreSeaux = 1024;
    std::unique_ptr<std::atomic<uint32_t>[]> parSource{new std::atomic<uint32_t>[nombreSeaux]()};
    std::atomic<size_t> nombreConnexions{0};
    std::atomic<uint64_t> rejetes{0};

    // TCP answers handed over by other threads.
    std::mutex mutexReponses;
    std::vector<ReponseTCP> reponses;
    bool reponsesFermees = false;

    // Event thread only.
    std::unordered_map<uint64_t, Connexion*> connexions;
    std::list<Connexion*> delais;  // by deadline (all deadlines are now + delaiTCP, so appending keeps the order)
    std::vector<Connexion*> aSupprimer;
    std::vector<EcouteTCP*> suspendues;
    uint64_t prochainId = 1;

    ~EtatServeurDNS() {
        for (auto& [id, c] : connexions) {
            ::close(c->fd);
            delete c;
        }
        for (auto* c : aSupprimer) delete c;
        for (auto& e : ecoutesTCP)
            if (e->fd >= 0) ::close(e->fd);
        if (epfd >= 0) ::close(epfd);
        if (evfd >= 0) ::close(evfd);
    }

    void signaler() {
        uint64_t un = 1;
        [[maybe_unused]] auto r = ::write(evfd, &un, sizeof un);
    }

    void remettreReponse(uint64_t id, uint64_t generation, std::optional<std::string> octets) {
        std::lock_guard<std::mutex> l(mutexReponses);
        if (reponsesFermees) return;
        reponses.push_back({id, generation, std::move(octets)});
        signaler();
    }

    size_t partParSource() const { return std::max<size_t>(8, limites.requetesEnVol / 16); }
    static size_t seauDe(const sockaddr_storage& a, socklen_t longueur) {
        // FNV-1a over the sender's address and port.
        const auto* o = reinterpret_cast<const unsigned char*>(&a);
        uint64_t h = 1469598103934665603ull;
        for (socklen_t i = 0; i < longueur; ++i) h = (h ^ o[i]) * 1099511628211ull;
        return static_cast<size_t>(h % nombreSeaux);
    }

    void boucle();
    void lireUDP(SocketUDP* s);
    void accepter(EcouteTCP* e);
    void servir(Connexion* c, uint32_t evenements);
    void lireConnexion(Connexion* c);
    void ecrireConnexion(Connexion* c);
    void traiterReponses();
    void fermerConnexion(Connexion* c);
    void armerDelai(Connexion* c);
    void retirerDelai(Connexion* c);
    void modifier(Connexion* c, uint32_t evenements);
};

namespace {

// The way back of one datagram: sends from the listening socket to the sender, at most once; its end
// frees the place it took among the queries in flight.
struct RetourUDP {
    size_t seau = 0;
    std::shared_ptr<SocketUDP> socket;
    std::shared_ptr<EtatServeurDNS> etat;
    sockaddr_storage adresse{};
    socklen_t longueur = 0;
    std::atomic<bool> fait{false};
};

}  // namespace

namespace {

struct LiberationUDP {
    void operator()(RetourUDP* r) const {
        r->etat->parSource[r->seau].fetch_sub(1, std::memory_order_relaxed);
        r->etat->enVol.fetch_sub(1, std::memory_order_relaxed);
        delete r;
    }
};

void envoyerUDP(RetourUDP& r, std::string_view octets) {
    if (octets.empty() || r.fait.exchange(true)) return;
    std::shared_lock<std::shared_mutex> l(r.socket->mutex);
    if (r.socket->fd < 0) return;
    // A failed send (full buffer, answer too large for a datagram) is dropped; the client asks again.
    [[maybe_unused]] auto n = ::sendto(r.socket->fd, octets.data(), octets.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&r.adresse), r.longueur);
}

// The way back of one TCP query: hands the answer to the event thread, or, when dropped unanswered, asks it
// to close the connection.
struct RetourTCP {
    std::shared_ptr<EtatServeurDNS> etat;
    uint64_t id;
    uint64_t generation;
    std::atomic<bool> fait{false};
    ~RetourTCP() {
        if (!fait.load()) etat->remettreReponse(id, generation, std::nullopt);
    }
    void envoyer(std::string_view octets) {
        if (fait.exchange(true)) return;
        etat->remettreReponse(id, generation, std::string(octets));
    }
};

constexpr size_t lotUDP = 32;

}  // namespace

void EtatServeurDNS::boucle() {
    epoll_event evenements[64];
    std::vector<std::string> tampons;
    while (!arret.load()) {
        double prochaine = delais.empty() ? -1 : delais.front()->echeance;
        for (auto* e : suspendues)
            if (prochaine < 0 || e->reprise < prochaine) prochaine = e->reprise;
        int attente = -1;
        if (prochaine >= 0) {
            const double reste = prochaine - secondes();
            attente = reste <= 0 ? 0 : static_cast<int>(reste * 1000) + 1;
        }
        const int n = ::epoll_wait(epfd, evenements, 64, attente);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            auto* o = static_cast<Objet*>(evenements[i].data.ptr);
            switch (o->genre) {
                case Genre::udp: lireUDP(static_cast<SocketUDP*>(o)); break;
                case Genre::ecouteTCP: accepter(static_cast<EcouteTCP*>(o)); break;
                case Genre::connexion: servir(static_cast<Connexion*>(o), evenements[i].events); break;
                case Genre::reveil: {
                    uint64_t v;
                    [[maybe_unused]] auto r = ::read(evfd, &v, sizeof v);
                    traiterReponses();
                    break;
                }
            }
        }
        // Connections past their deadline: a client too slow to send its query or to take its answer.
        const double maintenant = secondes();
        while (!delais.empty() && delais.front()->echeance <= maintenant) fermerConnexion(delais.front());
        std::erase_if(suspendues, [&](EcouteTCP* e) {
            if (e->reprise > maintenant) return false;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = static_cast<Objet*>(e);
            ::epoll_ctl(epfd, EPOLL_CTL_MOD, e->fd, &ev);
            return true;
        });
        for (auto* c : aSupprimer) delete c;
        aSupprimer.clear();
    }
}

void EtatServeurDNS::lireUDP(SocketUDP* s) {
    // Read in batches; a level-triggered socket that still holds datagrams comes back on the next turn, so
    // TCP clients are served between batches.
    thread_local std::vector<char> memoire;
    const size_t taille = limites.tailleDatagramme;
    if (memoire.size() != lotUDP * taille) memoire.assign(lotUDP * taille, 0);
    mmsghdr messages[lotUDP];
    iovec vecteurs[lotUDP];
    sockaddr_storage adresses[lotUDP];
    for (int tour = 0; tour < 8; ++tour) {
        for (size_t k = 0; k < lotUDP; ++k) {
            vecteurs[k] = {memoire.data() + k * taille, taille};
            std::memset(&messages[k], 0, sizeof messages[k]);
            messages[k].msg_hdr.msg_iov = &vecteurs[k];
            messages[k].msg_hdr.msg_iovlen = 1;
            messages[k].msg_hdr.msg_name = &adresses[k];
            messages[k].msg_hdr.msg_namelen = sizeof adresses[k];
        }
        const int n = ::recvmmsg(s->fd, messages, lotUDP, MSG_DONTWAIT, nullptr);
        if (n <= 0) return;
        for (int k = 0; k < n; ++k) {
            const size_t longueur = messages[k].msg_len;
            if (longueur < 12 || (messages[k].msg_hdr.msg_flags & MSG_TRUNC)) continue;
            const size_t seau = seauDe(adresses[k], messages[k].msg_hdr.msg_namelen);
            const size_t enCours = enVol.load(std::memory_order_relaxed);
            if (enCours >= limites.requetesEnVol ||
                (enCours >= limites.requetesEnVol / 2 &&
                 parSource[seau].load(std::memory_order_relaxed) >= partParSource())) {
                rejetes.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            enVol.fetch_add(1, std::memory_order_relaxed);
            parSource[seau].fetch_add(1, std::memory_order_relaxed);
            std::shared_ptr<RetourUDP> retour(new RetourUDP, LiberationUDP{});
            retour->seau = seau;
            retour->etat = shared_from_this();
            retour->socket = s->shared_from_this();
            std::memcpy(&retour->adresse, &adresses[k], messages[k].msg_hdr.msg_namelen);
            retour->longueur = messages[k].msg_hdr.msg_namelen;
            std::string requete(memoire.data() + static_cast<size_t>(k) * taille, longueur);
            gestionnaire(std::move(requete), [retour](std::string_view octets) { envoyerUDP(*retour, octets); });
        }
        if (static_cast<size_t>(n) < lotUDP) return;
    }
}

void EtatServeurDNS::accepter(EcouteTCP* e) {
    for (int k = 0; k < 64; ++k) {
        const int fd = ::accept4(e->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the pending connection stays queued and the socket stays readable.
                // Stop listening for a moment rather than spin on it.
                epoll_event ev{};
                ev.data.ptr = static_cast<Objet*>(e);
                ::epoll_ctl(epfd, EPOLL_CTL_MOD, e->fd, &ev);
                e->reprise = secondes() + 0.1;
                suspendues.push_back(e);
            }
            return;
        }
        if (connexions.size() >= limites.connexionsTCP) {
            // Full: the connection that has waited longest for its client gives up its place. When every
            // connection has a query being resolved, the newcomer is turned away.
            if (delais.empty()) {
                ::close(fd);
                continue;
            }
            fermerConnexion(delais.front());
        }
        auto* c = new Connexion;
        c->fd = fd;
        c->id = prochainId++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = static_cast<Objet*>(c);
        if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            delete c;
            continue;
        }
        connexions.emplace(c->id, c);
        nombreConnexions.store(connexions.size());
        armerDelai(c);
    }
}

void EtatServeurDNS::armerDelai(Connexion* c) {
    retirerDelai(c);
    c->echeance = secondes() + limites.delaiTCP;
    c->posDelai = delais.insert(delais.end(), c);
    c->dansDelais = true;
}

void EtatServeurDNS::retirerDelai(Connexion* c) {
    if (!c->dansDelais) return;
    delais.erase(c->posDelai);
    c->dansDelais = false;
}

void EtatServeurDNS::modifier(Connexion* c, uint32_t evenements) {
    epoll_event ev{};
    ev.events = evenements;
    ev.data.ptr = static_cast<Objet*>(c);
    ::epoll_ctl(epfd, EPOLL_CTL_MOD, c->fd, &ev);
}

void EtatServeurDNS::fermerConnexion(Connexion* c) {
    if (c->fermee) return;
    c->fermee = true;
    retirerDelai(c);
    ::epoll_ctl(epfd, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    connexions.erase(c->id);
    nombreConnexions.store(connexions.size());
    // Freed at the end of the turn: later events of the same epoll batch may still point at it.
    aSupprimer.push_back(c);
}

void EtatServeurDNS::servir(Connexion* c, uint32_t evenements) {
    if (c->fermee) return;
    if (c->phase == Connexion::Phase::ecriture && (evenements & EPOLLOUT)) {
        ecrireConnexion(c);
        return;
    }
    if (c->phase == Connexion::Phase::longueur || c->phase == Connexion::Phase::corps) {
        if (evenements & (EPOLLIN | EPOLLHUP | EPOLLERR)) lireConnexion(c);
        return;
    }
    // Waiting for an answer or for room to write: only a broken connection matters.
    if (evenements & (EPOLLERR | EPOLLHUP)) fermerConnexion(c);
}

void EtatServeurDNS::lireConnexion(Connexion* c) {
    for (;;) {
        if (c->phase == Connexion::Phase::longueur) {
            const ssize_t n = ::recv(c->fd, c->prefixe + c->lus, 2 - c->lus, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                fermerConnexion(c);
                return;
            }
            if (n < 0) return;
            c->lus += static_cast<size_t>(n);
            if (c->lus < 2) return;
            const size_t longueur = (static_cast<size_t>(c->prefixe[0]) << 8) | c->prefixe[1];
            if (longueur < 12) {
                fermerConnexion(c);
                return;
            }
            c->tampon.assign(longueur, '\0');
            c->lus = 0;
            c->phase = Connexion::Phase::corps;
        }
        if (c->phase == Connexion::Phase::corps) {
            const ssize_t n = ::recv(c->fd, c->tampon.data() + c->lus, c->tampon.size() - c->lus, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                fermerConnexion(c);
                return;
            }
            if (n < 0) return;
            c->lus += static_cast<size_t>(n);
            if (c->lus < c->tampon.size()) return;
            // A whole query: read nothing more until it is answered.
            c->phase = Connexion::Phase::attente;
            c->lus = 0;
            retirerDelai(c);
            modifier(c, 0);
            auto retour = std::make_shared<RetourTCP>();
            retour->etat = shared_from_this();
            retour->id = c->id;
            retour->generation = ++c->generation;
            std::string requete = std::move(c->tampon);
            c->tampon.clear();
            gestionnaire(std::move(requete), [retour](std::string_view octets) { retour->envoyer(octets); });
            return;
        }
        return;
    }
}

void EtatServeurDNS::ecrireConnexion(Connexion* c) {
    while (c->ecrits < c->sortie.size()) {
        const ssize_t n = ::send(c->fd, c->sortie.data() + c->ecrits, c->sortie.size() - c->ecrits,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (c->phase != Connexion::Phase::ecriture) {
                c->phase = Connexion::Phase::ecriture;
                armerDelai(c);
                modifier(c, EPOLLOUT);
            }
            return;
        }
        if (n <= 0) {
            fermerConnexion(c);
            return;
        }
        c->ecrits += static_cast<size_t>(n);
    }
    c->sortie.clear();
    c->sortie.shrink_to_fit();
    c->ecrits = 0;
    c->phase = Connexion::Phase::longueur;
    armerDelai(c);
    modifier(c, EPOLLIN);
}

void EtatServeurDNS::traiterReponses() {
    std::vector<ReponseTCP> lot;
    {
        std::lock_guard<std::mutex> l(mutexReponses);
        lot.swap(reponses);
    }
    for (auto& r : lot) {
        auto it = connexions.find(r.id);
        if (it == connexions.end()) continue;
        Connexion* c = it->second;
        if (c->fermee || c->generation != r.generation || c->phase != Connexion::Phase::attente) continue;
        if (!r.octets || r.octets->empty() || r.octets->size() > 65535) {
            fermerConnexion(c);
            continue;
        }
        const size_t n = r.octets->size();
        c->sortie.clear();
        c->sortie.reserve(n + 2);
        c->sortie.push_back(static_cast<char>(n >> 8));
        c->sortie.push_back(static_cast<char>(n & 0xFF));
        c->sortie.append(*r.octets);
        c->ecrits = 0;
        ecrireConnexion(c);
    }
}

ServeurDNS::ServeurDNS(GestionnaireDNS gestionnaire, LimitesServeurDNS limites) : etat_(std::make_shared<EtatServeurDNS>()) {
    etat_->gestionnaire = std::move(gestionnaire);
    etat_->limites = limites;
    if (etat_->limites.tailleDatagramme < 12) etat_->limites.tailleDatagramme = 12;
    etat_->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    etat_->evfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (etat_->epfd >= 0 && etat_->evfd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = static_cast<Objet*>(&etat_->reveil);
        ::epoll_ctl(etat_->epfd, EPOLL_CTL_ADD, etat_->evfd, &ev);
    }
}

ServeurDNS::~ServeurDNS() { arreter(); }

// Called under mutexEcoutes with the first listener.
void ServeurDNS::demarrerFil() {
    etat_->fil = std::thread([e = etat_.get()] { e->boucle(); });
    pthread_setname_np(etat_->fil.native_handle(), "sntr.dns.lect");
}

namespace {

// Socket bound to the loopback address of the family; throws ErreurEcoute.
int ouvrir(FamilleIP famille, int type, uint16_t port) {
    const int domaine = famille == FamilleIP::IPv4 ? AF_INET : AF_INET6;
    const int fd = ::socket(domaine, type | SOCK_NONBLOCK | SOCK_CLOEXEC, type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0) {
        const int e = errno;
        throw ErreurEcoute(e, false, texteErreur(e));
    }
    int un = 1;
    // Only TCP reuses addresses: two UDP sockets with it would share the port on Linux and hide a port in use.
    if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    int resultat;
    if (famille == FamilleIP::IPv4) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        resultat = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &un, sizeof un);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        resultat = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (resultat != 0) {
        const int e = errno;
        ::close(fd);
        throw ErreurEcoute(e, true, texteErreur(e));
    }
    return fd;
}

uint16_t portLie(int fd) {
    sockaddr_storage a{};
    socklen_t l = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

}  // namespace

uint16_t ServeurDNS::ecouterUDP(FamilleIP famille, uint16_t port) {
    std::lock_guard<std::mutex> l(etat_->mutexEcoutes);
    if (etat_->arrete) throw ErreurEcoute(EBADF, false, texteErreur(EBADF));
    if (etat_->epfd < 0 || etat_->evfd < 0) throw ErreurEcoute(EMFILE, false, texteErreur(EMFILE));
    const int fd = ouvrir(famille, SOCK_DGRAM, port);
    // Room for bursts; the kernel caps the size.
    int taille = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &taille, sizeof taille);
    auto s = std::make_shared<SocketUDP>();
    s->fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = static_cast<Objet*>(s.get());
    etat_->udp.push_back(s);
    if (::epoll_ctl(etat_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        const int e = errno;
        etat_->udp.pop_back();
        throw ErreurEcoute(e, false, texteErreur(e));
    }
    if (!etat_->fil.joinable()) demarrerFil();
    return portLie(fd);
}

uint16_t ServeurDNS::ecouterTCP(FamilleIP famille, uint16_t port) {
    std::lock_guard<std::mutex> l(etat_->mutexEcoutes);
    if (etat_->arrete) throw ErreurEcoute(EBADF, false, texteErreur(EBADF));
    if (etat_->epfd < 0 || etat_->evfd < 0) throw ErreurEcoute(EMFILE, false, texteErreur(EMFILE));
    const int fd = ouvrir(famille, SOCK_STREAM, port);
    ::listen(fd, 32);  // a failure shows as a listener that never accepts
    auto e = std::make_unique<EcouteTCP>();
    e->fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = static_cast<Objet*>(e.get());
    if (::epoll_ctl(etat_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        const int err = errno;
        ::close(fd);
        throw ErreurEcoute(err, false, texteErreur(err));
    }
    etat_->ecoutesTCP.push_back(std::move(e));
    if (!etat_->fil.joinable()) demarrerFil();
    return portLie(fd);
}

void ServeurDNS::arreter() {
    std::lock_guard<std::mutex> l(etat_->mutexEcoutes);
    if (etat_->arrete) return;
    etat_->arrete = true;
    etat_->arret.store(true);
    {
        std::lock_guard<std::mutex> lr(etat_->mutexReponses);
        if (etat_->evfd >= 0) etat_->signaler();
    }
    if (etat_->fil.joinable()) etat_->fil.join();
    {
        std::lock_guard<std::mutex> lr(etat_->mutexReponses);
        etat_->reponsesFermees = true;
        etat_->reponses.clear();
    }
    for (auto& s : etat_->udp) s->fermer();
    for (auto& e : etat_->ecoutesTCP) {
        if (e->fd >= 0) ::close(e->fd);
        e->fd = -1;
    }
    for (auto& [id, c] : etat_->connexions) {
        ::close(c->fd);
        delete c;
    }
    etat_->connexions.clear();
    etat_->delais.clear();
    etat_->nombreConnexions.store(0);
}

size_t ServeurDNS::requetesEnCours() const { return etat_->enVol.load(); }
size_t ServeurDNS::connexionsOuvertes() const { return etat_->nombreConnexions.load(); }
uint64_t ServeurDNS::datagrammesRejetes() const { return etat_->rejetes.load(); }

std::optional<std::string> analyserAdresseIP(std::string_view texte) {
    if (texte.find('\0') != std::string_view::npos || texte.size() > 64) return std::nullopt;
    const std::string t(texte);
    unsigned char octets[16];
    if (::inet_pton(AF_INET, t.c_str(), octets) == 1) return std::string(reinterpret_cast<char*>(octets), 4);
    if (::inet_pton(AF_INET6, t.c_str(), octets) == 1) return std::string(reinterpret_cast<char*>(octets), 16);
    return std::nullopt;
}

std::string texteAdresseIP(std::string_view octets) {
    char texte[INET6_ADDRSTRLEN];
    if (octets.size() == 4) {
        if (::inet_ntop(AF_INET, octets.data(), texte, sizeof texte)) return texte;
    } else if (octets.size() == 16) {
        if (::inet_ntop(AF_INET6, octets.data(), texte, sizeof texte)) return texte;
    }
    return {};
}

}  // namespace sentrelle::plateforme
