#include "support/Racine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "plateforme/base/Reglages.hpp"

extern char** environ;

namespace sentrelle::tests {

RacineTemporaire::RacineTemporaire() {
    std::string modele = (std::filesystem::temp_directory_path() / "sentrelle-test-XXXXXX").string();
    if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
    ::chmod(modele.c_str(), 0755);
    chemin_ = modele;
}

RacineTemporaire::~RacineTemporaire() {
    std::error_code ec;
    std::filesystem::remove_all(chemin_, ec);
}

std::string RacineTemporaire::sous(const std::string& p) const { return chemin_ + (p.empty() || p[0] != '/' ? "/" : "") + p; }

void RacineTemporaire::installer() const {
    auto r = plateforme::reglages();
    r.racine = chemin_;
    plateforme::definirReglages(r);
}

std::string cheminSentrelled() { return std::string(SENTRELLE_BIN_DIR) + "/sentrelled"; }

Sortie lancer(const std::string& programme, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environnement, double delaiMaxSecondes) {
    int sortie[2], erreur[2];
    if (::pipe2(sortie, O_CLOEXEC) != 0 || ::pipe2(erreur, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&a, sortie[1], 1);
    posix_spawn_file_actions_adddup2(&a, erreur[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& e : environnement) env.push_back(e);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(const_cast<char*>(programme.c_str()));
    for (const auto& x : arguments) argv.push_back(const_cast<char*>(x.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int err = ::posix_spawn(&pid, programme.c_str(), &a, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&a);
    ::close(sortie[1]);
    ::close(erreur[1]);
    Sortie s;
    if (err != 0) {
        ::close(sortie[0]);
        ::close(erreur[0]);
        return s;
    }
    auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(delaiMaxSecondes);
    struct pollfd p[2] = {{sortie[0], POLLIN, 0}, {erreur[0], POLLIN, 0}};
    int ouverts = 2;
    char tampon[8192];
    while (ouverts > 0 && std::chrono::steady_clock::now() < fin) {
        if (::poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = ::read(p[i].fd, tampon, sizeof tampon);
            if (n <= 0) {
                ::close(p[i].fd);
                p[i].fd = -1;
                --ouverts;
            } else {
                (i == 0 ? s.sortieStandard : s.erreurStandard).append(tampon, static_cast<size_t>(n));
            }
        }
    }
    for (auto& x : p)
        if (x.fd >= 0) ::close(x.fd);
    if (ouverts > 0) ::kill(pid, SIGKILL);
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    s.statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    return s;
}

}  // namespace sentrelle::tests
