// The main queue on GLib's default main context.
#include "plateforme/interface/FilePrincipale.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "plateforme/base/Journal.hpp"

namespace sentrelle::plateforme {

namespace {

void executerProtege(const std::function<void()>& bloc) {
    try {
        bloc();
    } catch (const std::exception& e) {
        ecrireJournal("com.sentrelle.mac", "sentrelle", std::string("Erreur non rattrapée dans la file principale : ") + e.what());
    } catch (...) {
        ecrireJournal("com.sentrelle.mac", "sentrelle", "Erreur non rattrapée dans la file principale");
    }
}

// Milliseconds for a delay in seconds: negative or NaN means now, absurd values are capped (a year).
guint millisecondes(double secondes) {
    if (!(secondes > 0)) return 0;
    return static_cast<guint>(std::min(secondes, 365.0 * 24 * 3600) * 1000.0 + 0.5);
}

double maintenantMonotone() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// A GLib source owned by a handle: cancelling destroys it; a flag keeps the handler from running once
// cancelled, even when GLib had already picked the source for dispatch.
struct SourceGLib : Source {
    struct Partage {
        std::mutex m;
        GSource* source = nullptr;
        bool annulee = false;
        std::function<void()> bloc;
    };
    std::shared_ptr<Partage> p = std::make_shared<Partage>();

    ~SourceGLib() override { annuler(); }
    void annuler() override {
        GSource* s = nullptr;
        std::function<void()> aJeter;
        {
            std::lock_guard<std::mutex> g(p->m);
            if (p->annulee) return;
            p->annulee = true;
            s = p->source;
            p->source = nullptr;
            aJeter = std::move(p->bloc);
        }
        if (s) {
            g_source_destroy(s);
            g_source_unref(s);
        }
    }
};

// Runs a source's block unless it was cancelled. Returns whether the source still lives.
bool declencher(const std::shared_ptr<SourceGLib::Partage>& p) {
    std::function<void()> bloc;
    {
        std::lock_guard<std::mutex> g(p->m);
        if (p->annulee) return false;
        bloc = p->bloc;
    }
    executerProtege(bloc);
    return true;
}

class FileGLib : public FileSerie {
public:
    FileGLib() : proprietaire_(std::this_thread::get_id()) {}

    const std::string& nom() const override { return nom_; }

    void async(std::function<void()> bloc) override {
        bool reveiller = false;
        {
            std::lock_guard<std::mutex> g(m_);
            attente_.push_back(std::move(bloc));
            if (!reveilPrevu_) reveilPrevu_ = reveiller = true;
        }
        if (reveiller) {
            GSource* s = g_idle_source_new();
            g_source_set_priority(s, G_PRIORITY_DEFAULT);
            g_source_set_callback(s, &FileGLib::vider, this, nullptr);
            g_source_attach(s, nullptr);
            g_source_unref(s);
        }
    }

    void sync(std::function<void()> bloc) override {
        if (estCourante()) {
            bloc();
            return;
        }
        std::promise<void> fini;
        auto resultat = fini.get_future();
        async([&] {
            try {
                bloc();
                fini.set_value();
            } catch (...) {
                fini.set_exception(std::current_exception());
            }
        });
        resultat.get();
    }

