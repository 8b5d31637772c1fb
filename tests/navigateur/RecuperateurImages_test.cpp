// The page-image fetcher against local stand-in sites: bodies whatever the status, the size cap while
// receiving, no scheme but http and https, the referer as given, and the time limit. Then the browser engine's
// fetches: the web view's user agent, and thousands of images at an address that never answers.
#include "plateforme/reseau/RecuperateurImages.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "commun/Json.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/web/VueWebFactice.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;

TEST(RecuperateurImages, CasDeRecuperation) {
    SitesLocaux sites;
    PageLocale image;
    image.typeContenu = "image/png";
    image.corps = "octets";
    sites.servir("img.test", "/a.png", image);
    PageLocale absente = image;
    absente.statut = 404;
    sites.servir("img.test", "/absente.png", absente);
    PageLocale enorme;
    enorme.corps = std::string(8388609, 'x');
    sites.servir("img.test", "/enorme", enorme);
    PageLocale juste;
    juste.corps = std::string(8388608, 'x');
    sites.servir("img.test", "/juste", juste);
    PageLocale lente = image;
    lente.delaiSecondes = 60;  // far past the time-out, whatever the machine
    sites.servir("img.test", "/lente", lente);
    std::string ca = sites.dossier() + "/ca.pem";
    std::ofstream(ca) << sites.certificatPEM();

    auto recuperer = [&](const std::string& url, double delai = 15) {
        plateforme::RequeteImage q;
        q.url = url;
        q.referent = "https://page.test/article";
        q.proxy = sites.proxy();
        q.fichierCA = ca;
        q.nomHoteLibre = true;
        q.delai = delai;
        return plateforme::recupererImageWebBloquant(q);
    };
    auto a = recuperer("https://img.test/a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), "octets");
    auto recue = sites.recues().back();
    EXPECT_EQ(recue.referent, "https://page.test/article");
    EXPECT_TRUE(recuperer("https://img.test/absente.png"));  // a 404 body is still returned
    EXPECT_FALSE(recuperer("https://img.test/enorme"));
    auto j = recuperer("https://img.test/juste");
    ASSERT_TRUE(j);
    EXPECT_EQ(j->size(), 8388608u);
    EXPECT_FALSE(recuperer("file:///etc/hostname"));
    EXPECT_FALSE(recuperer("ftp://img.test/a.png"));
    EXPECT_FALSE(recuperer("https://img.test/lente", 1));
}

namespace {

// A loopback HTTP server. Answering, it keeps each request's head and answers "ok"; silent, it listens and
// never accepts, so a connection is made and no answer ever comes.
class ServeurLocal {
public:
    explicit ServeurLocal(bool repond) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), n), 0);
        EXPECT_EQ(::listen(fd_, 64), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        if (repond) fil_ = std::thread([this] { servir(); });
    }
    ~ServeurLocal() { fermer(); }
    // Stops listening: connections still waiting are reset and later ones refused.
    void fermer() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        if (fil_.joinable()) fil_.join();
        ::close(fd_);
        fd_ = -1;
    }
    std::string url(const std::string& chemin) const { return "http://127.0.0.1:" + std::to_string(port_) + chemin; }
    std::vector<std::string> tetes() {
        std::lock_guard<std::mutex> g(m_);
        return tetes_;
    }

private:
    void servir() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string tete;
            char t[4096];
            while (tete.find("\r\n\r\n") == std::string::npos) {
                ssize_t r = ::read(c, t, sizeof t);
                if (r <= 0) break;
                tete.append(t, static_cast<size_t>(r));
            }
            {
                std::lock_guard<std::mutex> g(m_);
                tetes_.push_back(tete);
            }
            const std::string reponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!::write(c, reponse.data(), reponse.size());
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread fil_;
    std::mutex m_;
    std::vector<std::string> tetes_;
};

size_t entrees(const char* dossier) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dossier)) ++n;
    return n;
}

