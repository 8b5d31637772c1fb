#include "plateforme/RecuperateurImages.hpp"

#include <thread>

#include "plateforme/linux/Curl.hpp"

namespace sentrelle::plateforme {

namespace {

struct Reception {
    std::vector<uint8_t> corps;
    size_t tailleMax = 0;
    bool trop = false;
};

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

}  // namespace

std::optional<std::vector<uint8_t>> recupererImageWebBloquant(const RequeteImage& q) {
    if (!schemaWeb(q.url)) return std::nullopt;
    initialiserCurl();
    CURL* h = curl_easy_init();
    if (!h) return std::nullopt;
    Reception r;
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
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recevoir);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    CURLcode c = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (c != CURLE_OK || r.trop) return std::nullopt;
    return std::move(r.corps);
}

void recupererImageWeb(RequeteImage requete, std::shared_ptr<FileSerie> retour,
                       std::function<void(std::optional<std::vector<uint8_t>>)> fini) {
    std::thread([requete = std::move(requete), retour = std::move(retour), fini = std::move(fini)]() mutable {
        auto octets = recupererImageWebBloquant(requete);
        retour->async([fini = std::move(fini), octets = std::move(octets)]() mutable { fini(std::move(octets)); });
    }).detach();
}

}  // namespace sentrelle::plateforme
