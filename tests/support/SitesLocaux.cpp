// Stand-in web sites: cpp-httplib servers behind a small CONNECT-capable proxy, all on loopback.
#include "support/SitesLocaux.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/CertificatTest.hpp"

namespace sentrelle::tests {

namespace {

std::string minuscules(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

std::string lireTout(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

int connecterLocal(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ecrireTout(int fd, const char* d, size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, d, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        d += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Copies both ways until either side closes.
void relayer(int a, int b) {
    char tampon[16384];
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        if (::poll(p, 2, 30000) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(p[i].fd, tampon, sizeof tampon, 0);
            if (n <= 0) return;
            if (!ecrireTout(p[1 - i].fd, tampon, static_cast<size_t>(n))) return;
        }
    }
}

}  // namespace

struct SitesLocaux::Impl {
    std::unique_ptr<httplib::SSLServer> https;
    std::unique_ptr<httplib::Server> http;
    std::thread filHttps, filHttp, filProxy;
    int portHttps = 0, portHttp = 0, portProxy = 0;
    int priseHttps = -1, priseHttp = -1;  // the servers' listening sockets
    int ecoute = -1;
    int reveil[2] = {-1, -1};
    std::mutex verrou;
    std::set<int> connexions;
    std::vector<std::thread> fils;
    std::atomic<bool> fin{false};
    // A page's wait before answering ends early when the sites stop, so a long one costs the test nothing.
    std::mutex verrouAttente;
    std::condition_variable finAttente;
};

SitesLocaux::SitesLocaux() : impl_(std::make_unique<Impl>()) {
    char modele[] = "/tmp/sentrelle-sites-XXXXXX";
    if (!::mkdtemp(modele)) throw std::runtime_error("dossier temporaire impossible");
    dossier_ = modele;
    CertificatTest c = creerCertificatTest(dossier_, "sites");
    certificatPEM_ = lireTout(c.certificat);
    impl_->https = std::make_unique<httplib::SSLServer>(c.certificat.c_str(), c.cle.c_str());
    if (!impl_->https->is_valid()) throw std::runtime_error("serveur TLS de test invalide");
    impl_->http = std::make_unique<httplib::Server>();
    auto brancher = [this](httplib::Server& srv, bool https) {
        srv.set_keep_alive_max_count(1000);
        // A browser keeps several connections open per host and per context: idle keep-alive connections
        // must not take every worker.
        srv.new_task_queue = [] { return new httplib::ThreadPool(64); };
        // The browser's image fetcher connects for many images at once: the library's backlog of 5 would
        // drop connections for a second. The listening socket is noted here, its backlog raised once bound.
        srv.set_socket_options([this, https](socket_t s) {
            httplib::default_socket_options(s);
            (https ? impl_->priseHttps : impl_->priseHttp) = s;
        });
        auto traiter = [this, https](const httplib::Request& req, httplib::Response& res) {
            RequeteSite r;
            r.https = https;
            r.methode = req.method;
            r.corps = req.body;
            r.cookies = req.get_header_value("Cookie");
            std::string hote = minuscules(req.get_header_value("Host"));
            if (auto d = hote.rfind(':'); d != std::string::npos && hote.find(']') == std::string::npos)
                hote.resize(d);
            r.hote = hote;
            r.chemin = req.path;
            if (auto q = req.target.find('?'); q != std::string::npos) r.requete = req.target.substr(q + 1);
            r.referent = req.get_header_value("Referer");
            PageLocale p = repondre(r);
            if (p.delaiSecondes > 0) {
                std::unique_lock<std::mutex> l(impl_->verrouAttente);
                impl_->finAttente.wait_for(l, std::chrono::duration<double>(p.delaiSecondes),
                                           [this] { return impl_->fin.load(); });
            }
            res.status = p.statut;
            for (const auto& [n, v] : p.entetes) res.set_header(n, v);
            res.set_content(p.corps, p.typeContenu.c_str());
        };
        srv.Get(".*", traiter);
        srv.Post(".*", traiter);
    };
    brancher(*impl_->https, true);
    brancher(*impl_->http, false);
    impl_->portHttps = impl_->https->bind_to_any_port("127.0.0.1");
    impl_->portHttp = impl_->http->bind_to_any_port("127.0.0.1");
    if (impl_->portHttps <= 0 || impl_->portHttp <= 0) throw std::runtime_error("port de test indisponible");
    for (int prise : {impl_->priseHttps, impl_->priseHttp})
        if (prise >= 0) ::listen(prise, 256);
    impl_->filHttps = std::thread([this] { impl_->https->listen_after_bind(); });
    impl_->filHttp = std::thread([this] { impl_->http->listen_after_bind(); });

    impl_->ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (impl_->ecoute < 0 || ::bind(impl_->ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(impl_->ecoute, 64) != 0 || ::getsockname(impl_->ecoute, reinterpret_cast<sockaddr*>(&a), &l) != 0 ||
        ::pipe2(impl_->reveil, O_CLOEXEC) != 0)
        throw std::runtime_error("proxy de test impossible");
    impl_->portProxy = ntohs(a.sin_port);
    impl_->filProxy = std::thread([this] { boucleProxy(); });
    for (int i = 0; i < 5000 && !(impl_->https->is_running() && impl_->http->is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

SitesLocaux::~SitesLocaux() {
    {
        std::lock_guard<std::mutex> l(impl_->verrouAttente);
        impl_->fin = true;
    }
    impl_->finAttente.notify_all();
    (void)!::write(impl_->reveil[1], "x", 1);
    if (impl_->filProxy.joinable()) impl_->filProxy.join();
    {
        std::lock_guard<std::mutex> l(impl_->verrou);
        for (int fd : impl_->connexions) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& f : impl_->fils) f.join();
    ::close(impl_->ecoute);
    ::close(impl_->reveil[0]);
    ::close(impl_->reveil[1]);
    impl_->https->stop();
    impl_->http->stop();
    impl_->filHttps.join();
    impl_->filHttp.join();
    std::error_code ec;
    std::filesystem::remove_all(dossier_, ec);
}

void SitesLocaux::boucleProxy() {
    for (;;) {
        pollfd p[2] = {{impl_->ecoute, POLLIN, 0}, {impl_->reveil[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (impl_->fin || (p[1].revents & POLLIN)) return;
        int client = ::accept4(impl_->ecoute, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> l(impl_->verrou);
        impl_->connexions.insert(client);
        impl_->fils.emplace_back([this, client] {
            std::string tete;
            char c[4096];
            size_t fin = std::string::npos;
            while ((fin = tete.find("\r\n\r\n")) == std::string::npos && tete.size() < 65536) {
                ssize_t n = ::recv(client, c, sizeof c, 0);
                if (n <= 0) break;
                tete.append(c, static_cast<size_t>(n));
            }
            int serveur = -1;
            if (fin != std::string::npos) {
                std::string reste = tete.substr(fin + 4);
                std::string entete = tete.substr(0, fin + 2);
                std::istringstream ligne(entete.substr(0, entete.find("\r\n")));
                std::string methode, cible, version;
                ligne >> methode >> cible >> version;
                if (methode == "CONNECT") {
                    serveur = connecterLocal(impl_->portHttps);
                    const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
                    if (serveur >= 0 && ecrireTout(client, ok, sizeof ok - 1) &&
                        (reste.empty() || ecrireTout(serveur, reste.data(), reste.size())))
                        relayer(client, serveur);
                } else if (cible.rfind("http://", 0) == 0) {
                    // An absolute request: origin form for the server, one request per connection.
                    size_t debutChemin = cible.find('/', 7);
                    std::string chemin = debutChemin == std::string::npos ? "/" : cible.substr(debutChemin);
                    std::string nouvelle = methode + " " + chemin + " " + version + "\r\n";
                    std::istringstream lignes(entete.substr(entete.find("\r\n") + 2));
                    std::string l;
                    while (std::getline(lignes, l)) {
                        if (!l.empty() && l.back() == '\r') l.pop_back();
                        if (l.empty()) continue;
                        std::string nom = minuscules(l.substr(0, l.find(':')));
                        if (nom == "connection" || nom == "proxy-connection" || nom == "keep-alive") continue;
                        nouvelle += l + "\r\n";
                    }
                    nouvelle += "Connection: close\r\n\r\n" + reste;
                    serveur = connecterLocal(impl_->portHttp);
                    if (serveur >= 0 && ecrireTout(serveur, nouvelle.data(), nouvelle.size())) relayer(client, serveur);
                }
            }
            if (serveur >= 0) ::close(serveur);
            std::lock_guard<std::mutex> l(impl_->verrou);
            impl_->connexions.erase(client);
            ::close(client);
        });
    }
}

void SitesLocaux::servir(const std::string& hote, const std::string& chemin, PageLocale page) {
    std::lock_guard<std::mutex> l(verrou_);
    pages_[{minuscules(hote), chemin}] = std::move(page);
}

void SitesLocaux::servir(std::function<std::optional<PageLocale>(const RequeteSite&)> f) {
    std::lock_guard<std::mutex> l(verrou_);
    calcul_ = std::move(f);
}

PageLocale SitesLocaux::repondre(const RequeteSite& r) {
    std::function<std::optional<PageLocale>(const RequeteSite&)> calcul;
    {
        std::lock_guard<std::mutex> l(verrou_);
        recues_.push_back(r);
        calcul = calcul_;
        if (!calcul) {
            auto it = pages_.find({r.hote, r.chemin});
            if (it != pages_.end()) return it->second;
        }
    }
    if (calcul) {
        if (auto p = calcul(r)) return *p;
        std::lock_guard<std::mutex> l(verrou_);
        auto it = pages_.find({r.hote, r.chemin});
        if (it != pages_.end()) return it->second;
    }
    PageLocale introuvable;
    introuvable.statut = 404;
    introuvable.corps = "<!doctype html><title>Introuvable</title><p>Introuvable</p>";
    return introuvable;
}

std::vector<RequeteSite> SitesLocaux::recues() const {
    std::lock_guard<std::mutex> l(verrou_);
    return recues_;
}

bool SitesLocaux::aRecu(const std::string& hote, const std::string& chemin) const {
    std::lock_guard<std::mutex> l(verrou_);
    return std::any_of(recues_.begin(), recues_.end(),
                       [&](const RequeteSite& r) { return r.hote == hote && r.chemin == chemin; });
}

void SitesLocaux::effacerRecues() {
    std::lock_guard<std::mutex> l(verrou_);
    recues_.clear();
}

std::string SitesLocaux::proxy() const { return "http://127.0.0.1:" + std::to_string(impl_->portProxy); }

std::vector<std::string> SitesLocaux::hotes() const {
    std::lock_guard<std::mutex> l(verrou_);
    std::vector<std::string> h;
    for (const auto& [cle, _] : pages_)
        if (std::find(h.begin(), h.end(), cle.first) == h.end()) h.push_back(cle.first);
    return h;
}

std::string SitesLocaux::imagePNG() {
    // 8 x 8 opaque red square.
    static const unsigned char octets[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29,
        0xdc, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x80,
        0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x28, 0xff, 0x3f, 0xc1, 0xce, 0x77, 0xc8, 0x4f, 0x00, 0x00,
        0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(octets), sizeof octets);
}

}  // namespace sentrelle::tests
