// Value types and views of the headless interface toolkit.
#include <algorithm>
#include <cstdio>

#include "plateforme/interface/InterfaceApplication.hpp"
#include "plateforme/interface/InterfaceFenetres.hpp"
#include "plateforme/interface/InterfaceTypes.hpp"
#include "plateforme/interface/InterfaceVues.hpp"

namespace sentrelle::plateforme {

namespace {

std::string nombre(double v) {
    char tampon[32];
    std::snprintf(tampon, sizeof tampon, "%g", v);
    return tampon;
}

std::string entreGuillemets(const std::string& t) {
    std::string r = "\"";
    for (char c : t) {
        if (c == '\n') r += "\\n";
        else if (c == '\r') r += "\\r";
        else if (c == '"') r += "\\\"";
        else r += c;
    }
    return r + "\"";
}

// Number of code points of a UTF-8 text (continuation bytes are not counted).
size_t nombreCaracteres(std::string_view t) {
    return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Removes the last code point.
void retirerDernierCaractere(std::string& t) {
    while (!t.empty()) {
        bool suite = (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80;
        t.pop_back();
        if (!suite) break;
    }
}

void ajouterMot(std::string& ligne, const std::string& mot) {
    if (mot.empty()) return;
    ligne += ' ';
    ligne += mot;
}

std::string listeChoix(const std::vector<std::string>& titres, int selection) {
    std::string r = "[";
    for (size_t i = 0; i < titres.size(); ++i) {
        if (i) r += " | ";
        if (static_cast<int>(i) == selection) r += "*";
        r += titres[i];
    }
    return r + "]";
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Value types

std::string Couleur::texte() const {
    const char* n = "";
    switch (nom) {
        case Nom::rgba: return "rgba(" + nombre(r) + "," + nombre(g) + "," + nombre(b) + "," + nombre(a) + ")";
        case Nom::etiquette: n = "etiquette"; break;
        case Nom::etiquetteSecondaire: n = "secondaire"; break;
        case Nom::orange: n = "orange"; break;
        case Nom::vert: n = "vert"; break;
        case Nom::rouge: n = "rouge"; break;
        case Nom::bleu: n = "bleu"; break;
        case Nom::jaune: n = "jaune"; break;
        case Nom::blanc: n = "blanc"; break;
        case Nom::noir: n = "noir"; break;
        case Nom::accent: n = "accent"; break;
        case Nom::separateur: n = "separateur"; break;
        case Nom::transparent: n = "transparent"; break;
    }
    std::string t = n;
    if (a != 1) t += "@" + nombre(a);
    return t;
}

std::string Police::texte() const {
    std::string t = nombre(taille);
    if (role == Role::menu) t += " menu";
    if (chasseFixe) t += " chasse-fixe";
    switch (graisse) {
        case Graisse::normale: break;
        case Graisse::moyenne: t += " moyenne"; break;
        case Graisse::semiGrasse: t += " semi-grasse"; break;
        case Graisse::grasse: t += " grasse"; break;
    }
    return t;
}

std::string Rect::texte() const {
    return "(" + nombre(x) + "," + nombre(y) + " " + nombre(largeur) + "x" + nombre(hauteur) + ")";
}

std::string ImageInterface::texte() const {
    std::string t;
    switch (origine) {
        case Origine::vide: t = "vide"; break;
        case Origine::ressource: t = "ressource " + nom + (type.empty() ? "" : "." + type); break;
        case Origine::symbole: t = "symbole " + nom; break;
    }
    if (taille.largeur || taille.hauteur) t += " " + nombre(taille.largeur) + "x" + nombre(taille.hauteur);
    if (opacite != 1) t += " @" + nombre(opacite);
    if (!teinte.empty()) t += " teinte=" + teinte;
    return t;
}

std::string Raccourci::texte() const {
    std::string t;
    if (ctrl) t += "Ctrl+";
    if (option) t += "Opt+";
    if (maj) t += "Shift+";
    if (cmd) t += "Cmd+";
    if (touche == "\r") t += "Return";
    else if (touche == "\t") t += "Tab";
    else if (touche == "\x1b") t += "Escape";
    else if (maj && touche.size() == 1 && touche[0] >= 'a' && touche[0] <= 'z') t += static_cast<char>(touche[0] - 'a' + 'A');
    else t += touche;
    return t;
}

std::string texteBrut(const TexteEnrichi& t) {
    std::string r;
    for (auto& f : t) r += f.texte;
    return r;
}

// ---------------------------------------------------------------------------------------------------
// Views

Vue::~Vue() {
    for (auto& e : enfants_) e->parent_ = nullptr;
}

void Vue::ajouter(std::shared_ptr<Vue> enfant) {
    if (!enfant || enfant.get() == this) return;
    enfant->retirerDuParent();
    enfant->parent_ = this;
    enfants_.push_back(std::move(enfant));
}

void Vue::retirerDuParent() {
    if (!parent_) return;
    Vue* p = parent_;
    parent_ = nullptr;
    auto& freres = p->enfants_;
    // Keep this view alive until it is out of the list.
    auto moi = std::find_if(freres.begin(), freres.end(), [&](auto& e) { return e.get() == this; });
    if (moi != freres.end()) {
        auto garde = *moi;
        freres.erase(moi);
    }
}

void Vue::retirerTout() {
    auto anciens = std::move(enfants_);
    enfants_.clear();
    for (auto& e : anciens) e->parent_ = nullptr;
}

Fenetre* Vue::fenetre() const {
    const Vue* v = this;
    while (v->parent_) v = v->parent_;
    return v->fenetre_;
}

bool Vue::cachee() const {
    for (const Vue* v = this; v; v = v->parent_)
        if (v->masquee) return true;
    return false;
}

bool Vue::couverte() const {
    for (const Vue* v = this; v->parent_; v = v->parent_) {
        const auto& freres = v->parent_->enfants_;
        auto ici = std::find_if(freres.begin(), freres.end(), [&](auto& e) { return e.get() == v; });
        for (auto devant = ici == freres.end() ? ici : ici + 1; devant != freres.end(); ++devant)
            if (!(*devant)->masquee && (*devant)->arreteLesClics()) return true;
    }
    return false;
}

std::vector<std::shared_ptr<Vue>> Vue::descendants() const {
    std::vector<std::shared_ptr<Vue>> r;
    std::function<void(const Vue&)> parcourir = [&](const Vue& v) {
        for (auto& e : v.enfants_) {
            r.push_back(e);
            parcourir(*e);
        }
    };
    parcourir(*this);
    return r;
}

std::string Vue::description() const {
    std::string l = type();
    if (fond) ajouterMot(l, "fond=" + fond->texte());
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

std::string Etiquette::description() const {
    std::string l = "Etiquette " + entreGuillemets(texteEnrichi.empty() ? texte : texteBrut(texteEnrichi));
    if (!(couleur == Couleur::etiquette())) ajouterMot(l, couleur.texte());
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

std::string ChampTexte::description() const {
    std::string l = type();
    if (securise) ajouterMot(l, "securise");
    if (recherche) ajouterMot(l, "recherche");
    // A secure field shows one bullet per character, never the characters.
    std::string montre;
    if (securise)
        for (size_t i = 0, n = nombreCaracteres(texte); i < n; ++i) montre += "\u2022";
    else
        montre = texte;
    ajouterMot(l, entreGuillemets(montre));
    if (!indication.empty()) ajouterMot(l, "indication=" + entreGuillemets(indication));
    if (!editable) ajouterMot(l, "[lecture seule]");
    if (!actif) ajouterMot(l, "[inactif]");
    if (enEdition()) ajouterMot(l, "[focus]");
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

bool ChampTexte::enEdition() const {
    Fenetre* f = fenetre();
    return f && f->premierRepondeur().get() == this;
}

void ChampTexte::apresChangement() {
    if (surChangement) surChangement();
    if (actionAChaqueChangement && action) action();
}

void ChampTexte::noterAnnulation(const std::string& avant) {
    if (avant == texte) return;
    annulations_.push_back({avant, texte});
    retablissements_.clear();
}

bool ChampTexte::taper(std::string_view saisie) {
    if (!editable || !actif) return false;
    std::string avant = texte;
    if (toutSelectionne) {
        texte.clear();
        toutSelectionne = false;
    }
    texte.append(saisie);
    noterAnnulation(avant);
    apresChangement();
    return true;
}

bool ChampTexte::effacerArriere() {
    if (!editable || !actif) return false;
    std::string avant = texte;
    if (toutSelectionne) {
        texte.clear();
        toutSelectionne = false;
    } else {
        if (texte.empty()) return false;
        retirerDernierCaractere(texte);
    }
    noterAnnulation(avant);
    apresChangement();
    return true;
}

bool ChampTexte::commande(const std::string& nom) {
    if (!actif) return false;
    if (surCommande && surCommande(nom)) return true;
    if (nom == "insertNewline:" && action) {
        action();
        return true;
    }
    return false;
}

bool ChampTexte::commandeTouche(const std::string& nom, const Raccourci& touche) {
    Raccourci avant = toucheCourante;
    toucheCourante = touche;
    bool r = commande(nom);
    toucheCourante = avant;
    return r;
}

bool ChampTexte::cliquer() {
    if (!actif || cachee() || couverte()) return false;
    Fenetre* f = fenetre();
    if (f && !enEdition()) f->rendrePremierRepondeur(shared_from_this());
    toutSelectionne = false;
    return true;
}

bool ChampTexte::actionEdition(const std::string& action) {
    if (action == "selectAll:") {
        toutSelectionne = true;
        return true;
    }
    Fenetre* f = fenetre();
    Application* app = f ? f->application() : nullptr;
    bool modifiable = editable && actif;
    if (action == "copy:" || action == "cut:") {
        // A secure field's characters never leave it.
        if (securise || !toutSelectionne || texte.empty() || !app) return false;
        if (action == "cut:" && !modifiable) return false;
        app->pressePapiers = texte;
        if (action == "cut:") {
            std::string avant = texte;
            texte.clear();
            toutSelectionne = false;
            noterAnnulation(avant);
            apresChangement();
        }
        return true;
    }
    if (action == "paste:") {
        if (!app || app->pressePapiers.empty()) return false;
        return taper(app->pressePapiers);
    }
    if (action == "undo:" || action == "redo:") {
        if (!modifiable) return false;
        auto& depuis = action == "undo:" ? annulations_ : retablissements_;
        auto& vers = action == "undo:" ? retablissements_ : annulations_;
        if (depuis.empty()) return false;
        Etape e = depuis.back();
        const std::string& attendu = action == "undo:" ? e.apres : e.avant;
        // The text changed by other means since: these steps no longer apply to it.
        if (texte != attendu) {
            annulations_.clear();
            retablissements_.clear();
            return false;
        }
        depuis.pop_back();
        texte = action == "undo:" ? e.avant : e.apres;
        toutSelectionne = false;
        vers.push_back(e);
        apresChangement();
        return true;
    }
    return false;
}

std::string Bouton::description() const {
    std::string l = "Bouton " + entreGuillemets(titreEnrichi.empty() ? titre : texteBrut(titreEnrichi));
    if (image) ajouterMot(l, "image=" + image->texte());
    if (!touche.vide()) ajouterMot(l, "touche=" + touche.texte());
    if (!actif) ajouterMot(l, "[inactif]");
    if (masquee) ajouterMot(l, "(masqué)");
    return l;
}

bool Bouton::cliquer() {
    if (!actif || cachee() || couverte()) return false;
    if (action) action();
    return true;
}

bool Segments::segmentActif(int i) const {
    return i >= 0 && static_cast<size_t>(i) < std::max(libelles.size(), images.size()) &&
           !(static_cast<size_t>(i) < inactifs.size() && inactifs[i]);
}

std::string Segments::description() const {
    std::vector<std::string> noms = libelles;
    for (size_t i = noms.size(); i < images.size(); ++i) noms.push_back(images[i].nom);
    for (size_t i = 0; i < noms.size(); ++i)
        if (!segmentActif(static_cast<int>(i))) noms[i] += " (inactif)";
    std::string l = "Segments " + listeChoix(noms, selection);
    if (!actif) ajouterMot(l, "[inactif]");
    if (masquee) ajouterMot(l, "(masqués)");
    return l;
}

bool Segments::choisir(int i) {
    if (!actif || cachee() || couverte() || !segmentActif(i)) return false;
    selection = i;
    if (action) action();
    if (momentane) selection = -1;
    return true;
}

std::string ListeDeroulante::description() const {
    std::string l = "ListeDeroulante " + listeChoix(titres, selection);
    if (!actif) ajouterMot(l, "[inactif]");
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

void ListeDeroulante::vider() {
    titres.clear();
    selection = -1;
}

void ListeDeroulante::ajouter(const std::vector<std::string>& t) {
    titres.insert(titres.end(), t.begin(), t.end());
    if (selection < 0 && !titres.empty()) selection = 0;
}

void ListeDeroulante::selectionner(int i) {
    if (i >= 0 && static_cast<size_t>(i) < titres.size()) selection = i;
}

std::string ListeDeroulante::titreSelectionne() const {
    if (selection < 0 || static_cast<size_t>(selection) >= titres.size()) return {};
    return titres[selection];
}

bool ListeDeroulante::choisir(int i) {
    if (!actif || cachee() || couverte() || i < 0 || static_cast<size_t>(i) >= titres.size()) return false;
    selection = i;
    if (action) action();
    return true;
}

std::string Pile::description() const {
    std::string l = orientation == Orientation::verticale ? "Pile verticale" : "Pile horizontale";
    ajouterMot(l, "espacement=" + nombre(espacement));
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

std::string VueImage::description() const {
    std::string l = "VueImage " + image.texte();
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

std::string IndicateurProgression::description() const {
    std::string l = "IndicateurProgression " + nombre(valeur) + "/" + nombre(maximum);
    if (masquee) ajouterMot(l, "(masqué)");
    return l;
}

std::string VueEffet::description() const {
    std::string l = "VueEffet";
    ajouterMot(l, materiau);
    if (masquee) ajouterMot(l, "(masquée)");
    return l;
}

std::string decrire(const Vue& vue, int niveau) {
    std::string r(static_cast<size_t>(niveau) * 2, ' ');
    r += vue.description();
    if (!vue.infoBulle.empty()) r += " infobulle=" + entreGuillemets(vue.infoBulle);
    r += '\n';
    for (auto& e : vue.enfants()) r += decrire(*e, niveau + 1);
    return r;
}

}  // namespace sentrelle::plateforme
