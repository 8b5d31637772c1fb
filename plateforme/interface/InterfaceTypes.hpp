#pragma once
// Value types of the application's interface toolkit: colours, fonts, geometry, images and keyboard
// shortcuts. Plain data, compared with ==, printed by texte() in the interface dumps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

// A colour: one of the system's named colours (which follow the appearance) or a calibrated RGBA value.
// A named colour can carry an opacity of its own (white at 0.75).
struct Couleur {
    enum class Nom {
        rgba,                 // calibrated red, green, blue, opacity
        etiquette,            // label text
        etiquetteSecondaire,  // secondary label text
        orange, vert, rouge, bleu, jaune,  // system orange, green, red, blue, yellow
        blanc, noir, accent, separateur, transparent,
    };
    Nom nom = Nom::etiquette;
    double r = 0, g = 0, b = 0;
    double a = 1;

    static Couleur rgba(double r, double g, double b, double a = 1) { return {Nom::rgba, r, g, b, a}; }
    static Couleur nommee(Nom n, double opacite = 1) { return {n, 0, 0, 0, opacite}; }
    static Couleur etiquette() { return nommee(Nom::etiquette); }
    static Couleur etiquetteSecondaire() { return nommee(Nom::etiquetteSecondaire); }
    static Couleur orange() { return nommee(Nom::orange); }
    static Couleur vert() { return nommee(Nom::vert); }
    static Couleur rouge() { return nommee(Nom::rouge); }
    static Couleur bleu() { return nommee(Nom::bleu); }
    static Couleur jaune() { return nommee(Nom::jaune); }
    static Couleur blanc(double opacite = 1) { return nommee(Nom::blanc, opacite); }
    static Couleur transparent() { return nommee(Nom::transparent); }
    Couleur avecOpacite(double opacite) const { Couleur c = *this; c.a = opacite; return c; }

    bool operator==(const Couleur&) const = default;
    // "rouge", "blanc@0.75", "rgba(0.04,0.09,0.18,1)".
    std::string texte() const;
};

struct Police {
    enum class Graisse { normale, moyenne, semiGrasse, grasse };
    enum class Role { systeme, menu };
    double taille = 13;
    Graisse graisse = Graisse::normale;
    bool chasseFixe = false;  // monospaced digits and letters
    Role role = Role::systeme;

    static Police systeme(double taille, Graisse g = Graisse::normale) { return {taille, g, false, Role::systeme}; }
    static Police chasseFixeSysteme(double taille, Graisse g = Graisse::normale) { return {taille, g, true, Role::systeme}; }
    static Police menu(double taille, bool grasse = false) {
        return {taille, grasse ? Graisse::grasse : Graisse::normale, false, Role::menu};
    }
    bool operator==(const Police&) const = default;
    std::string texte() const;  // "13", "30 semi-grasse", "16 chasse fixe", "13 menu grasse"
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Taille {
    double largeur = 0, hauteur = 0;
    bool operator==(const Taille&) const = default;
};

// A rectangle in points; screen coordinates have their origin at the bottom-left of the main screen, y up.
struct Rect {
    double x = 0, y = 0, largeur = 0, hauteur = 0;
    double minX() const { return x; }
    double maxX() const { return x + largeur; }
    double minY() const { return y; }
    double maxY() const { return y + hauteur; }
    bool operator==(const Rect&) const = default;
    std::string texte() const;  // "(0,0 1440x900)"
};

// Inner margins of a stack: top, left, bottom, right.
struct Marges {
    double haut = 0, gauche = 0, bas = 0, droite = 0;
    bool operator==(const Marges&) const = default;
};

enum class Alignement { gauche, centre, droite, naturel };

// An image as the interface uses it: where it comes from, the size it is drawn at, its opacity.
// Images are values: "a copy sized 15 x 17" is a changed copy.
struct ImageInterface {
    enum class Origine {
        vide,       // an empty image
        ressource,  // a file of the application's resources (nom, type), read when it was made
        symbole,    // a named system symbol ("shield.lefthalf.filled", "lock.open")
    };
    Origine origine = Origine::vide;
    std::string nom;   // resource name or symbol name
    std::string type;  // resource type ("pdf", "svg")
    Taille taille;     // the size it is drawn at, in points
    double opacite = 1;
    std::string descriptionAccessibilite;
    std::string teinte;  // a tint colour's text, empty when not tinted (star.fill in yellow)

    static ImageInterface vide() { return {}; }
    static ImageInterface symbole(std::string nom, std::string description = {}) {
        ImageInterface i;
        i.origine = Origine::symbole;
        i.nom = std::move(nom);
        i.descriptionAccessibilite = std::move(description);
        return i;
    }
    ImageInterface tailleFixee(double largeur, double hauteur) const { ImageInterface i = *this; i.taille = {largeur, hauteur}; return i; }
    ImageInterface avecOpacite(double o) const { ImageInterface i = *this; i.opacite = o; return i; }
    bool estVide() const { return origine == Origine::vide; }
    bool operator==(const ImageInterface&) const = default;
    std::string texte() const;  // "ressource logo-bouclier.pdf 15x17 @0.35", "symbole lock.open", "vide"
};

// A keyboard shortcut: the key's text ("t", "[", "\\", "+", "0", "\r" for Return, "\t" for Tab,
// "\x1b" for Escape) and the modifiers held.
struct Raccourci {
    std::string touche;
    bool cmd = false, maj = false, ctrl = false, option = false;

    static Raccourci cmdTouche(std::string t) { return {std::move(t), true, false, false, false}; }
    static Raccourci majCmd(std::string t) { return {std::move(t), true, true, false, false}; }
    static Raccourci ctrlCmd(std::string t) { return {std::move(t), true, false, true, false}; }
    static Raccourci entree() { return {"\r"}; }
    bool vide() const { return touche.empty(); }
    bool operator==(const Raccourci&) const = default;
    std::string texte() const;  // "Cmd+Shift+T", "Return", "Ctrl+Tab"
};

// A run of text with its own colour and font (menu lines in colour and bold, suggestion rows).
struct FragmentTexte {
    std::string texte;
    std::optional<Couleur> couleur;
    std::optional<Police> police;
    bool operator==(const FragmentTexte&) const = default;
};
using TexteEnrichi = std::vector<FragmentTexte>;
// The runs' texts one after the other.
std::string texteBrut(const TexteEnrichi& t);

}  // namespace sentrelle::plateforme
