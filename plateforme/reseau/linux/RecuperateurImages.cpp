#include "plateforme/reseau/RecuperateurImages.hpp"

#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "plateforme/base/FileSerie.hpp"
#include "plateforme/reseau/linux/Curl.hpp"

namespace sentrelle::plateforme {

namespace {

struct Reception {
    Reception() = default;
    Reception(const Reception&) = delete;
    Reception& operator=(const Reception&) = delete;
    std::vector<uint8_t> corps;
    size_t tailleMax = 0;
    bool trop = false;
    ImageRecue entetes;  // its body unused
    curl_slist* liste = nullptr;
    ~Reception() { curl_slist_free_all(liste); }
};

// The headers kept, those of the last response (each status line starts a new response).
size_t recevoirEntete(char* donnees, size_t taille, size_t n, void* p) {
    auto* r = static_cast<Reception*>(p);
    std::string_view l(donnees, taille * n);
    if (l.rfind("HTTP/", 0) == 0) r->entetes = ImageRecue{};
    auto deux = l.find(':');
    if (deux == std::string_view::npos) return taille * n;
    std::string nom(l.substr(0, deux));
    for (auto& c : nom) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view v = l.substr(deux + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    if (v.size() > 1024) return taille * n;
    if (nom == "content-type") r->entetes.typeContenu = v;
    else if (nom == "access-control-allow-origin") r->entetes.accesOrigine = v;
    else if (nom == "access-control-allow-credentials") r->entetes.accesIdentifiants = v;
    return taille * n;
}

size_t recevoir(char* donnees, size_t taille, size_t n, void* p) {
    auto* r = static_cast<Reception*>(p);
    size_t total = taille * n;
    if (r->corps.size() + total > r->tailleMax) {
        r->trop = true;
        return 0;  // abandons the transfer
    }
    r->corps.insert(r->corps.end(), donnees, donnees + total);
    return total;
}

bool schemaWeb(const std::string& url) {
    auto deux = url.find(':');
    if (deux == std::string::npos) return false;
    std::string s = url.substr(0, deux);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "http" || s == "https";
}

// The options of one image transfer; `q` and `r` must outlive the handle's transfer.
void preparer(CURL* h, const RequeteImage& q, Reception& r) {
    r.tailleMax = q.tailleMax;
    curl_easy_setopt(h, CURLOPT_URL, q.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(q.delai * 1000));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(q.tailleMax));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_PROXY, q.proxy.c_str());  // empty: none, whatever the environment says
    if (!q.fichierCA.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, q.fichierCA.c_str());
        if (q.nomHoteLibre) curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (!q.referent.empty()) curl_easy_setopt(h, CURLOPT_REFERER, q.referent.c_str());
    if (!q.agentUtilisateur.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, q.agentUtilisateur.c_str());
    if (!q.origine.empty()) {
        r.liste = curl_slist_append(r.liste, ("Origin: " + q.origine).c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, r.liste);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recevoir);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, recevoirEntete);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
}

using Fini = std::function<void(std::optional<ImageRecue>)>;

struct Demande {
    RequeteImage requete;
    std::shared_ptr<FileSerie> retour;
    Fini fini;
};

void repondre(Demande& d, std::optional<ImageRecue> octets) {
    if (!d.retour || !d.fini) return;
    d.retour->async([fini = std::move(d.fini), octets = std::move(octets)]() mutable { fini(std::move(octets)); });
}

// The process's one fetcher: requests wait per page; one thread runs the transfers on a curl multi handle,
// starting the waiting ones page after page as slots free up.
class Recuperateur {
public:
    static Recuperateur& partage() {
        static Recuperateur* r = new Recuperateur;  // lives as long as the process
        return *r;
    }

    void ajouter(Demande d) {
        {
            std::lock_guard<std::mutex> g(verrou_);
            Page& p = pages_[d.requete.page];
            if (p.attente.size() >= attentesParPageMax) {
                repondre(d, std::nullopt);
                return;
            }
            if (p.attente.empty()) tour_.push_back(d.requete.page);
            p.attente.push_back(std::move(d));
            ++enAttente_;
            if (!fil_.joinable()) fil_ = std::thread([this] { boucle(); });
        }
        curl_multi_wakeup(multi_);
    }

    EtatRecuperateur etat() {
        std::lock_guard<std::mutex> g(verrou_);
        return {enVol_, enAttente_};
    }

private:
    struct Page {
        std::deque<Demande> attente;
        size_t enVol = 0;
    };
    struct Transfert {
        Demande demande;
        Reception reception;
        CURL* h = nullptr;
    };

    Recuperateur() {
        initialiserCurl();
        multi_ = curl_multi_init();
        // Idle connections kept for reuse are bounded as the transfers are.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(transfertsMax));
    }

