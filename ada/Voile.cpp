#include "ada/Voile.hpp"

#include <algorithm>
#include <cmath>

#include "socle/LogoBouclier.hpp"
#include "plateforme/base/Horloge.hpp"

namespace sentrelle::ada {

using plateforme::Rect;

std::optional<plateforme::Ecran> ecranNumero(const plateforme::Application& application, uint32_t numero) {
    for (const auto& e : application.ecrans())
        if (e.numero == numero) return e;
    return std::nullopt;
}

Voile::Voile(std::shared_ptr<plateforme::Application> application) : app_(std::move(application)) {}

Voile::~Voile() {
    retirerTout(Proprietaire::analyse);
    retirerTout(Proprietaire::titres);
}

Rect Voile::rectangle(const Rect& F, const Zone& z) {
    Rect r{F.minX() + z.x * F.largeur, F.maxY() - (z.y + z.hauteur) * F.hauteur, z.largeur * F.largeur,
           z.hauteur * F.hauteur};
    const double mx = 0.06 * r.largeur, my = 0.06 * r.hauteur;
    double x0 = r.x - mx, y0 = r.y - my, x1 = r.x + r.largeur + mx, y1 = r.y + r.hauteur + my;
    x0 = std::max(x0, F.minX());
    y0 = std::max(y0, F.minY());
    x1 = std::min(x1, F.maxX());
    y1 = std::min(y1, F.maxY());
    // Not finite or nothing left: an empty frame.
    if (!(x1 > x0) || !(y1 > y0)) return Rect{std::isfinite(x0) ? x0 : F.x, std::isfinite(y0) ? y0 : F.y, 0, 0};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

plateforme::Taille Voile::tailleLogo(double hauteur) {
    const double s = std::clamp(0.18 * hauteur, 28.0, 56.0);
    return {std::round(319.77 * s / 372.58), s};
}

std::shared_ptr<plateforme::Fenetre> Voile::creerFenetre(const Rect& cadre, const std::string& legende) {
    auto f = app_->creerFenetre(cadre, plateforme::StyleFenetre::bordureAucune());
    f->niveau = niveau;
    f->opaque = false;
    f->fond = plateforme::Couleur::transparent();
    f->ombre = false;
    f->ignoreSouris = true;
    f->exclueDesCaptures = true;
    f->libereeALaFermeture = false;
    f->comportement = {true, true, true, true};
    f->peutDevenirCle = false;
    f->peutDevenirPrincipale = false;
    auto effet = std::make_shared<plateforme::VueEffet>("plein écran");
    effet->cadre = {0, 0, cadre.largeur, cadre.hauteur};
    auto teinte = std::make_shared<plateforme::Vue>();
    teinte->cadre = effet->cadre;
    teinte->fond = plateforme::Couleur::rgba(0.04, 0.09, 0.18, 0.86);
    auto pile = std::make_shared<plateforme::Pile>(plateforme::Pile::Orientation::verticale);
    pile->espacement = 10;
    pile->alignement = plateforme::Pile::AlignementPile::centre;
    const auto t = tailleLogo(cadre.hauteur);
    auto logo = std::make_shared<plateforme::VueImage>(agent::logoBouclier(app_->bundle()).tailleFixee(t.largeur, t.hauteur));
    auto etiquette = std::make_shared<plateforme::Etiquette>(legende);
    etiquette->police = plateforme::Police::systeme(15, plateforme::Police::Graisse::moyenne);
    etiquette->couleur = plateforme::Couleur::blanc();
    etiquette->alignement = plateforme::Alignement::centre;
    pile->ajouter(logo);
    pile->ajouter(etiquette);
    teinte->ajouter(pile);
    effet->ajouter(teinte);
    f->definirContenu(effet);
    return f;
}

void Voile::afficher(uint32_t ecran, const std::string& legende, const Zone& zone, Proprietaire proprietaire) {
    auto e = ecranNumero(*app_, ecran);
    if (!e) return;
    const Rect r = rectangle(e->cadre, zone);
    auto& liste = proprietaire == Proprietaire::analyse ? fenetres : fenetresTitres;
    if (auto it = liste.find(ecran); it != liste.end()) {
        it->second->definirCadre(r);
        it->second->devantMalgreTout();
        return;
    }
    auto f = creerFenetre(r, legende);
    f->devantMalgreTout();
    liste[ecran] = f;
    if (proprietaire == Proprietaire::analyse) depuis[ecran] = plateforme::maintenant();
}

void Voile::retirer(uint32_t ecran, Proprietaire proprietaire) {
    auto& liste = proprietaire == Proprietaire::analyse ? fenetres : fenetresTitres;
    if (auto it = liste.find(ecran); it != liste.end()) it->second->retirer();
    liste.erase(ecran);
    if (proprietaire == Proprietaire::analyse) depuis.erase(ecran);
}

void Voile::retirerTout(Proprietaire proprietaire) {
    std::vector<uint32_t> cles;
    for (const auto& [n, _] : proprietaire == Proprietaire::analyse ? fenetres : fenetresTitres) cles.push_back(n);
    for (auto n : cles) retirer(n, proprietaire);
}

}  // namespace sentrelle::ada
