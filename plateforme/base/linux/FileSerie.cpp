// Serial queues on standalone Asio: one io_context and one thread per queue.
#include "plateforme/base/FileSerie.hpp"

#include "plateforme/base/Journal.hpp"

#include <asio.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sentrelle::plateforme {

namespace {

// Runs a block and hands back what it threw, for the caller to rethrow once its bookkeeping is done.
std::exception_ptr capturer(const std::function<void()>& bloc) {
    try {
        bloc();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

using HorlogeStable = std::chrono::steady_clock;

// A delay in seconds as a steady-clock duration. Negative or NaN delays mean "now"; absurdly long ones are
// capped (a century) so the conversion never overflows.
HorlogeStable::duration duree(double secondes) {
    if (!(secondes > 0)) return HorlogeStable::duration::zero();
    constexpr double plafond = 100.0 * 365 * 24 * 3600;
    if (secondes > plafond) secondes = plafond;
    return std::chrono::duration_cast<HorlogeStable::duration>(std::chrono::duration<double>(secondes));
}

// The period of a repeating timer: never zero, so the next deadline is always in the future.
HorlogeStable::duration dureePeriode(double secondes) {
    return std::max<HorlogeStable::duration>(duree(secondes), std::chrono::milliseconds(1));
}

void journaliser(const std::string& texte) {
    ecrireJournal("com.sentrelle.mac", "sentrelle", texte);
}

std::string texteException(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "exception inconnue";
    }
}

// The thread's name: the queue's name cut to 15 bytes, never in the middle of a UTF-8 sequence.
std::string nomDeThread(const std::string& nom) {
    if (nom.size() <= 15) return nom;
    size_t n = 15;
    while (n > 0 && (static_cast<unsigned char>(nom[n]) & 0xC0) == 0x80) --n;
    return nom.substr(0, n);
}

// ---------------------------------------------------------------------------------------------------
// Queues with a thread

// What a queue's thread, its timers and its descriptor sources share. Sources keep it alive, so a source
// that outlives its queue still cancels safely.
struct Coeur {
    explicit Coeur(std::string n) : nom(std::move(n)) {}
    std::string nom;
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> garde{asio::make_work_guard(io)};
};

thread_local const Coeur* coeurCourant = nullptr;

void boucleDeFile(const std::shared_ptr<Coeur>& coeur) {
    coeurCourant = coeur.get();
    pthread_setname_np(pthread_self(), nomDeThread(coeur->nom).c_str());
    for (;;) {
        try {
            coeur->io.run();
            return;
        } catch (...) {
            // A block that throws loses only itself: the queue goes on with the next one.
            journaliser("Erreur non rattrapée dans la file " + coeur->nom + " : " +
                        texteException(std::current_exception()));
        }
    }
}

// Runs `bloc` (moved out of its owner) once the lock is released: destroying a block can run arbitrary
// destructors, which must not happen under our lock.
struct BlocAJeter {
    std::function<void()> bloc;
};

// A repeating timer. Every touch of the asio timer happens under `m`, so cancelling from any thread is safe.
struct Minuteur : std::enable_shared_from_this<Minuteur> {
    Minuteur(std::shared_ptr<Coeur> c, std::function<void()> b, HorlogeStable::time_point premier,
             HorlogeStable::duration p)
        : coeur(std::move(c)), minuteur(coeur->io), bloc(std::move(b)), origine(premier), periode(p) {}

    std::shared_ptr<Coeur> coeur;  // first member: the io_context outlives the timer
    std::mutex m;
    asio::steady_timer minuteur;
    std::function<void()> bloc;
    HorlogeStable::time_point origine;  // the first deadline; every later one is a whole number of periods on
    HorlogeStable::duration periode;
    bool annule = false;
    bool enCours = false;

    // Called with m held.
    void armer(HorlogeStable::time_point echeance) {
        minuteur.expires_at(echeance);
        minuteur.async_wait([faible = weak_from_this()](const asio::error_code& ec) {
            if (ec == asio::error::operation_aborted) return;
            if (auto moi = faible.lock()) moi->declencher();
        });
    }

    void declencher() {
        {
            std::lock_guard<std::mutex> l(m);
            if (annule) return;
            enCours = true;
        }
        // The block is only ever moved out while enCours is false, so it can be read without the lock.
        std::exception_ptr erreur = capturer(bloc);
        BlocAJeter jete;
        {
            std::lock_guard<std::mutex> l(m);
            enCours = false;
            if (annule) {
                jete.bloc = std::move(bloc);
            } else {
                // Missed periods are skipped: the next deadline is the first one after now, counted from
                // the first deadline, however long the queue was held up.
                auto maintenant = HorlogeStable::now();
                auto ecoule = maintenant > origine ? maintenant - origine : HorlogeStable::duration::zero();
                armer(origine + (ecoule / periode + 1) * periode);
            }
        }
        if (erreur) std::rethrow_exception(erreur);
    }

    void annuler() {
        BlocAJeter jete;
        std::lock_guard<std::mutex> l(m);
        if (annule) return;
        annule = true;
        minuteur.cancel();
        // From inside its own handler the block is still running: it is dropped when it returns.
        if (!enCours) jete.bloc = std::move(bloc);
    }
};

class SourceMinuteur final : public Source {
public:
    explicit SourceMinuteur(std::shared_ptr<Minuteur> m) : m_(std::move(m)) {}
    ~SourceMinuteur() override { m_->annuler(); }
    void annuler() override { m_->annuler(); }

private:
    std::shared_ptr<Minuteur> m_;
};

// A descriptor source. It watches its own duplicate of the caller's descriptor: epoll takes a descriptor
// number once per instance, and one socket often has a read source and a write source on the same queue.
// The duplicate is removed from epoll and closed on cancel; the caller's descriptor is never touched.
struct Veilleur : std::enable_shared_from_this<Veilleur> {
    Veilleur(std::shared_ptr<Coeur> c, asio::posix::descriptor_base::wait_type s, std::function<void()> b)
        : coeur(std::move(c)), descripteur(coeur->io), sens(s), bloc(std::move(b)) {}
    ~Veilleur() { liberer(); }

    std::shared_ptr<Coeur> coeur;  // first member: the io_context outlives the descriptor
    std::mutex m;
    asio::posix::stream_descriptor descripteur;
    asio::posix::descriptor_base::wait_type sens;
    std::function<void()> bloc;
    bool annule = false;
    bool enCours = false;

    // Called with m held (or from the destructor).
    void liberer() {
        if (!descripteur.is_open()) return;
        // release() takes the descriptor out of epoll before we close our copy (closing alone would leave
        // it registered while the caller's descriptor keeps the same open file alive).
        int copie = descripteur.release();
        if (copie >= 0) ::close(copie);
    }

    // Called with m held.
    void armer() {
        descripteur.async_wait(sens, [faible = weak_from_this()](const asio::error_code& ec) {
            if (ec == asio::error::operation_aborted) return;
            if (auto moi = faible.lock()) moi->declencher(ec);
        });
    }

    void declencher(const asio::error_code& ec) {
        if (ec) {
            BlocAJeter jete;
            std::lock_guard<std::mutex> l(m);
            if (annule) return;
            journaliser("Surveillance d'un descripteur arrêtée dans la file " + coeur->nom + " : " + ec.message());
            annule = true;
            liberer();
            jete.bloc = std::move(bloc);
            return;
        }
        {
            std::lock_guard<std::mutex> l(m);
            if (annule) return;
            enCours = true;
        }
        std::exception_ptr erreur = capturer(bloc);
        BlocAJeter jete;
        {
            std::lock_guard<std::mutex> l(m);
            enCours = false;
            if (annule)
                jete.bloc = std::move(bloc);
            else
                armer();  // level-triggered, as the handler may have left bytes to read
        }
        if (erreur) std::rethrow_exception(erreur);
    }

    void annuler() {
        BlocAJeter jete;
        std::lock_guard<std::mutex> l(m);
        if (annule) return;
        annule = true;
        liberer();
        if (!enCours) jete.bloc = std::move(bloc);
    }
};

class SourceDescripteur final : public Source {
public:
    explicit SourceDescripteur(std::shared_ptr<Veilleur> v) : v_(std::move(v)) {}
    ~SourceDescripteur() override { annuler(); }
    void annuler() override {
        if (v_) v_->annuler();
    }

private:
    std::shared_ptr<Veilleur> v_;
};

// A source that never fires (descriptor that could not be watched; the reason was logged).
class SourceInerte final : public Source {
public:
    void annuler() override {}
};

class FileAsio final : public FileSerie {
public:
    explicit FileAsio(std::string nom) : coeur_(std::make_shared<Coeur>(std::move(nom))) {
        fil_ = std::thread([c = coeur_] { boucleDeFile(c); });
    }

    ~FileAsio() override {
        coeur_->garde.reset();
        coeur_->io.stop();
        // The last reference can go away inside one of the queue's own blocks: the thread then ends by
        // itself once that block returns, keeping the io_context alive until then.
        if (fil_.get_id() == std::this_thread::get_id())
            fil_.detach();
        else
            fil_.join();
    }

    const std::string& nom() const override { return coeur_->nom; }

    void async(std::function<void()> bloc) override {
        if (!bloc) return;
        asio::post(coeur_->io, std::move(bloc));
    }

    void sync(std::function<void()> bloc) override {
        if (!bloc) return;
        // Waiting for ourselves would never end: from the queue's own thread the block runs at once.
        if (estCourante()) {
            bloc();
            return;
        }
        std::promise<void> fait;
        auto attente = fait.get_future();
        asio::post(coeur_->io, [&bloc, &fait] {
            try {
                bloc();
                fait.set_value();
            } catch (...) {
                fait.set_exception(std::current_exception());
            }
        });
        attente.get();
    }

    void apres(double secondes, std::function<void()> bloc) override {
        if (!bloc) return;
        auto minuteur = std::make_shared<asio::steady_timer>(coeur_->io, duree(secondes));
        minuteur->async_wait([minuteur, b = std::move(bloc)](const asio::error_code& ec) {
            if (!ec) b();
        });
    }

    std::unique_ptr<Source> repeter(double premier, double periode, std::function<void()> bloc) override {
        if (!bloc) return std::make_unique<SourceInerte>();
        auto m = std::make_shared<Minuteur>(coeur_, std::move(bloc), HorlogeStable::now() + duree(premier),
                                            dureePeriode(periode));
        {
            std::lock_guard<std::mutex> l(m->m);
            m->armer(m->origine);
        }
        return std::make_unique<SourceMinuteur>(std::move(m));
    }

    std::unique_ptr<Source> surLisible(int fd, std::function<void()> bloc) override {
        return surveiller(fd, asio::posix::descriptor_base::wait_read, std::move(bloc));
    }

    std::unique_ptr<Source> surInscriptible(int fd, std::function<void()> bloc) override {
        return surveiller(fd, asio::posix::descriptor_base::wait_write, std::move(bloc));
    }

    bool estCourante() const override { return coeurCourant == coeur_.get(); }

    double instant() const override {
        return std::chrono::duration<double>(HorlogeStable::now().time_since_epoch()).count();
    }

private:
    std::unique_ptr<Source> surveiller(int fd, asio::posix::descriptor_base::wait_type sens,
                                       std::function<void()> bloc) {
        if (!bloc) return std::make_unique<SourceInerte>();
        int copie = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (copie < 0) {
            int e = fd >= 0 ? errno : EBADF;
            journaliser("Impossible de surveiller le descripteur " + std::to_string(fd) + " dans la file " +
                        coeur_->nom + " : " + std::strerror(e));
            return std::make_unique<SourceInerte>();
        }
        auto v = std::make_shared<Veilleur>(coeur_, sens, std::move(bloc));
        std::lock_guard<std::mutex> l(v->m);
        asio::error_code ec;
        v->descripteur.assign(copie, ec);
        if (ec) {
            ::close(copie);
            journaliser("Impossible de surveiller le descripteur " + std::to_string(fd) + " dans la file " +
                        coeur_->nom + " : " + ec.message());
            v->annule = true;
            return std::make_unique<SourceInerte>();
        }
        v->armer();
        return std::make_unique<SourceDescripteur>(std::move(v));
    }

    std::shared_ptr<Coeur> coeur_;
    std::thread fil_;
};

// ---------------------------------------------------------------------------------------------------
// The manual queue

thread_local const void* fileManuelleCourante = nullptr;

struct MinuteurManuel {
    std::function<void()> bloc;
    double origine = 0;
    double periode = 0;
    bool annule = false;
    bool enCours = false;
};

struct VeilleurManuel {
    int fd = -1;
    short evenements = 0;
    std::function<void()> bloc;
    bool annule = false;
    bool enCours = false;
};

// The manual queue's state (FileManuelle::Etat is only a name for it, so that the helpers below can use it).
struct EtatManuel {
    std::string nom;
    mutable std::mutex m;
    std::condition_variable cv;
    double maintenant = 0;
    uint64_t ordre = 0;  // arrival order among blocks due at the same instant
    struct Entree {
        std::function<void()> bloc;                  // a block or a one-shot timer
        std::shared_ptr<MinuteurManuel> repetition;  // or a repeating timer
    };
    std::map<std::pair<double, uint64_t>, Entree> echeancier;
    std::set<std::shared_ptr<MinuteurManuel>> minuteurs;  // live repeating timers
    std::vector<std::shared_ptr<VeilleurManuel>> veilleurs;
    std::thread::id proprietaire = std::this_thread::get_id();
    bool detruite = false;

    // Called with m held.
    void planifier(double echeance, Entree e) { echeancier.emplace(std::make_pair(echeance, ordre++), std::move(e)); }
};

}  // namespace

struct FileManuelle::Etat : EtatManuel {};

namespace {

// Beyond this many blocks in one executerPret(), something re-queues itself forever.
constexpr size_t plafondBlocs = 1'000'000;

// A timer or a descriptor watch of the manual queue; `retirer` takes it out of the queue's tables.
template <typename Element>
class SourceManuelle final : public Source {
public:
    using Retrait = void (*)(EtatManuel&, const std::shared_ptr<Element>&);
    SourceManuelle(std::weak_ptr<EtatManuel> e, std::shared_ptr<Element> x, Retrait retirer)
        : etat_(std::move(e)), x_(std::move(x)), retirer_(retirer) {}
    ~SourceManuelle() override { annuler(); }
    void annuler() override {
        BlocAJeter jete;
        auto etat = etat_.lock();
        if (!etat) {
            x_->annule = true;
            if (!x_->enCours) jete.bloc = std::move(x_->bloc);
            return;
        }
        std::lock_guard<std::mutex> l(etat->m);
        if (x_->annule) return;
        x_->annule = true;
        retirer_(*etat, x_);
        if (!x_->enCours) jete.bloc = std::move(x_->bloc);
    }

private:
    std::weak_ptr<EtatManuel> etat_;
    std::shared_ptr<Element> x_;
    Retrait retirer_;
};

void retirerMinuteur(EtatManuel& e, const std::shared_ptr<MinuteurManuel>& m) { e.minuteurs.erase(m); }
void retirerVeilleur(EtatManuel& e, const std::shared_ptr<VeilleurManuel>& v) { std::erase(e.veilleurs, v); }

// Marks the calling thread as running the manual queue's blocks for the scope.
class ExecutionManuelle {
public:
    explicit ExecutionManuelle(const void* file) : precedente_(fileManuelleCourante) { fileManuelleCourante = file; }
    ~ExecutionManuelle() { fileManuelleCourante = precedente_; }

private:
    const void* precedente_;
};

// Runs the earliest block due at the queue's current instant. False when nothing is due.
bool executerUnBlocDu(EtatManuel& etat) {
    std::unique_lock<std::mutex> l(etat.m);
    EtatManuel::Entree entree;
    for (;;) {
        auto it = etat.echeancier.begin();
        if (it == etat.echeancier.end() || it->first.first > etat.maintenant) return false;
        entree = std::move(it->second);
        etat.echeancier.erase(it);
        if (!entree.repetition || !entree.repetition->annule) break;  // cancelled timers are dropped here
    }
    if (!entree.repetition) {
        l.unlock();
        entree.bloc();
        return true;
    }
    auto& r = *entree.repetition;
    r.enCours = true;
    l.unlock();
    std::exception_ptr erreur = capturer(r.bloc);
    BlocAJeter jete;
    l.lock();
    r.enCours = false;
    if (r.annule) {
        jete.bloc = std::move(r.bloc);
    } else {
        // The first deadline after now, counted from the first one: as time is moved to each deadline in
        // turn, that is simply the next one.
        double k = std::floor((etat.maintenant - r.origine) / r.periode) + 1;
        if (k < 1) k = 1;
        etat.planifier(r.origine + k * r.periode, std::move(entree));
    }
    l.unlock();
    if (erreur) std::rethrow_exception(erreur);
    return true;
}

// Polls every descriptor source once (without waiting) and runs those that are ready. Returns how many ran.
size_t sonderDescripteurs(EtatManuel& etat) {
    std::vector<std::shared_ptr<VeilleurManuel>> veilleurs;
    {
        std::lock_guard<std::mutex> l(etat.m);
        veilleurs = etat.veilleurs;
    }
    size_t n = 0;
    for (auto& v : veilleurs) {
        {
            std::lock_guard<std::mutex> l(etat.m);
            if (v->annule) continue;
        }
        pollfd p{v->fd, v->evenements, 0};
        int r;
        do {
            r = ::poll(&p, 1, 0);
        } while (r < 0 && errno == EINTR);
        if (r <= 0 || (p.revents & POLLNVAL) || !(p.revents & (v->evenements | POLLHUP | POLLERR))) continue;
        {
            std::lock_guard<std::mutex> l(etat.m);
            if (v->annule) continue;
            v->enCours = true;
        }
        std::exception_ptr erreur = capturer(v->bloc);
        BlocAJeter jete;
        {
            std::lock_guard<std::mutex> l(etat.m);
            v->enCours = false;
            if (v->annule) jete.bloc = std::move(v->bloc);
        }
        ++n;
        if (erreur) std::rethrow_exception(erreur);
    }
    return n;
}

}  // namespace

FileManuelle::FileManuelle(std::string nom) : etat_(std::make_shared<Etat>()) { etat_->nom = std::move(nom); }

FileManuelle::~FileManuelle() {
    std::map<std::pair<double, uint64_t>, EtatManuel::Entree> jetes;
    {
        std::lock_guard<std::mutex> l(etat_->m);
        etat_->detruite = true;
        jetes.swap(etat_->echeancier);
        etat_->cv.notify_all();
    }
}

const std::string& FileManuelle::nom() const { return etat_->nom; }

void FileManuelle::async(std::function<void()> bloc) {
    if (!bloc) return;
    std::lock_guard<std::mutex> l(etat_->m);
    etat_->planifier(etat_->maintenant, EtatManuel::Entree{std::move(bloc), nullptr});
}

void FileManuelle::sync(std::function<void()> bloc) {
    if (!bloc) return;
    if (estCourante()) {
        bloc();
        return;
    }
    // From another thread: the block waits for the test's thread to run the queue.
    struct Attente {
        bool fait = false;
        std::exception_ptr erreur;
    };
    auto attente = std::make_shared<Attente>();
    auto etat = etat_;
    std::unique_lock<std::mutex> l(etat->m);
    etat->planifier(etat->maintenant, EtatManuel::Entree{[attente, etat, &bloc] {
                                                       std::exception_ptr erreur = capturer(bloc);
                                                       std::lock_guard<std::mutex> l2(etat->m);
                                                       attente->erreur = erreur;
                                                       attente->fait = true;
                                                       etat->cv.notify_all();
                                                   },
                                                   nullptr});
    etat->cv.wait(l, [&] { return attente->fait || etat->detruite; });
    if (!attente->fait) throw std::runtime_error("File " + etat->nom + " détruite avant d'avoir exécuté le bloc.");
    if (attente->erreur) std::rethrow_exception(attente->erreur);
}

void FileManuelle::apres(double secondes, std::function<void()> bloc) {
    if (!bloc) return;
    std::lock_guard<std::mutex> l(etat_->m);
    double echeance = etat_->maintenant + (secondes > 0 ? secondes : 0);
    etat_->planifier(echeance, EtatManuel::Entree{std::move(bloc), nullptr});
}

std::unique_ptr<Source> FileManuelle::repeter(double premier, double periode, std::function<void()> bloc) {
    if (!bloc) return std::make_unique<SourceInerte>();
    auto m = std::make_shared<MinuteurManuel>();
    m->bloc = std::move(bloc);
    m->periode = periode >= 0.001 ? periode : 0.001;
    std::lock_guard<std::mutex> l(etat_->m);
    m->origine = etat_->maintenant + (premier > 0 ? premier : 0);
    etat_->minuteurs.insert(m);
    etat_->planifier(m->origine, EtatManuel::Entree{nullptr, m});
    return std::make_unique<SourceManuelle<MinuteurManuel>>(etat_, std::move(m), retirerMinuteur);
}

std::unique_ptr<Source> FileManuelle::surLisible(int fd, std::function<void()> bloc) {
    return veiller(fd, POLLIN, std::move(bloc));
}

std::unique_ptr<Source> FileManuelle::surInscriptible(int fd, std::function<void()> bloc) {
    return veiller(fd, POLLOUT, std::move(bloc));
}

std::unique_ptr<Source> FileManuelle::veiller(int fd, short evenements, std::function<void()> bloc) {
    if (!bloc) return std::make_unique<SourceInerte>();
    auto v = std::make_shared<VeilleurManuel>();
    v->fd = fd;
    v->evenements = evenements;
    v->bloc = std::move(bloc);
    std::lock_guard<std::mutex> l(etat_->m);
    etat_->veilleurs.push_back(v);
    return std::make_unique<SourceManuelle<VeilleurManuel>>(etat_, std::move(v), retirerVeilleur);
}

bool FileManuelle::estCourante() const {
    return fileManuelleCourante == this || std::this_thread::get_id() == etat_->proprietaire;
}

double FileManuelle::instant() const {
    std::lock_guard<std::mutex> l(etat_->m);
    return etat_->maintenant;
}

size_t FileManuelle::executerPret() {
    ExecutionManuelle marque(this);
    auto etat = etat_;
    size_t n = 0;
    for (;;) {
        bool actif = false;
        while (executerUnBlocDu(*etat)) {
            actif = true;
            if (++n > plafondBlocs)
                throw std::logic_error("La file " + etat->nom + " ne se vide jamais : un bloc se replanifie sans fin.");
        }
        size_t k = sonderDescripteurs(*etat);
        if (k == 0 && !actif) break;
        n += k;
        if (n > plafondBlocs)
            throw std::logic_error("La file " + etat->nom + " ne se vide jamais : un descripteur reste prêt sans fin.");
    }
    return n;
}

void FileManuelle::avancer(double secondes) {
    if (!(secondes > 0)) {
        executerPret();
        return;
    }
    avancerJusqua(instant() + secondes);
}

void FileManuelle::avancerJusqua(double cible) {
    executerPret();
    for (;;) {
        {
            std::lock_guard<std::mutex> l(etat_->m);
            auto it = etat_->echeancier.begin();
            if (it == etat_->echeancier.end() || !(it->first.first <= cible)) {
                if (cible > etat_->maintenant) etat_->maintenant = cible;
                break;
            }
            if (it->first.first > etat_->maintenant) etat_->maintenant = it->first.first;
        }
        executerPret();
    }
    executerPret();
}

size_t FileManuelle::nombreMinuteurs() const {
    std::lock_guard<std::mutex> l(etat_->m);
    return etat_->minuteurs.size();
}

std::shared_ptr<FileSerie> creerFileSerie(const std::string& nom) { return std::make_shared<FileAsio>(nom); }

void bouclePrincipale() {
    for (;;) ::pause();
}

void nommerFilCourant(const std::string& nom) { pthread_setname_np(pthread_self(), nomDeThread(nom).c_str()); }

}  // namespace sentrelle::plateforme
