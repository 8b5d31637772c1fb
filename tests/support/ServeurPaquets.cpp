#include "support/ServeurPaquets.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/CertificatTest.hpp"

namespace sentrelle::tests {

struct ServeurPaquets::Etat {
    mutable std::mutex verrou;
    mutable std::condition_variable changement;
    std::map<std::string, Reponse> routes;
    std::vector<Json> rapports;
    std::map<std::string, size_t> requetes, requetesHTTP;
    int statutRapports = 200;
    bool arret = false;

    std::unique_ptr<httplib::SSLServer> https;
    std::unique_ptr<httplib::Server> http;
    int portHTTPS = 0, portHTTP = 0;
    std::thread filHTTPS, filHTTP;

    // Sleeps up to `secondes`; false when the server is stopping.
    bool dormir(double secondes) {
        std::unique_lock<std::mutex> g(verrou);
        return !changement.wait_for(g, std::chrono::duration<double>(secondes), [&] { return arret; });
    }

    void servir(const httplib::Request& req, httplib::Response& res, bool chiffre) {
        Reponse r;
        {
            std::lock_guard<std::mutex> g(verrou);
            ++(chiffre ? requetes : requetesHTTP)[req.path];
            auto it = routes.find(req.path);
            if (it == routes.end()) {
                res.status = 404;
                res.set_content("introuvable", "text/plain");
                return;
            }
            r = it->second;
        }
        res.status = r.statut;
        if (!r.redirection.empty()) res.set_header("Location", r.redirection);
        auto corps = std::make_shared<std::string>(r.corps);
        if (r.longueurAnnoncee) {
            res.set_content_provider(*r.longueurAnnoncee, "application/octet-stream",
                                     [this, corps](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < corps->size()) return sink.write(corps->data() + offset, corps->size() - offset);
                                         // Nothing more comes: hold the connection until the client leaves.
                                         dormir(30);
                                         return false;
                                     });
        } else if (r.fragmente) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this, corps, r](size_t offset, httplib::DataSink& sink) {
                    if (r.arretApres && offset >= *r.arretApres) {
                        dormir(60);
                        return false;
                    }
                    if (offset >= corps->size()) {
                        sink.done();
                        return true;
                    }
                    if (offset > 0 && r.pause > 0 && !dormir(r.pause)) return false;
                    size_t n = std::min(r.morceau, corps->size() - offset);
                    if (r.arretApres) n = std::min<size_t>(n, *r.arretApres - offset);
                    return sink.write(corps->data() + offset, n);
                });
        } else {
            res.set_content(r.corps, "application/octet-stream");
        }
    }
};

ServeurPaquets::ServeurPaquets() : etat_(std::make_shared<Etat>()) {
    std::string modele = (std::filesystem::temp_directory_path() / "sentrelle-paquets-XXXXXX").string();
    if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
    dossier_ = modele;
    auto certificats = creerCertificatTest(dossier_, "paquets");
    autorite_ = certificats.autorite;

    auto e = etat_;
    e->https = std::make_unique<httplib::SSLServer>(certificats.certificat.c_str(), certificats.cle.c_str());
    e->http = std::make_unique<httplib::Server>();
    if (!e->https->is_valid()) throw std::runtime_error("serveur HTTPS invalide");
    for (bool chiffre : {true, false}) {
        httplib::Server& s = chiffre ? static_cast<httplib::Server&>(*e->https) : *e->http;
        Etat* brut = e.get();
        s.Get(".*", [brut, chiffre](const httplib::Request& req, httplib::Response& res) {
            brut->servir(req, res, chiffre);
        });
        s.Post("/device/update-status", [brut](const httplib::Request& req, httplib::Response& res) {
            int statut;
            {
                std::lock_guard<std::mutex> g(brut->verrou);
                auto corps = analyserJSON(req.body);
                brut->rapports.push_back(corps ? *corps : Json(req.body));
                statut = brut->statutRapports;
            }
            brut->changement.notify_all();
            res.status = statut;
            res.set_content(statut == 200 ? "{\"success\":true}" : "{\"error\":\"refus\"}", "application/json");
        });
    }
    e->portHTTPS = e->https->bind_to_any_port("127.0.0.1");
    e->portHTTP = e->http->bind_to_any_port("127.0.0.1");
    if (e->portHTTPS <= 0 || e->portHTTP <= 0) throw std::runtime_error("bind 127.0.0.1");
    e->filHTTPS = std::thread([e] { e->https->listen_after_bind(); });
    e->filHTTP = std::thread([e] { e->http->listen_after_bind(); });
    // stop() before the listening loop has started would be lost and leave the thread in accept().
    for (int i = 0; i < 5000 && !(e->https->is_running() && e->http->is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ServeurPaquets::~ServeurPaquets() {
    {
        std::lock_guard<std::mutex> g(etat_->verrou);
        etat_->arret = true;
    }
    etat_->changement.notify_all();
    etat_->https->stop();
    etat_->http->stop();
    if (etat_->filHTTPS.joinable()) etat_->filHTTPS.join();
    if (etat_->filHTTP.joinable()) etat_->filHTTP.join();
    std::error_code ec;
    std::filesystem::remove_all(dossier_, ec);
}

std::string ServeurPaquets::base() const { return "https://127.0.0.1:" + std::to_string(etat_->portHTTPS); }
std::string ServeurPaquets::baseHTTP() const { return "http://127.0.0.1:" + std::to_string(etat_->portHTTP); }

void ServeurPaquets::publier(const std::string& chemin, Reponse reponse) {
    std::lock_guard<std::mutex> g(etat_->verrou);
    etat_->routes[chemin] = std::move(reponse);
}

void ServeurPaquets::statutRapports(int statut) {
    std::lock_guard<std::mutex> g(etat_->verrou);
    etat_->statutRapports = statut;
}

std::vector<Json> ServeurPaquets::rapports() const {
    std::lock_guard<std::mutex> g(etat_->verrou);
    return etat_->rapports;
}

bool ServeurPaquets::attendreRapports(size_t n, double delaiSecondes) const {
    std::unique_lock<std::mutex> g(etat_->verrou);
    return etat_->changement.wait_for(g, std::chrono::duration<double>(delaiSecondes),
                                      [&] { return etat_->rapports.size() >= n; });
}

size_t ServeurPaquets::requetes(const std::string& chemin) const {
    std::lock_guard<std::mutex> g(etat_->verrou);
    auto it = etat_->requetes.find(chemin);
    return it == etat_->requetes.end() ? 0 : it->second;
}

size_t ServeurPaquets::requetesHTTP(const std::string& chemin) const {
    std::lock_guard<std::mutex> g(etat_->verrou);
    auto it = etat_->requetesHTTP.find(chemin);
    return it == etat_->requetesHTTP.end() ? 0 : it->second;
}

}  // namespace sentrelle::tests
