#include "support/ClientAgent.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "plateforme/base/Reglages.hpp"
#include "plateforme/reseau/SocketUnix.hpp"
#include "protection/Globaux.hpp"

extern char** environ;

namespace sentrelle::tests {

namespace {
double instant() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ClientAgent::ClientAgent(const std::string& cheminSocket) : fd_(plateforme::connecterUnix(cheminSocket)) {}

ClientAgent::~ClientAgent() { fermer(); }

void ClientAgent::fermer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ClientAgent::envoyer(const MessageAgent& message) { return envoyerBrut(message.versTexte() + "\n"); }

bool ClientAgent::envoyerBrut(std::string_view octets) {
    if (fd_ < 0) return false;
    return ecrireTout(fd_, octets);
}

std::optional<std::string> ClientAgent::ligne(double delaiSecondes) {
    const double limite = instant() + delaiSecondes;
    bool premier = true;
    while (lignes_.empty()) {
        if (fd_ < 0 || fin_) return std::nullopt;
        double reste = limite - instant();
        // A zero delay still looks once at what has arrived.
        if (reste <= 0 && !premier) return std::nullopt;
        premier = false;
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, reste > 0 ? static_cast<int>(reste * 1000) + 1 : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char tampon[65536];
        ssize_t n = ::read(fd_, tampon, sizeof tampon);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            fin_ = true;
            return std::nullopt;
        }
        for (auto& l : decoupe_.ajouter(std::string_view(tampon, static_cast<size_t>(n)))) lignes_.push_back(std::move(l));
    }
    std::string l = std::move(lignes_.front());
    lignes_.erase(lignes_.begin());
    return l;
}

std::optional<MessageService> ClientAgent::recevoir(double delaiSecondes) {
    const double limite = instant() + delaiSecondes;
    while (true) {
        auto l = ligne(limite - instant());
        if (!l) return std::nullopt;
        if (auto m = MessageService::lire(*l)) return m;
    }
}

std::optional<MessageService> ClientAgent::attendre(const std::string& type, double delaiSecondes) {
    const double limite = instant() + delaiSecondes;
    while (true) {
        auto m = recevoir(limite - instant());
        if (!m) return std::nullopt;
        if (m->type == type) return m;
    }
}

bool ClientAgent::fermeParLeServeur(double delaiSecondes) {
    const double limite = instant() + delaiSecondes;
    while (!fin_) {
        if (instant() >= limite || fd_ < 0) return fin_;
        lignes_.clear();
        (void)ligne(limite - instant());
    }
    return true;
}

bool ClientAgent::silence(double delaiSecondes) { return !ligne(delaiSecondes).has_value(); }

// ----- Background programs ---------------------------------------------------------------------------

ProgrammeEnFond::ProgrammeEnFond(const std::string& programme, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environnement) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string nom = v.substr(0, v.find('='));
        bool remplace = false;
        for (const auto& x : environnement)
            if (x.substr(0, x.find('=')) == nom) remplace = true;
        if (!remplace) env.push_back(v);
    }
    env.insert(env.end(), environnement.begin(), environnement.end());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{programme};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 2);
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    sigset_t aucun;
    sigemptyset(&aucun);
    posix_spawnattr_setsigmask(&attributs, &aucun);
    sigset_t defaut;
    sigemptyset(&defaut);
    sigaddset(&defaut, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributs, &defaut);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int r = ::posix_spawn(&pid_, programme.c_str(), &actions, &attributs, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    ::close(tube[1]);
    if (r != 0) {
        ::close(tube[0]);
        pid_ = -1;
        throw std::runtime_error("lancement de " + programme + " : " + std::strerror(r));
    }
    tube_ = tube[0];
    lecteur_ = std::thread([this] {
        char tampon[4096];
        while (true) {
            ssize_t n = ::read(tube_, tampon, sizeof tampon);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard<std::mutex> l(verrou_);
            sortie_.append(tampon, static_cast<size_t>(n));
        }
    });
}

ProgrammeEnFond::~ProgrammeEnFond() {
    if (pid_ > 0 && !statut_) {
        ::kill(pid_, SIGKILL);
        (void)attendreFin(10);
    }
    if (lecteur_.joinable()) lecteur_.join();
    if (tube_ >= 0) ::close(tube_);
}

std::optional<int> ProgrammeEnFond::attendreFin(double delaiSecondes) {
    if (statut_) return statut_;
    const double limite = instant() + delaiSecondes;
    while (true) {
        int s = 0;
        pid_t r = ::waitpid(pid_, &s, WNOHANG);
        if (r == pid_) {
            statut_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            if (lecteur_.joinable()) lecteur_.join();
            return statut_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (instant() >= limite) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ProgrammeEnFond::signaler(int signal) {
    if (pid_ > 0 && !statut_) ::kill(pid_, signal);
}

std::string ProgrammeEnFond::sortie() const {
    std::lock_guard<std::mutex> l(verrou_);
    return sortie_;
}

bool ProgrammeEnFond::attendreSortie(const std::string& texte, double delaiSecondes) const {
    const double limite = instant() + delaiSecondes;
    while (instant() < limite) {
        if (sortie().find(texte) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return sortie().find(texte) != std::string::npos;
}

std::string cheminClientAgent() { return std::string(SENTRELLE_BIN_DIR) + "/client_agent"; }

std::string installerAgentOfficiel() {
    namespace fs = std::filesystem;
    const std::string cible = sentrelle::cheminAgentOfficiel();
    fs::create_directories(fs::path(cible).parent_path());
    fs::copy_file(cheminClientAgent(), cible, fs::copy_options::overwrite_existing);
    fs::permissions(cible, fs::perms(0755));
    return cible;
}

}  // namespace sentrelle::tests