    // The next waiting request that may start, pages taken in turn; none when every slot is taken or no
    // page with requests waiting is under its own cap. Under the lock.
    std::optional<Demande> suivante() {
        if (enVol_ >= transfertsMax) return std::nullopt;
        for (size_t n = tour_.size(); n > 0; --n) {
            uintptr_t id = tour_.front();
            tour_.pop_front();
            Page& p = pages_[id];
            if (p.enVol >= transfertsParPageMax) {
                tour_.push_back(id);
                continue;
            }
            Demande d = std::move(p.attente.front());
            p.attente.pop_front();
            --enAttente_;
            ++p.enVol;
            ++enVol_;
            if (!p.attente.empty()) tour_.push_back(id);
            return d;
        }
        return std::nullopt;
    }

    void demarrer(Demande d) {
        auto* t = new Transfert{std::move(d), {}, curl_easy_init()};
        if (!t->h || !schemaWeb(t->demande.requete.url)) return finir(t, false);
        preparer(t->h, t->demande.requete, t->reception);
        curl_easy_setopt(t->h, CURLOPT_PRIVATE, t);
        if (curl_multi_add_handle(multi_, t->h) != CURLM_OK) finir(t, false);
    }

    void finir(Transfert* t, bool reussi) {
        if (t->h) {
            curl_multi_remove_handle(multi_, t->h);
            curl_easy_cleanup(t->h);
        }
        std::optional<ImageRecue> octets;
        if (reussi && !t->reception.trop) {
            octets = std::move(t->reception.entetes);
            octets->corps = std::move(t->reception.corps);
        }
        repondre(t->demande, std::move(octets));
        {
            std::lock_guard<std::mutex> g(verrou_);
            --enVol_;
            auto it = pages_.find(t->demande.requete.page);
            if (it != pages_.end() && --it->second.enVol == 0 && it->second.attente.empty()) pages_.erase(it);
        }
        delete t;
    }

    [[noreturn]] void boucle() {
        nommerFilCourant("sntr.images");
        for (;;) {
            for (;;) {
                std::optional<Demande> d;
                {
                    std::lock_guard<std::mutex> g(verrou_);
                    d = suivante();
                }
                if (!d) break;
                demarrer(std::move(*d));
            }
            int actifs = 0;
            curl_multi_perform(multi_, &actifs);
            int reste = 0;
            bool finis = false;
            while (CURLMsg* m = curl_multi_info_read(multi_, &reste)) {
                if (m->msg != CURLMSG_DONE) continue;
                Transfert* t = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
                finir(t, m->data.result == CURLE_OK);
                finis = true;
            }
            // Freed slots take the next waiting requests at once.
            if (!finis) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    std::mutex verrou_;
    std::unordered_map<uintptr_t, Page> pages_;
    std::deque<uintptr_t> tour_;  // pages with requests waiting, in turn
    size_t enVol_ = 0, enAttente_ = 0;
    CURLM* multi_ = nullptr;
    std::thread fil_;
};

}  // namespace

std::optional<std::vector<uint8_t>> recupererImageWebBloquant(const RequeteImage& q) {
    if (!schemaWeb(q.url)) return std::nullopt;
    initialiserCurl();
    CURL* h = curl_easy_init();
    if (!h) return std::nullopt;
    Reception r;
    preparer(h, q, r);
    CURLcode c = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (c != CURLE_OK || r.trop) return std::nullopt;
    return std::move(r.corps);
}

void recupererImageWeb(RequeteImage requete, std::shared_ptr<FileSerie> retour,
                       std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
    recupererImageWebEntetes(std::move(requete), std::move(retour), [fini = std::move(fini)](std::optional<ImageRecue> r) {
        if (!r) return fini(std::nullopt);
        fini(std::move(r->corps));
    });
}

void recupererImageWebEntetes(RequeteImage requete, std::shared_ptr<FileSerie> retour, Fini fini) {
    Demande d{std::move(requete), std::move(retour), std::move(fini)};
    if (!schemaWeb(d.requete.url)) return repondre(d, std::nullopt);
    Recuperateur::partage().ajouter(std::move(d));
}

uintptr_t clePage(const void* onglet, const std::optional<std::string>& adresse) {
    // The fragment names a place in the document, not another document.
    const std::string_view a = adresse ? std::string_view(*adresse) : std::string_view();
    const size_t h = std::hash<std::string_view>{}(a.substr(0, a.find('#')));
    return reinterpret_cast<uintptr_t>(onglet) ^ (h + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2));
}

EtatRecuperateur etatRecuperateur() { return Recuperateur::partage().etat(); }

}  // namespace sentrelle::plateforme