// Waits (bounded) for a condition that other threads make true.
template <typename P>
bool attendre(P fini, double secondes = 20) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondes);
    while (!fini()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// The browser engine's own fetches go through the one fetcher: a page posting thousands of images at an
// address that never answers holds a few transfers and a bounded queue (the rest get nothing and stay
// hidden), adds no thread per image, leaves the main queue free, and the images of another tab, or of the
// page the tab goes to next, still arrive, sent with the web view's user agent and the page as referer.
// The page posts them under twenty fragment addresses: it is still one page, with one page's bounds.
TEST(RecuperateurImages, MilliersDImagesMuettes) {
    using namespace sentrelle::navigateur;
    ServeurLocal muet(false), serveur(true);
    char modele[] = "/tmp/sentrelle-recup-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    const std::string dossier = modele;
    auto principale = plateforme::creerFileSerie("essai.principale");
    plateforme::ContexteWebFactice contexte;
    auto donnees = DonneesNavigateur::creer(dossier, principale, [] { return 1767225600.0; });
    std::mutex m;
    std::vector<std::string> jugees;
    std::vector<plateforme::VueWebFactice*> vues;
    auto creer = [&] {
        MoteurNavigateur::Dependances d;
        d.file = principale;
        d.fileResolution = principale;
        d.contexte = &contexte;
        d.donnees = donnees.get();
        d.pageAccueil = [] { return std::string("<accueil>"); };
        d.resoudre = [](const std::string&) { return std::vector<std::string>{}; };
        d.preparerAnalyse = [](const std::string&, double, std::function<void(bool)> fini) { fini(true); };
        d.analyserImage = [&](std::vector<uint8_t> o, std::optional<std::string>,
                              std::function<void(std::optional<ImageJugee>)>) {
            std::lock_guard<std::mutex> g(m);
            jugees.emplace_back(o.begin(), o.end());
        };
        auto moteur = MoteurNavigateur::creer(Filtre{}, std::move(d));
        vues.push_back(contexte.vues.back());
        vues.back()->urlCourante = "https://site.fr/page";
        return moteur;
    };
    auto image = [](int n, const std::string& src) {
        Json j = {{"id", "i" + std::to_string(n)}, {"src", src}};
        return ecrireJSON(j);
    };
    std::shared_ptr<MoteurNavigateur> onglet, autre;
    principale->sync([&] {
        onglet = creer();
        autre = creer();
    });
    principale->sync([] {});
    const size_t fils = entrees("/proc/self/task"), descripteurs = entrees("/proc/self/fd");

    // Thousands of messages, each its own block on the main queue as the web view delivers them, the page
    // going from fragment to fragment meanwhile.
    const int nombre = 3000;
    for (int i = 1; i <= nombre; ++i)
        principale->async([&, i, corps = image(i, muet.url("/" + std::to_string(i) + ".png"))] {
            vues[0]->urlCourante = "https://site.fr/page#" + std::to_string(i % 20 + 1);
            onglet->message("sntr", corps, nullptr);
        });
    // Queued from a later block, the mark runs after every block the messages queued.
    std::atomic<bool> passees{false};
    principale->async([&] { principale->async([&] { passees = true; }); });
    ASSERT_TRUE(attendre([&] { return passees.load(); }));
    // With the fetches hanging, the main queue answers at once: not after a fetch's limit.
    const auto debut = std::chrono::steady_clock::now();
    principale->sync([] {});
    EXPECT_LT(std::chrono::steady_clock::now() - debut,
              std::chrono::duration<double>(plateforme::RequeteImage{}.delai / 3));
    // A few transfers hang, a bounded number wait, the rest got nothing.
    ASSERT_TRUE(attendre([] { return plateforme::etatRecuperateur().enVol == plateforme::transfertsParPageMax; }));
    const auto etat = plateforme::etatRecuperateur();
    EXPECT_LE(etat.enAttente, plateforme::attentesParPageMax);
    EXPECT_GE(etat.enAttente, plateforme::attentesParPageMax - plateforme::transfertsParPageMax);
    EXPECT_LE(entrees("/proc/self/task"), fils + 2);
    EXPECT_LE(entrees("/proc/self/fd"), descripteurs + plateforme::transfertsMax + 4);

    // Another tab's image arrives meanwhile.
    principale->sync([&] { autre->message("sntr", image(1, serveur.url("/image.png")), nullptr); });
    ASSERT_TRUE(attendre([&] {
        std::lock_guard<std::mutex> g(m);
        return !jugees.empty();
    }));
    EXPECT_EQ(jugees, std::vector<std::string>{"ok"});
    auto tetes = serveur.tetes();
    ASSERT_EQ(tetes.size(), 1u);
    EXPECT_NE(tetes[0].find(std::string("\r\nUser-Agent: ") + sites::agentUtilisateur + "\r\n"), std::string::npos)
        << tetes[0];
    EXPECT_NE(tetes[0].find("\r\nReferer: https://site.fr/page\r\n"), std::string::npos) << tetes[0];
    // So do the images of the page the first tab goes to next.
    principale->sync([&] {
        vues[0]->urlCourante = "https://site.fr/suite";
        onglet->message("sntr", image(nombre + 1, serveur.url("/suite.png")), nullptr);
    });
    ASSERT_TRUE(attendre([&] {
        std::lock_guard<std::mutex> g(m);
        return jugees.size() == 2;
    }));
    EXPECT_EQ(serveur.tetes().size(), 2u);

    // The silent address goes away: everything waiting ends, and nothing was judged.
    muet.fermer();
    EXPECT_TRUE(attendre([] {
        auto e = plateforme::etatRecuperateur();
        return e.enVol == 0 && e.enAttente == 0;
    }));
    principale->sync([&] {
        onglet.reset();
        autre.reset();
    });
    EXPECT_EQ(jugees.size(), 2u);
    std::filesystem::remove_all(dossier);
}
