#pragma once
// Serial queues: one thread each, in order, with timers and read/write sources on descriptors.
// Everything scheduled on one queue runs one block at a time, in order.
#include <functional>
#include <memory>
#include <string>

namespace sentrelle::plateforme {

// A repeating timer or a descriptor source; cancelled when annuler() is called or the handle is
// destroyed. Once annuler() returns on the queue's own thread, the handler will not run again.
class Source {
public:
    virtual ~Source() = default;
    virtual void annuler() = 0;
};

class FileSerie {
public:
    virtual ~FileSerie() = default;
    virtual const std::string& nom() const = 0;
    // Runs the block later, on the queue.
    virtual void async(std::function<void()> bloc) = 0;
    // Runs the block on the queue and waits for it. Never call it from the queue itself (it then runs the
    // block at once rather than wait for itself). An exception thrown by the block reaches the caller.
    virtual void sync(std::function<void()> bloc) = 0;
    // Runs the block once, `secondes` from now.
    virtual void apres(double secondes, std::function<void()> bloc) = 0;
    // Repeating timer: first run `premier` seconds from now, then every `periode` seconds. Periods missed
    // while the queue was busy or the machine asleep are skipped: the handler runs once, never in a burst.
    virtual std::unique_ptr<Source> repeter(double premier, double periode, std::function<void()> bloc) = 0;
    // The block runs on the queue each time the descriptor can be read (or written), until cancelled.
    // The descriptor stays the caller's: cancelling never closes it. Cancel the source before closing it.
    virtual std::unique_ptr<Source> surLisible(int fd, std::function<void()> bloc) = 0;
    virtual std::unique_ptr<Source> surInscriptible(int fd, std::function<void()> bloc) = 0;
    // True on the queue's own thread.
    virtual bool estCourante() const = 0;
    // The queue's time in seconds (monotonic; virtual for the manual queue).
    virtual double instant() const = 0;
};

// A queue with its own thread (the thread is named after the queue, cut to 15 characters).
std::shared_ptr<FileSerie> creerFileSerie(const std::string& nom);

// A queue for tests: nothing runs until the test calls avancer() or executerPret(), on the test's thread.
// Time is virtual and starts at 0. Descriptor sources are polled (without waiting) by executerPret().
class FileManuelle : public FileSerie {
public:
    explicit FileManuelle(std::string nom = "manuelle");
    ~FileManuelle() override;
    const std::string& nom() const override;
    void async(std::function<void()> bloc) override;
    void sync(std::function<void()> bloc) override;  // runs at once when called on the test's thread
    void apres(double secondes, std::function<void()> bloc) override;
    std::unique_ptr<Source> repeter(double premier, double periode, std::function<void()> bloc) override;
    std::unique_ptr<Source> surLisible(int fd, std::function<void()> bloc) override;
    std::unique_ptr<Source> surInscriptible(int fd, std::function<void()> bloc) override;
    bool estCourante() const override;
    double instant() const override;

    // Runs every block that is due now (and ready descriptor sources), until nothing more is due.
    // Returns how many blocks ran.
    size_t executerPret();
    // Moves virtual time forward in steps: to the earliest pending deadline, runs everything due then (as
    // executerPret does), and so on up to the target, where time stays. A repeating timer therefore runs at
    // each of its deadlines in turn, in time order with the other blocks, each run seeing instant() equal
    // to that deadline: avancer(300) over repeter(60, 60, ...) made at 0 runs it 5 times, at 60, 120, 180,
    // 240 and 300. Virtual time never holds the queue up, so no period is skipped and no deadline runs twice.
    void avancer(double secondes);
    // Moves virtual time to the given instant.
    void avancerJusqua(double instant);
    // Number of live repeating timers and their periods, for checks.
    size_t nombreMinuteurs() const;

private:
    std::unique_ptr<Source> veiller(int fd, short evenements, std::function<void()> bloc);
    struct Etat;
    std::shared_ptr<Etat> etat_;
};

// Parks the calling (main) thread forever; the process ends through terminerProcessus.
[[noreturn]] void bouclePrincipale();

// Names the calling thread (cut to what the system keeps, never inside a UTF-8 sequence).
void nommerFilCourant(const std::string& nom);

}  // namespace sentrelle::plateforme
