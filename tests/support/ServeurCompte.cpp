// The account-server stand-in over cpp-httplib.
#include "support/ServeurCompte.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "commun/Json.hpp"
#include "support/CertificatTest.hpp"

namespace sentrelle::tests {

namespace {

std::string minuscules(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

bool finitPar(const std::string& texte, const std::string& fin) {
    return texte.size() >= fin.size() && texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0;
}

ReponseProgrammee json(const std::string& corps, int statut = 200) {
    ReponseProgrammee r;
    r.statut = statut;
    r.corps = corps;
    return r;
}

}  // namespace

struct ServeurCompte::Impl {
    std::unique_ptr<httplib::Server> serveur;
    // A reply's wait ends early when the server stops, so a long one costs the test nothing.
    std::mutex verrouAttente;
    std::condition_variable finAttente;
    bool fin = false;
};

ServeurCompte::ServeurCompte(bool tls) : impl_(std::make_unique<Impl>()), tls_(tls) {
    char modele[] = "/tmp/sentrelle-compte-XXXXXX";
    if (!::mkdtemp(modele)) throw std::runtime_error("dossier temporaire impossible");
    dossier_ = modele;
    if (tls_) {
        CertificatTest certificats = creerCertificatTest(dossier_, "compte");
        fichierCA_ = certificats.autorite;
        auto s = std::make_unique<httplib::SSLServer>(certificats.certificat.c_str(), certificats.cle.c_str());
        if (!s->is_valid()) throw std::runtime_error("serveur TLS de test invalide");
        impl_->serveur = std::move(s);
    } else {
        impl_->serveur = std::make_unique<httplib::Server>();
    }
    auto& srv = *impl_->serveur;
    srv.set_keep_alive_max_count(100);
    auto gestion = [this](const httplib::Request& req, httplib::Response& res) {
        RequeteRecue r;
        r.methode = req.method;
        r.chemin = req.path;
        size_t q = req.target.find('?');
        if (q != std::string::npos) r.requeteBrute = req.target.substr(q + 1);
        for (const auto& [n, v] : req.params) r.parametres.emplace(n, v);
        for (const auto& [n, v] : req.headers) r.entetes[minuscules(n)] = v;
        r.corps = req.body;
        {
            std::lock_guard<std::mutex> l(verrou_);
            recues_.push_back(r);
        }
        ReponseProgrammee rep = repondre(r);
        if (rep.delaiSecondes > 0) {
            std::unique_lock<std::mutex> l(impl_->verrouAttente);
            impl_->finAttente.wait_for(l, std::chrono::duration<double>(rep.delaiSecondes), [this] { return impl_->fin; });
        }
        res.status = rep.statut;
        res.set_content(rep.corps, rep.typeContenu.c_str());
    };
    srv.Get(".*", gestion);
    srv.Post(".*", gestion);
    srv.Put(".*", gestion);
    srv.Delete(".*", gestion);
    port_ = srv.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("port de test indisponible");
    fil_ = std::thread([this] { impl_->serveur->listen_after_bind(); });
    for (int i = 0; i < 5000 && !srv.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ServeurCompte::~ServeurCompte() {
    {
        std::lock_guard<std::mutex> l(impl_->verrouAttente);
        impl_->fin = true;
    }
    impl_->finAttente.notify_all();
    impl_->serveur->stop();
    if (fil_.joinable()) fil_.join();
    std::error_code ec;
    std::filesystem::remove_all(dossier_, ec);
}

std::string ServeurCompte::base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void ServeurCompte::programmer(const std::string& chemin, ReponseProgrammee reponse) {
    std::lock_guard<std::mutex> l(verrou_);
    programmees_[chemin] = std::move(reponse);
}

void ServeurCompte::programmer(std::function<std::optional<ReponseProgrammee>(const RequeteRecue&)> f) {
    std::lock_guard<std::mutex> l(verrou_);
    calcul_ = std::move(f);
}

void ServeurCompte::retablir() {
    std::lock_guard<std::mutex> l(verrou_);
    programmees_.clear();
    calcul_ = nullptr;
}

std::vector<RequeteRecue> ServeurCompte::recues() const {
    std::lock_guard<std::mutex> l(verrou_);
    return recues_;
}

std::vector<RequeteRecue> ServeurCompte::recues(const std::string& chemin) const {
    std::lock_guard<std::mutex> l(verrou_);
    std::vector<RequeteRecue> r;
    for (const auto& q : recues_)
        if (q.chemin == chemin) r.push_back(q);
    return r;
}

void ServeurCompte::effacerRecues() {
    std::lock_guard<std::mutex> l(verrou_);
    recues_.clear();
}

ReponseProgrammee ServeurCompte::repondre(const RequeteRecue& requete) {
    std::function<std::optional<ReponseProgrammee>(const RequeteRecue&)> calcul;
    {
        std::lock_guard<std::mutex> l(verrou_);
        calcul = calcul_;
    }
    if (calcul)
        if (auto r = calcul(requete)) return *r;
    {
        std::lock_guard<std::mutex> l(verrou_);
        auto it = programmees_.find(requete.chemin);
        if (it != programmees_.end()) return it->second;
    }
    const std::string& c = requete.chemin;
    if (finitPar(c, "/validate-client") && requete.methode == "POST") {
        Json reponse = {{"valid", true}, {"token", jetonParDefaut}, {"pin", pinParDefaut},
                        {"prenom", "Camille"}, {"nom", "Martin"}};
        return json(ecrireJSON(reponse));
    }
    if ((finitPar(c, "/heartbeat") || finitPar(c, "/device/update-status") || finitPar(c, "/alert/bypass-attempt")) &&
        requete.methode == "POST")
        return json(R"({"success":true})");
    if (finitPar(c, "/windows-policy") && requete.methode == "GET")
        return json(R"({"windowsPolicy":{"contentFilter":{},"screenTime":{}},"version":1})");
    if (finitPar(c, "/read") && requete.methode == "GET") return json("{}");
    // Site requests: each accepted one joins the list of the device's requests, newest first, pending.
    if (finitPar(c, "/support/request") && requete.methode == "POST") {
        auto corps = analyserJSON(requete.corps);
        if (!corps || !corps->is_object() || !(*corps)["target"].is_string() || !(*corps)["sens"].is_string())
            return json(R"({"success":false,"error":"hostname_invalide"})", 400);
        std::string sens = (*corps)["sens"].get<std::string>();
        Json demande = {{"type", "site"},     {"destinataire", "support"}, {"status", "pending"},
                        {"sens", sens},       {"target", (*corps)["target"]}, {"texteClient", (*corps)["target"]}};
        {
            std::lock_guard<std::mutex> l(verrou_);
            demandesSite_.insert(demandesSite_.begin(), demande);
        }
        return json(ecrireJSON(Json{{"success", true}, {"analyse", sens == "ouvrir"}}));
    }
    if (finitPar(c, "/partner/my-requests") && requete.methode == "GET") {
        std::lock_guard<std::mutex> l(verrou_);
        return json(ecrireJSON(Json{{"requests", demandesSite_}}));
    }
    return json(R"({"error":"Ressource inconnue."})", 404);
}

}  // namespace sentrelle::tests
