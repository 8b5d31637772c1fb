// The simulated desktop's script file.
#include "plateforme/bureau/SimulationBureau.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "plateforme/image/DecodageImage.hpp"
#include "plateforme/base/Fichiers.hpp"

namespace sentrelle::plateforme {

namespace {

using Json = nlohmann::json;

constexpr size_t tailleScriptMax = 1u << 20;
constexpr size_t tailleImageMax = 32u << 20;

bool nombre(const Json& j) { return j.is_number() && std::isfinite(j.get<double>()); }

std::optional<Rect> rectDe(const Json& j) {
    if (!j.is_array() || j.size() != 4) return std::nullopt;
    for (const auto& v : j)
        if (!nombre(v)) return std::nullopt;
    return Rect{j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

bool couleurDe(const Json& j, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (!j.is_array() || j.size() != 3) return false;
    for (const auto& v : j)
        if (!nombre(v)) return false;
    auto octet = [](const Json& v) { return static_cast<uint8_t>(std::clamp(v.get<double>(), 0.0, 255.0)); };
    r = octet(j[0]);
    g = octet(j[1]);
    b = octet(j[2]);
    return true;
}

std::optional<int64_t> entierDe(const Json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    return j.get<int64_t>();
}

std::string dossierDe(const std::string& chemin) {
    auto i = chemin.rfind('/');
    return i == std::string::npos ? "." : chemin.substr(0, i);
}

// "niveau 1000 (220,176 560x448) « caption »".
std::string resume(const Fenetre& f) {
    std::string legende;
    if (auto e = f.chercher<Etiquette>()) legende = " « " + e->texte + " »";
    return "niveau " + NiveauFenetre::nom(f.niveau) + " " + f.cadre().texte() + legende;
}

}  // namespace

SimulationBureau::SimulationBureau(std::string fichier, std::shared_ptr<Application> application,
                                   std::shared_ptr<CaptureEcran> capture, std::shared_ptr<Bureau> bureau,
                                   std::function<void(const std::string&)> journal)
    : fichier_(std::move(fichier)),
      app_(std::move(application)),
      capture_(std::move(capture)),
      bureau_(std::move(bureau)),
      journal_(std::move(journal)) {}

SimulationBureau::~SimulationBureau() { minuteur_.reset(); }

bool SimulationBureau::relire() {
    auto texte = lireFichier(fichier_, tailleScriptMax);
    if (!texte || *texte == derniereVersion_) return false;
    derniereVersion_ = *texte;
    if (appliquer(*texte)) return true;
    if (journal_) journal_("bureau simulé : script illisible, ignoré");
    return false;
}

bool SimulationBureau::appliquer(const std::string& texte) {
    Json j = Json::parse(texte, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    if (auto e = j.find("ecrans"); e != j.end() && e->is_array()) {
        std::vector<Ecran> ecrans;
        for (const auto& x : *e) {
            if (!x.is_object()) return false;
            auto numero = x.contains("numero") ? entierDe(x["numero"]) : std::nullopt;
            auto cadre = x.contains("cadre") ? rectDe(x["cadre"]) : std::nullopt;
            if (!numero || *numero < 0 || *numero > UINT32_MAX || !cadre) return false;
            ecrans.push_back({static_cast<uint32_t>(*numero), *cadre});
        }
        std::optional<uint32_t> principal = ecrans.empty() ? std::nullopt : std::optional<uint32_t>(ecrans[0].numero);
        if (auto p = j.find("principal"); p != j.end()) {
            auto n = entierDe(*p);
            principal = n && *n >= 0 && *n <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(*n)) : std::nullopt;
        }
        if (ecrans != app_->ecrans() || principal != (app_->ecranPrincipal() ? std::optional<uint32_t>(app_->ecranPrincipal()->numero) : std::nullopt))
            app_->definirEcrans(std::move(ecrans), principal);
    }
    if (auto a = j.find("autorisationEcran"); a != j.end() && a->is_boolean()) app_->permissionEcran().definirAccordee(a->get<bool>());
    if (auto a = j.find("accessibilite"); a != j.end() && a->is_boolean()) bureau_->definirAccessibilite(a->get<bool>());
    if (auto a = j.find("erreurContenu"); a != j.end())
        capture_->definirErreurContenu(a->is_string() ? std::optional<std::string>(a->get<std::string>()) : std::nullopt);
    if (auto s = j.find("scenes"); s != j.end() && s->is_object()) {
        for (const auto& [cle, x] : s->items()) {
            if (!x.is_object()) continue;
            uint32_t numero = 0;
            try {
                numero = static_cast<uint32_t>(std::stoul(cle));
            } catch (...) {
                continue;
            }
            Scene scene;
            if (x.contains("fond")) couleurDe(x["fond"], scene.r, scene.g, scene.b);
            if (auto e = x.find("erreur"); e != x.end() && e->is_string()) scene.erreur = e->get<std::string>();
            if (auto i = x.find("image"); i != x.end() && i->is_string()) {
                std::string chemin = i->get<std::string>();
                if (chemin.empty() || chemin[0] != '/') chemin = dossierDe(fichier_) + "/" + chemin;
                if (auto octets = lireFichier(chemin, tailleImageMax)) {
                    auto image = decoderImage(std::span(reinterpret_cast<const uint8_t*>(octets->data()), octets->size()), 4096);
                    if (image) scene.image = std::move(*image);
                }
                if (!scene.image && journal_) journal_("bureau simulé : image illisible " + chemin);
            }
            if (auto r = x.find("rectangles"); r != x.end() && r->is_array())
                for (const auto& y : *r) {
                    if (!y.is_object() || !y.contains("zone")) continue;
                    RectangleScene rs;
                    auto zone = rectDe(y["zone"]);
                    if (!zone) continue;
                    rs.zone = {zone->x, zone->y, zone->largeur, zone->hauteur};
                    if (y.contains("couleur")) couleurDe(y["couleur"], rs.r, rs.g, rs.b);
                    scene.rectangles.push_back(rs);
                }
            capture_->definirScene(numero, std::move(scene));
        }
    }
    if (auto a = j.find("applicationFrontale"); a != j.end()) {
        std::optional<ApplicationOuverte> frontale;
        if (a->is_object() && a->contains("pid") && entierDe((*a)["pid"])) {
            ApplicationOuverte o;
            o.pid = *entierDe((*a)["pid"]);
            if (auto i = a->find("identifiant"); i != a->end() && i->is_string()) o.identifiant = i->get<std::string>();
            if (auto n = a->find("nom"); n != a->end() && n->is_string()) o.nom = n->get<std::string>();
            frontale = o;
        }
        bureau_->definirApplicationFrontale(frontale);
    }
    if (auto f = j.find("fenetres"); f != j.end() && f->is_array()) {
        std::vector<FenetreListee> liste;
        for (const auto& x : *f) {
            if (!x.is_object()) continue;
            FenetreListee l;
            if (x.contains("proprietaire")) l.proprietaire = entierDe(x["proprietaire"]);
            if (x.contains("couche")) l.couche = entierDe(x["couche"]);
            if (auto t = x.find("titre"); t != x.end() && t->is_string()) l.titre = t->get<std::string>();
            liste.push_back(std::move(l));
        }
        bureau_->definirFenetres(std::move(liste));
    }
    return true;
}

void SimulationBureau::suivreFenetres() {
    std::vector<std::string> visibles;
    for (const auto& f : app_->fenetresVisibles()) visibles.push_back(resume(*f));
    std::sort(visibles.begin(), visibles.end());
    if (journal_) {
        for (const auto& v : fenetresVues_)
            if (!std::binary_search(visibles.begin(), visibles.end(), v)) journal_("écran simulé : fenêtre retirée, " + v);
        for (const auto& v : visibles)
            if (!std::binary_search(fenetresVues_.begin(), fenetresVues_.end(), v)) journal_("écran simulé : fenêtre affichée, " + v);
    }
    fenetresVues_ = std::move(visibles);
}

void SimulationBureau::demarrer(const std::shared_ptr<FileSerie>& file) {
    relire();
    minuteur_ = file->repeter(0.1, 0.1, [this] {
        relire();
        suivreFenetres();
    });
}

}  // namespace sentrelle::plateforme
