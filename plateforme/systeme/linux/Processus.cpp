#include "plateforme/systeme/Processus.hpp"

#include <algorithm>
#include <pthread.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plateforme/base/Reglages.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "plateforme/systeme/SimulationPaquets.hpp"
#include "plateforme/base/Texte.hpp"

extern char** environ;

namespace sentrelle::plateforme {

[[noreturn]] void terminerProcessus(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

uint32_t uidEffectif() { return ::geteuid(); }

std::string cheminExecutableCourant() {
    char tampon[4096];
    ssize_t n = ::readlink("/proc/self/exe", tampon, sizeof tampon);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof tampon) return {};
    return std::string(tampon, static_cast<size_t>(n));
}

void sortieParLignes() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void ignorerSignauxTubes() { ::signal(SIGPIPE, SIG_IGN); }

void effacerArgument(char* argument) {
    if (argument) std::memset(argument, 0, std::strlen(argument));
}

namespace {
constexpr size_t sortieMax = 16u << 20;

double secondesMonotones() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ResultatCommande executerProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                                   double delaiMaxSecondes) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return {-1, std::string("Lancement impossible : ") + std::strerror(errno)};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, tube[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, tube[1], STDERR_FILENO);
    // Nothing of ours but the three standard descriptors reaches the tool.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    sigset_t defaut;
    sigemptyset(&defaut);
    sigaddset(&defaut, SIGPIPE);
    sigset_t vide;
    sigemptyset(&vide);
    posix_spawnattr_setsigdefault(&attributs, &defaut);
    posix_spawnattr_setsigmask(&attributs, &vide);
    // Its own process group, so a time-out ends whatever it started too.
    posix_spawnattr_setpgroup(&attributs, 0);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programme.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int err = ::posix_spawn(&pid, programme.c_str(), &actions, &attributs, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    ::close(tube[1]);
    if (err != 0) {
        ::close(tube[0]);
        return {-1, std::string("Lancement impossible : ") + std::strerror(err)};
    }

    std::string sortie;
    double limite = secondesMonotones() + delaiMaxSecondes;
    bool delaiDepasse = false;
    char tampon[16384];
    for (;;) {
        double reste = limite - secondesMonotones();
        if (reste <= 0) {
            delaiDepasse = true;
            break;
        }
        struct pollfd p {tube[0], POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(reste * 1000) + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        ssize_t n = ::read(tube[0], tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (sortie.size() < sortieMax) sortie.append(tampon, static_cast<size_t>(std::min<size_t>(n, sortieMax - sortie.size())));
    }
    ::close(tube[0]);
    if (delaiDepasse) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    if (delaiDepasse) return {-1, "Délai dépassé : " + programme + " arrêté."};
    int32_t code = WIFEXITED(statut) ? WEXITSTATUS(statut) : (WIFSIGNALED(statut) ? 128 + WTERMSIG(statut) : -1);
    return {code, reparerUTF8(sortie)};
}

namespace {
std::mutex verrouExecuteur;
std::shared_ptr<ExecuteurCommandes> executeurInstalle;
std::shared_ptr<ExecuteurCommandes> executeurDesReglages;

class ExecuteurReel : public ExecuteurCommandes {
public:
    ResultatCommande executer(const std::string& programme, const std::vector<std::string>& arguments) override {
        return executerProgramme(programme, arguments);
    }
};

}  // namespace

std::shared_ptr<ExecuteurCommandes> executeurCourant() {
    std::lock_guard<std::mutex> g(verrouExecuteur);
    if (executeurInstalle) return executeurInstalle;
    if (!executeurDesReglages) {
        if (reglages().executeur == "simule") {
            // The simulated macOS answers every tool, the package tools of the self-update included.
            auto simulation = simulationPartagee();
            ajouterOutilsPaquets(*simulation);
            executeurDesReglages = simulation;
        } else {
            executeurDesReglages = std::make_shared<ExecuteurReel>();
        }
    }
    return executeurDesReglages;
}

ResultatCommande executer(const std::string& programme, const std::vector<std::string>& arguments) {
    return executeurCourant()->executer(programme, arguments);
}

void definirExecuteur(std::shared_ptr<ExecuteurCommandes> e) {
    std::lock_guard<std::mutex> g(verrouExecuteur);
    executeurInstalle = std::move(e);
}

}  // namespace sentrelle::plateforme