    void apres(double secondes, std::function<void()> bloc) override {
        auto* b = new std::function<void()>(std::move(bloc));
        GSource* s = g_timeout_source_new(millisecondes(secondes));
        g_source_set_callback(
            s,
            [](gpointer d) -> gboolean {
                executerProtege(*static_cast<std::function<void()>*>(d));
                return G_SOURCE_REMOVE;
            },
            b, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
        g_source_attach(s, nullptr);
        g_source_unref(s);
    }

    std::unique_ptr<Source> repeter(double premier, double periode, std::function<void()> bloc) override {
        auto source = std::make_unique<SourceGLib>();
        source->p->bloc = std::move(bloc);
        auto etat = std::make_shared<Repetition>();
        etat->partage = source->p;
        etat->periode = std::max(periode, 0.001);
        etat->echeance = maintenantMonotone() + std::max(premier, 0.0);
        armer(etat, premier);
        return source;
    }

    std::unique_ptr<Source> surLisible(int fd, std::function<void()> bloc) override {
        return veiller(fd, G_IO_IN, std::move(bloc));
    }
    std::unique_ptr<Source> surInscriptible(int fd, std::function<void()> bloc) override {
        return veiller(fd, G_IO_OUT, std::move(bloc));
    }

    bool estCourante() const override {
        std::lock_guard<std::mutex> g(m_);
        return std::this_thread::get_id() == proprietaire_;
    }
    double instant() const override { return maintenantMonotone(); }

    void devenirProprietaire() {
        std::lock_guard<std::mutex> g(m_);
        proprietaire_ = std::this_thread::get_id();
    }

private:
    struct Repetition {
        std::shared_ptr<SourceGLib::Partage> partage;
        double periode = 1;
        double echeance = 0;
    };

    // Arms the next run of a repeating timer. Each run moves the deadline by whole periods past now, so
    // periods missed while the loop was busy are skipped rather than run in a burst.
    static void armer(const std::shared_ptr<Repetition>& etat, double delai) {
        auto* e = new std::shared_ptr<Repetition>(etat);
        GSource* s = g_timeout_source_new(millisecondes(delai));
        g_source_set_callback(s, rappel, e, liberer);
        std::lock_guard<std::mutex> g(etat->partage->m);
        if (etat->partage->annulee) {
            g_source_unref(s);
            return;
        }
        etat->partage->source = s;  // the handle keeps a reference until it cancels or the next run
        g_source_attach(s, nullptr);
    }
    static gboolean rappel(gpointer d);
    static void liberer(gpointer d) { delete static_cast<std::shared_ptr<Repetition>*>(d); }

    std::unique_ptr<Source> veiller(int fd, GIOCondition condition, std::function<void()> bloc) {
        auto source = std::make_unique<SourceGLib>();
        source->p->bloc = std::move(bloc);
        auto* p = new std::shared_ptr<SourceGLib::Partage>(source->p);
        GSource* s = g_unix_fd_source_new(fd, static_cast<GIOCondition>(condition | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(
            s,
            G_SOURCE_FUNC(+[](int, GIOCondition, gpointer d) -> gboolean {
                return declencher(*static_cast<std::shared_ptr<SourceGLib::Partage>*>(d)) ? G_SOURCE_CONTINUE
                                                                                          : G_SOURCE_REMOVE;
            }),
            p, [](gpointer d) { delete static_cast<std::shared_ptr<SourceGLib::Partage>*>(d); });
        {
            std::lock_guard<std::mutex> g(source->p->m);
            source->p->source = s;
        }
        g_source_attach(s, nullptr);
        return source;
    }

    // Runs every block posted so far, in order; blocks posted meanwhile wait for the next wake-up.
    static gboolean vider(gpointer d) {
        auto* file = static_cast<FileGLib*>(d);
        std::deque<std::function<void()>> lot;
        {
            std::lock_guard<std::mutex> g(file->m_);
            lot.swap(file->attente_);
            file->reveilPrevu_ = false;
        }
        for (auto& bloc : lot) executerProtege(bloc);
        return G_SOURCE_REMOVE;
    }

    const std::string nom_ = "com.apple.main-thread";
    mutable std::mutex m_;
    std::deque<std::function<void()>> attente_;
    bool reveilPrevu_ = false;
    std::thread::id proprietaire_;
};

gboolean FileGLib::rappel(gpointer d) {
    auto etat = *static_cast<std::shared_ptr<Repetition>*>(d);
    if (!declencher(etat->partage)) return G_SOURCE_REMOVE;
    double maintenant = maintenantMonotone();
    etat->echeance += etat->periode;
    if (etat->echeance <= maintenant)
        etat->echeance += std::ceil((maintenant - etat->echeance) / etat->periode) * etat->periode;
    if (etat->echeance <= maintenant) etat->echeance += etat->periode;
    {
        std::lock_guard<std::mutex> g(etat->partage->m);
        if (etat->partage->annulee) return G_SOURCE_REMOVE;
        if (etat->partage->source) {
            g_source_unref(etat->partage->source);
            etat->partage->source = nullptr;
        }
    }
    // Each run is a one-shot source; the next one is armed for the next deadline.
    armer(etat, etat->echeance - maintenant);
    return G_SOURCE_REMOVE;
}

std::mutex verrouBoucle;
GMainLoop* boucle = nullptr;
bool arretDemande = false;

std::shared_ptr<FileGLib> fileGLib() {
    static std::shared_ptr<FileGLib> file = std::make_shared<FileGLib>();
    return file;
}

}  // namespace

std::shared_ptr<FileSerie> filePrincipale() { return fileGLib(); }

void executerBouclePrincipale() {
    fileGLib()->devenirProprietaire();
    GMainLoop* b = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard<std::mutex> g(verrouBoucle);
        if (arretDemande) {
            arretDemande = false;
            g_main_loop_unref(b);
            return;
        }
        boucle = b;
    }
    g_main_loop_run(b);
    {
        std::lock_guard<std::mutex> g(verrouBoucle);
        boucle = nullptr;
    }
    g_main_loop_unref(b);
}

void arreterBouclePrincipale() {
    std::lock_guard<std::mutex> g(verrouBoucle);
    if (boucle)
        g_main_loop_quit(boucle);
    else
        arretDemande = true;
}

}  // namespace sentrelle::plateforme
