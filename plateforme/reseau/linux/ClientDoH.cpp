// DNS-over-HTTPS with libcurl's multi socket interface: one thread, one epoll, HTTP/2 multiplexed over at
// most a few connections per host. Requests are handed over through a queue and an eventfd; their answers
// are given on that same thread.
#include "plateforme/reseau/ClientDoH.hpp"
#include "plateforme/reseau/linux/Curl.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plateforme/base/Reglages.hpp"

namespace sentrelle::plateforme {

namespace {

using HorlogeStable = std::chrono::steady_clock;

double secondes() {
    return std::chrono::duration<double>(HorlogeStable::now().time_since_epoch()).count();
}

struct Transfert {
    CURL* easy = nullptr;
    RequeteDoH requete;
    std::function<void(ResultatDoH)> fin;
    std::string reponse;
    size_t tailleMax = 0;
    bool trop = false;
    bool repondu = false;  // a byte of the body came
    double echeance = 0;   // for the first byte
    bool enAttente = false;
    std::list<Transfert*>::iterator posAttente;
    curl_slist* resolution = nullptr;
};

struct Destination {
    std::string cle;    // "host:port" as CURLOPT_RESOLVE names it
    bool adresse = false;  // the host is itself an address: nothing to pin
};

size_t recevoir(char* octets, size_t taille, size_t nombre, void* donnees) {
    auto* t = static_cast<Transfert*>(donnees);
    const size_t n = taille * nombre;
    t->repondu = true;
    if (t->reponse.size() + n > t->tailleMax) {
        t->trop = true;
        return 0;  // fails the transfer
    }
    t->reponse.append(octets, n);
    return n;
}

}  // namespace

// Counters shared by every event thread of one client.
struct Compteurs {
    std::atomic<size_t> enCours{0};
    std::atomic<long> socketsOuvertes{0};
    std::atomic<long> socketsMax{0};
};

// One event thread: its epoll, its multi handle and the connections it opened.
struct FilDoH {
    OptionsClientDoH options;
    std::string fichierCA;
    long connexionsParHote = 4;
    Compteurs* compteurs = nullptr;
    // Requests handed to this thread and not finished: new requests go to the least loaded thread, so a
    // connection that the server serves more slowly gets fewer of them.
    std::atomic<size_t> charge{0};

    std::mutex mutex;
    std::vector<std::pair<RequeteDoH, std::function<void(ResultatDoH)>>> entrants;
    bool arret = false;
    bool arrete = false;
    std::mutex mutexArret;

    int epfd = -1;
    int evfd = -1;
    std::thread fil;
    CURLM* multi = nullptr;
    curl_slist* entetes = nullptr;

    // Thread only.
    std::optional<double> echeanceCurl;
    std::vector<CURL*> libres;
    std::list<Transfert*> attente;  // by start time, until their first byte
    std::unordered_map<Transfert*, std::unique_ptr<Transfert>> actifs;
    std::unordered_map<std::string, Destination> destinations;
    std::unordered_map<std::string, std::string> resolutionsChargees;

    static int surSocket(CURL*, curl_socket_t s, int quoi, void* donnees, void* parSocket) {
        auto* e = static_cast<FilDoH*>(donnees);
        if (quoi == CURL_POLL_REMOVE) {
            ::epoll_ctl(e->epfd, EPOLL_CTL_DEL, s, nullptr);
            curl_multi_assign(e->multi, s, nullptr);
            return 0;
        }
        epoll_event ev{};
        ev.events = (quoi & CURL_POLL_IN ? EPOLLIN : 0u) | (quoi & CURL_POLL_OUT ? EPOLLOUT : 0u);
        ev.data.fd = s;
        if (!parSocket) {
            if (::epoll_ctl(e->epfd, EPOLL_CTL_ADD, s, &ev) != 0) ::epoll_ctl(e->epfd, EPOLL_CTL_MOD, s, &ev);
            curl_multi_assign(e->multi, s, reinterpret_cast<void*>(1));
        } else {
            ::epoll_ctl(e->epfd, EPOLL_CTL_MOD, s, &ev);
        }
        return 0;
    }

    static int surMinuteur(CURLM*, long ms, void* donnees) {
        auto* e = static_cast<FilDoH*>(donnees);
        if (ms < 0) {
            e->echeanceCurl.reset();
        } else {
            e->echeanceCurl = secondes() + static_cast<double>(ms) / 1000.0;
        }
        return 0;
    }

