#include "support/UnboundDoH.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/CertificatTest.hpp"

namespace sentrelle::tests {

namespace {

double maintenantSecondes() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int lier(int domaine, int type, uint16_t port) {
    const int fd = ::socket(domaine, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r;
    if (domaine == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        int un = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &un, sizeof un);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool adresseDe(const std::string& texte, uint16_t port, sockaddr_storage& a, socklen_t& l) {
    std::memset(&a, 0, sizeof a);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (::inet_pton(AF_INET, texte.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        l = sizeof *v4;
        return true;
    }
    if (::inet_pton(AF_INET6, texte.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        l = sizeof *v6;
        return true;
    }
    return false;
}

bool accepteConnexion(uint16_t port) {
    sockaddr_storage a;
    socklen_t l;
    adresseDe("127.0.0.1", port, a, l);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), l) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

uint16_t portLibre() {
    for (int essai = 0; essai < 200; ++essai) {
        const int t4 = lier(AF_INET, SOCK_STREAM, 0);
        if (t4 < 0) continue;
        sockaddr_in a{};
        socklen_t l = sizeof a;
        ::getsockname(t4, reinterpret_cast<sockaddr*>(&a), &l);
        const uint16_t port = ntohs(a.sin_port);
        const int u4 = lier(AF_INET, SOCK_DGRAM, port);
        const int t6 = lier(AF_INET6, SOCK_STREAM, port);
        const int u6 = lier(AF_INET6, SOCK_DGRAM, port);
        const bool libre = u4 >= 0 && t6 >= 0 && u6 >= 0;
        for (int fd : {t4, u4, t6, u6})
            if (fd >= 0) ::close(fd);
        if (libre) return port;
    }
    throw std::runtime_error("aucun port libre");
}

bool programmeDisponible(const std::string& nom) {
    int statut = 0;
    sortieCommande("command -v " + nom + " >/dev/null 2>&1", &statut);
    return statut == 0;
}

std::string sortieCommande(const std::string& commande, int* statut) {
    std::string sortie;
    FILE* f = ::popen(commande.c_str(), "r");
    if (!f) {
        if (statut) *statut = -1;
        return sortie;
    }
    char tampon[4096];
    size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0) sortie.append(tampon, n);
    const int s = ::pclose(f);
    if (statut) *statut = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return sortie;
}

UnboundDoH::UnboundDoH(Options options) : options_(std::move(options)) {
    char modele[] = "/tmp/sentrelle-unbound-XXXXXX";
    if (!::mkdtemp(modele)) throw std::runtime_error("dossier temporaire impossible");
    dossier_ = modele;
    const CertificatTest c = creerCertificatTest(dossier_, "unbound");
    fichierCA_ = c.autorite;
    certificat_ = c.certificat;
    cle_ = c.cle;
}

UnboundDoH::~UnboundDoH() {
    arreter();
    std::error_code e;
    std::filesystem::remove_all(dossier_, e);
}

std::string UnboundDoH::url() const { return "https://127.0.0.1:" + std::to_string(portDoH_) + "/dns-query"; }
std::string UnboundDoH::base() const { return "https://127.0.0.1:" + std::to_string(portDoH_) + "/"; }

std::string UnboundDoH::journal() const {
    std::ifstream f(dossier_ + "/unbound.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void UnboundDoH::ecrireConfiguration() const {
    std::ofstream f(dossier_ + "/unbound.conf", std::ios::trunc);
    f << "server:\n"
      << "  verbosity: 1\n"
      << "  num-threads: " << options_.fils << "\n"
      << "  do-daemonize: no\n"
      << "  username: \"\"\n"
      << "  chroot: \"\"\n"
      << "  directory: \"" << dossier_ << "\"\n"
      << "  pidfile: \"\"\n"
      << "  use-syslog: no\n"
      << "  interface: 127.0.0.1@" << portDNS_ << "\n"
      << "  interface: 127.0.0.1@" << portDoH_ << "\n"
      << "  port: " << portDNS_ << "\n"
      << "  https-port: " << portDoH_ << "\n"
      << "  tls-service-key: \"" << cle_ << "\"\n"
      << "  tls-service-pem: \"" << certificat_ << "\"\n"
      << "  http-endpoint: \"/dns-query\"\n"
      << "  http-max-streams: " << options_.fluxParConnexion << "\n"
      << "  do-ip6: no\n"
      << "  so-reuseport: no\n"
      << "  access-control: 127.0.0.0/8 allow\n"
      << "  incoming-num-tcp: 1000\n"
      << "  rrset-roundrobin: no\n"
      // Local data only: every other name is answered NXDOMAIN here, so nothing ever leaves the machine.
      << "  module-config: \"iterator\"\n"
      << "  local-zone: \".\" static\n";
    for (const auto& d : options_.donneesLocales) f << "  local-data: '" << d << "'\n";
    for (const auto& l : options_.lignes) f << "  " << l << "\n";
    f << "remote-control:\n  control-enable: no\n";
}

void UnboundDoH::demarrer() {
    if (pid_ > 0) return;
    const bool premier = portDoH_ == 0;
    for (int essai = 0; essai < (premier ? 5 : 1); ++essai) {
        if (premier) {
            portDNS_ = portLibre();
            do {
                portDoH_ = portLibre();
            } while (portDoH_ == portDNS_);
        }
        ecrireConfiguration();
        const std::string conf = dossier_ + "/unbound.conf";
        const std::string log = dossier_ + "/unbound.log";
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork impossible");
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            const int nul = ::open("/dev/null", O_RDONLY);
            if (nul >= 0) ::dup2(nul, 0);
            ::execlp("unbound", "unbound", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pid_ = pid;
        const double limite = maintenantSecondes() + 15;
        while (maintenantSecondes() < limite) {
            int statut;
            if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (accepteConnexion(portDoH_) && accepteConnexion(portDNS_)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) arreter();
    }
    throw std::runtime_error("unbound ne démarre pas :\n" + journal());
}

void UnboundDoH::arreter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const double limite = maintenantSecondes() + 10;
    int statut;
    while (::waitpid(pid_, &statut, WNOHANG) == 0) {
        if (maintenantSecondes() > limite) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &statut, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::optional<std::string> echangeUDP(const std::string& adresse, uint16_t port, const std::string& octets,
                                      double delaiSecondes) {
    sockaddr_storage a;
    socklen_t l;
    if (!adresseDe(adresse, port, a, l)) return std::nullopt;
    const int fd = ::socket(a.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> reponse;
    if (::sendto(fd, octets.data(), octets.size(), 0, reinterpret_cast<sockaddr*>(&a), l) ==
        static_cast<ssize_t>(octets.size())) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(delaiSecondes * 1000)) == 1) {
            std::string tampon(70000, '\0');
            const ssize_t n = ::recv(fd, tampon.data(), tampon.size(), 0);
            if (n >= 0) {
                tampon.resize(static_cast<size_t>(n));
                reponse = std::move(tampon);
            }
        }
    }
    ::close(fd);
    return reponse;
}

ConnexionTCP::ConnexionTCP(const std::string& adresse, uint16_t port) {
    sockaddr_storage a;
    socklen_t l;
    if (!adresseDe(adresse, port, a, l)) return;
    fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), l) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ConnexionTCP::~ConnexionTCP() {
    if (fd_ >= 0) ::close(fd_);
}

bool ConnexionTCP::envoyer(const std::string& octets) {
    size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = ::send(fd_, octets.data() + fait, octets.size() - fait, MSG_NOSIGNAL);
        if (n <= 0) return false;
        fait += static_cast<size_t>(n);
    }
    return true;
}

bool ConnexionTCP::envoyerMessage(const std::string& message) {
    std::string trame;
    trame.push_back(static_cast<char>(message.size() >> 8));
    trame.push_back(static_cast<char>(message.size() & 0xFF));
    trame += message;
    return envoyer(trame);
}

bool ConnexionTCP::lire(double delaiSecondes) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(delaiSecondes * 1000)) != 1) return false;
    char tampon[65536];
    const ssize_t n = ::recv(fd_, tampon, sizeof tampon, 0);
    if (n <= 0) return false;
    tampon_.append(tampon, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> ConnexionTCP::recevoirMessage(double delaiSecondes) {
    const double limite = maintenantSecondes() + delaiSecondes;
    for (;;) {
        if (tampon_.size() >= 2) {
            const size_t n = (static_cast<size_t>(static_cast<uint8_t>(tampon_[0])) << 8) | static_cast<uint8_t>(tampon_[1]);
            if (tampon_.size() >= 2 + n) {
                std::string m = tampon_.substr(2, n);
                tampon_.erase(0, 2 + n);
                return m;
            }
        }
        const double reste = limite - maintenantSecondes();
        if (reste <= 0 || !lire(reste)) return std::nullopt;
    }
}

bool ConnexionTCP::fermeeParLeServeur(double delaiSecondes) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(delaiSecondes * 1000)) != 1) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) <= 0;
}

}  // namespace sentrelle::tests