    static curl_socket_t ouvrirSocket(void* donnees, curlsocktype, curl_sockaddr* a) {
        auto* e = static_cast<FilDoH*>(donnees);
        const int fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
        if (fd < 0) return CURL_SOCKET_BAD;
        const long n = e->compteurs->socketsOuvertes.fetch_add(1) + 1;
        long max = e->compteurs->socketsMax.load();
        while (n > max && !e->compteurs->socketsMax.compare_exchange_weak(max, n)) {
        }
        return fd;
    }

    static int fermerSocket(void* donnees, curl_socket_t fd) {
        auto* e = static_cast<FilDoH*>(donnees);
        e->compteurs->socketsOuvertes.fetch_sub(1);
        return ::close(fd);
    }

    CURL* nouvelEasy() {
        CURL* c = curl_easy_init();
        if (!c) return nullptr;
        reglerSecurite(c, fichierCA, false);
        curl_easy_setopt(c, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes);
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.delaiTotal * 1000));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.delaiConnexion * 1000));
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, ouvrirSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, fermerSocket);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
        return c;
    }

    const Destination& destination(const std::string& url) {
        auto it = destinations.find(url);
        if (it != destinations.end()) return it->second;
        if (destinations.size() > 64) destinations.clear();
        Destination d;
        if (CURLU* u = curl_url()) {
            if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
                char* hote = nullptr;
                char* port = nullptr;
                if (curl_url_get(u, CURLUPART_HOST, &hote, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                    std::string h = hote;
                    if (!h.empty() && h.front() == '[') {
                        d.adresse = true;
                    } else {
                        unsigned char tampon[16];
                        d.adresse = ::inet_pton(AF_INET, h.c_str(), tampon) == 1;
                    }
                    d.cle = h + ":" + port;
                }
                curl_free(hote);
                curl_free(port);
            }
            curl_url_cleanup(u);
        }
        return destinations.emplace(url, std::move(d)).first->second;
    }

    void demarrerTransfert(RequeteDoH requete, std::function<void(ResultatDoH)> fin) {
        auto t = std::make_unique<Transfert>();
        t->requete = std::move(requete);
        t->fin = std::move(fin);
        t->tailleMax = options.tailleMaxReponse;
        CURL* c = nullptr;
        if (!libres.empty()) {
            c = libres.back();
            libres.pop_back();
        } else {
            c = nouvelEasy();
        }
        if (!c) {
            terminer(std::move(t), false, 0, "client HTTP indisponible");
            return;
        }
        t->easy = c;
        curl_easy_setopt(c, CURLOPT_URL, t->requete.url.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->requete.corps.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t->requete.corps.data());
        curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(c, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(c, CURLOPT_RESOLVE, nullptr);
        // The host's addresses come from the caller's bootstrap table, never from the system's resolver.
        if (!t->requete.adresses.empty()) {
            const Destination& d = destination(t->requete.url);
            if (!d.adresse && !d.cle.empty()) {
                std::string liste;
                for (const auto& a : t->requete.adresses) {
                    if (!liste.empty()) liste += ',';
                    if (a.find(':') != std::string::npos) {
                        liste += '[' + a + ']';
                    } else {
                        liste += a;
                    }
                }
                auto& chargee = resolutionsChargees[d.cle];
                if (chargee != liste) {
                    t->resolution = curl_slist_append(nullptr, ("-" + d.cle).c_str());
                    t->resolution = curl_slist_append(t->resolution, (d.cle + ":" + liste).c_str());
                    curl_easy_setopt(c, CURLOPT_RESOLVE, t->resolution);
                    chargee = liste;
                }
            }
        }
        t->echeance = secondes() + options.delaiSansReponse;
        t->posAttente = attente.insert(attente.end(), t.get());
        t->enAttente = true;
        Transfert* brut = t.get();
        actifs.emplace(brut, std::move(t));
        if (curl_multi_add_handle(multi, c) != CURLM_OK) {
            auto it = actifs.find(brut);
            auto propre = std::move(it->second);
            actifs.erase(it);
            retirerAttente(propre.get());
            terminer(std::move(propre), false, 0, "client HTTP indisponible");
        }
    }

    void retirerAttente(Transfert* t) {
        if (!t->enAttente) return;
        attente.erase(t->posAttente);
        t->enAttente = false;
    }

    // Ends a transfer that is no longer in the multi handle; its easy handle goes back to the pool.
    void terminer(std::unique_ptr<Transfert> t, bool http, long statut, std::string erreur) {
        ResultatDoH r;
        r.reponseHTTP = http;
        r.statut = statut;
        if (http) r.corps = std::move(t->reponse);
        r.erreur = std::move(erreur);
        if (t->easy) {
            curl_easy_setopt(t->easy, CURLOPT_RESOLVE, nullptr);
            if (libres.size() < 256) {
                libres.push_back(t->easy);
            } else {
                curl_easy_cleanup(t->easy);
            }
            t->easy = nullptr;
        }
        if (t->resolution) curl_slist_free_all(t->resolution);
        t->resolution = nullptr;
        auto fin = std::move(t->fin);
        t.reset();
        compteurs->enCours.fetch_sub(1);
        charge.fetch_sub(1, std::memory_order_relaxed);
        if (fin) fin(std::move(r));
    }

    void lireTermines() {
        int restants = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &restants)) {
            if (m->msg != CURLMSG_DONE) continue;
            CURL* c = m->easy_handle;
            const CURLcode code = m->data.result;
            Transfert* brut = nullptr;
            curl_easy_getinfo(c, CURLINFO_PRIVATE, reinterpret_cast<char**>(&brut));
            curl_multi_remove_handle(multi, c);
            auto it = actifs.find(brut);
            if (it == actifs.end()) continue;
            auto t = std::move(it->second);
            actifs.erase(it);
            retirerAttente(t.get());
            if (code == CURLE_OK) {
                long statut = 0;
                curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
                terminer(std::move(t), true, statut, {});
            } else {
                std::string erreur = t->trop ? "réponse trop longue" : curl_easy_strerror(code);
                terminer(std::move(t), false, 0, std::move(erreur));
            }
        }
    }

    // Requests whose answer has not begun within the idle delay fail.
    void expirer() {
        const double maintenant = secondes();
        while (!attente.empty() && attente.front()->echeance <= maintenant) {
            Transfert* brut = attente.front();
            retirerAttente(brut);
            if (brut->repondu) continue;
            curl_multi_remove_handle(multi, brut->easy);
            auto it = actifs.find(brut);
            if (it == actifs.end()) continue;
            auto t = std::move(it->second);
            actifs.erase(it);
            terminer(std::move(t), false, 0, "délai d'attente dépassé");
        }
    }

    void prendreEntrants() {
        std::vector<std::pair<RequeteDoH, std::function<void(ResultatDoH)>>> lot;
        {
            std::lock_guard<std::mutex> l(mutex);
            lot.swap(entrants);
        }
        for (auto& [requete, fin] : lot) demarrerTransfert(std::move(requete), std::move(fin));
    }

    void boucle() {
        epoll_event evenements[64];
        int enMarche = 0;
        for (;;) {
            {
                std::lock_guard<std::mutex> l(mutex);
                if (arret) break;
            }
            const double maintenant = secondes();
            double prochaine = -1;
            if (echeanceCurl) prochaine = *echeanceCurl;
            if (!attente.empty() && (prochaine < 0 || attente.front()->echeance < prochaine))
                prochaine = attente.front()->echeance;
            int delai = -1;
            if (prochaine >= 0) {
                const double reste = prochaine - maintenant;
                delai = reste <= 0 ? 0 : static_cast<int>(reste * 1000) + 1;
            }
            const int n = ::epoll_wait(epfd, evenements, 64, delai);
            for (int i = 0; i < n; ++i) {
                const int fd = evenements[i].data.fd;
                if (fd == evfd) {
                    uint64_t v;
                    [[maybe_unused]] auto r = ::read(evfd, &v, sizeof v);
                    prendreEntrants();
                    continue;
                }
                int drapeaux = 0;
                if (evenements[i].events & EPOLLIN) drapeaux |= CURL_CSELECT_IN;
                if (evenements[i].events & EPOLLOUT) drapeaux |= CURL_CSELECT_OUT;
                if (evenements[i].events & (EPOLLERR | EPOLLHUP)) drapeaux |= CURL_CSELECT_ERR;
                curl_multi_socket_action(multi, fd, drapeaux, &enMarche);
            }
            if (echeanceCurl && *echeanceCurl <= secondes()) {
                echeanceCurl.reset();
                curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &enMarche);
            }
            lireTermines();
            expirer();
        }
    }

    void nettoyer() {
        for (auto& [brut, t] : actifs) {
            curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
            if (t->resolution) curl_slist_free_all(t->resolution);
        }
        compteurs->enCours.fetch_sub(actifs.size());
        charge.fetch_sub(actifs.size());
        actifs.clear();
        attente.clear();
        for (CURL* c : libres) curl_easy_cleanup(c);
        libres.clear();
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        if (entetes) curl_slist_free_all(entetes);
        entetes = nullptr;
    }

    void demarrer() {
        epfd = ::epoll_create1(EPOLL_CLOEXEC);
        evfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        multi = curl_multi_init();
        entetes = curl_slist_append(nullptr, "Content-Type: application/dns-message");
        entetes = curl_slist_append(entetes, "Accept: application/dns-message");
        entetes = curl_slist_append(entetes, "Expect:");
        if (multi) {
            curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, connexionsParHote);
            curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4 * connexionsParHote);
            curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, 250L);
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, surSocket);
            curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, surMinuteur);
            curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        }
        if (epfd >= 0 && evfd >= 0 && multi) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = evfd;
            ::epoll_ctl(epfd, EPOLL_CTL_ADD, evfd, &ev);
            fil = std::thread([this] { boucle(); });
            pthread_setname_np(fil.native_handle(), "sntr.dns.doh");
        }
    }

    // False when the thread is stopped or never started: the request is dropped, as at a stop.
    bool envoyer(RequeteDoH& requete, std::function<void(ResultatDoH)>& fin) {
        bool reveiller;
        {
            std::lock_guard<std::mutex> l(mutex);
            if (arret || !fil.joinable()) return false;
            compteurs->enCours.fetch_add(1);
            charge.fetch_add(1, std::memory_order_relaxed);
            reveiller = entrants.empty();
            entrants.emplace_back(std::move(requete), std::move(fin));
        }
        if (reveiller) {
            uint64_t un = 1;
            [[maybe_unused]] auto r = ::write(evfd, &un, sizeof un);
        }
        return true;
    }

    void arreter() {
        std::lock_guard<std::mutex> la(mutexArret);
        if (arrete) return;
        arrete = true;
        std::vector<std::pair<RequeteDoH, std::function<void(ResultatDoH)>>> abandonnes;
        {
            std::lock_guard<std::mutex> l(mutex);
            arret = true;
            abandonnes.swap(entrants);
        }
        compteurs->enCours.fetch_sub(abandonnes.size());
        charge.fetch_sub(abandonnes.size());
        if (evfd >= 0) {
            uint64_t un = 1;
            [[maybe_unused]] auto r = ::write(evfd, &un, sizeof un);
        }
        if (fil.joinable()) fil.join();
        nettoyer();
        abandonnes.clear();
    }

    ~FilDoH() {
        arreter();
        if (epfd >= 0) ::close(epfd);
        if (evfd >= 0) ::close(evfd);
    }
};

struct ClientDoH::Etat {
    Compteurs compteurs;
    std::vector<std::unique_ptr<FilDoH>> fils;
    std::atomic<size_t> suivant{0};
};

ClientDoH::ClientDoH(OptionsClientDoH options) : etat_(std::make_unique<Etat>()) {
    initialiserCurl();
    size_t nombre = options.fils;
    if (nombre == 0) nombre = std::thread::hardware_concurrency() / 2;
    nombre = std::clamp<size_t>(nombre, 1, static_cast<size_t>(std::max<long>(1, options.connexionsParHote)));
    // The connection cap is for the whole client: each thread gets its share of it.
    const long parFil = std::max<long>(1, options.connexionsParHote / static_cast<long>(nombre));
    const std::string ca = options.fichierCA.empty() ? reglages().fichierCA : options.fichierCA;
    for (size_t i = 0; i < nombre; ++i) {
        auto f = std::make_unique<FilDoH>();
        f->options = options;
        f->fichierCA = ca;
        f->connexionsParHote = parFil;
        f->compteurs = &etat_->compteurs;
        f->demarrer();
        etat_->fils.push_back(std::move(f));
    }
}

ClientDoH::~ClientDoH() { arreter(); }

void ClientDoH::envoyer(RequeteDoH requete, std::function<void(ResultatDoH)> fin) {
    auto& fils = etat_->fils;
    // The least loaded thread, starting the scan at a rotating place so that ties are spread.
    const size_t n = fils.size();
    const size_t depart = etat_->suivant.fetch_add(1, std::memory_order_relaxed) % n;
    size_t choisi = depart;
    size_t moindre = fils[depart]->charge.load(std::memory_order_relaxed);
    for (size_t k = 1; k < n; ++k) {
        const size_t i = (depart + k) % n;
        const size_t c = fils[i]->charge.load(std::memory_order_relaxed);
        if (c < moindre) {
            moindre = c;
            choisi = i;
        }
    }
    fils[choisi]->envoyer(requete, fin);
}

void ClientDoH::arreter() {
    for (auto& f : etat_->fils) f->arreter();
}

size_t ClientDoH::enCours() const { return etat_->compteurs.enCours.load(); }
long ClientDoH::connexionsOuvertes() const { return etat_->compteurs.socketsOuvertes.load(); }
long ClientDoH::connexionsMax() const { return etat_->compteurs.socketsMax.load(); }

}  // namespace sentrelle::plateforme
