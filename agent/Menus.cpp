#include "agent/Menus.hpp"

#include <cstdio>

#include "agent/Delegue.hpp"
#include "socle/LogoBouclier.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::agent {

namespace {

using plateforme::Couleur;
using plateforme::ElementMenu;
using plateforme::Menu;
using plateforme::Raccourci;

// "HH:mm" in the local time zone.
std::string heureMinute(double date) {
    auto d = plateforme::dateLocale(date);
    char texte[8];
    std::snprintf(texte, sizeof texte, "%02d:%02d", d.heure, d.minute);
    return texte;
}

// A disabled line of text in a colour, bold when asked, in the 13-point menu font.
void ajouterLigne(Menu& menu, const std::string& texte, Couleur couleur, bool gras = false) {
    auto e = ElementMenu::creer(texte);
    e->actif = false;
    e->titreEnrichi = {{texte, couleur, plateforme::Police::menu(13, gras)}};
    menu.ajouter(e);
}

std::shared_ptr<ElementMenu> elementAction(const std::string& titre, const std::string& action,
                                           const std::shared_ptr<plateforme::Repondeur>& cible) {
    auto e = ElementMenu::creer(titre, action);
    e->cible = cible;
    return e;
}

}  // namespace

std::string texteMinutesUtilisees(int64_t minutes) {
    if (minutes < 60) return std::to_string(minutes) + " min";
    char reste[8];
    std::snprintf(reste, sizeof reste, "%02d", static_cast<int>(minutes % 60));
    return std::to_string(minutes / 60) + " h " + reste;
}

std::string texteLimite(int64_t minutes) {
    if (minutes < 60) return std::to_string(minutes) + " min";
    std::string t = std::to_string(minutes / 60) + " h";
    if (minutes % 60 != 0) t += " " + std::to_string(minutes % 60);
    return t;
}

std::shared_ptr<Menu> construireMenuEtat(Delegue& d) {
    auto menu = Menu::creer();
    const auto& etat = d.dernierEtat();
    const bool joignable = d.serviceJoignable();
    const bool active = etat && etat->active == true;
    const double maintenant = plateforme::maintenant();
    auto cible = d.repondeur();
    if (!joignable) {
        ajouterLigne(*menu, "⚠️ Service de protection injoignable", Couleur::orange(), true);
    } else if (active) {
        ajouterLigne(*menu, "Sentrelle — protection active", Couleur::etiquette(), true);
        if (etat->secoursDNS == true) ajouterLigne(*menu, "Filtre de secours (ControlD injoignable)", Couleur::orange());
        if (etat->politique) {
            const auto& filtre = etat->politique->filtre;
            if (etat->pauseADAJusqua && *etat->pauseADAJusqua > maintenant) {
                ajouterLigne(*menu, "ADA : suspendue jusqu'à " + heureMinute(*etat->pauseADAJusqua), Couleur::orange());
            } else if (filtre.nsfwDetectionEnabled && d.captureValide()) {
                ajouterLigne(*menu,
                             std::string("ADA") + (filtre.adaPlus ? "+" : "") + " : active (" +
                                 std::to_string(d.composants().analyseur->blocages()) + " masqué·s)",
                             Couleur::etiquette());
            } else if (filtre.nsfwDetectionEnabled) {
                ajouterLigne(*menu, "ADA : autorisation manquante", Couleur::orange());
            } else {
                ajouterLigne(*menu, "ADA : coupée", Couleur::orange());
            }
            std::string temps = "Temps d'écran aujourd'hui : " + texteMinutesUtilisees(etat->minutesUtilisees.value_or(0));
            temps += etat->limiteMinutes ? " sur " + texteLimite(*etat->limiteMinutes) : " (sans limite)";
            ajouterLigne(*menu, temps, Couleur::etiquette());
            if (etat->deblocageJusqua && *etat->deblocageJusqua > maintenant)
                ajouterLigne(*menu, "Temps accordé jusqu'à " + heureMinute(*etat->deblocageJusqua), Couleur::vert());
            const auto& coucher = etat->politique->tempsEcran.bedtime;
            if (coucher.enabled)
                ajouterLigne(*menu, "Couvre-feu : " + coucher.startTime + " – " + coucher.endTime, Couleur::etiquette());
        }
    } else {
        ajouterLigne(*menu, "Sentrelle — en attente d'activation", Couleur::orange(), true);
        menu->ajouter(elementAction("Activer ce Mac…", "ouvrirActivation", cible));
    }
    menu->ajouter(ElementMenu::separateur());
    auto navigateur = elementAction("Ouvrir le navigateur Sentrelle", "nouvelleFenetre:", cible);
    navigateur->image = logoBouclier(d.application().bundle()).tailleFixee(12, 14);
    menu->ajouter(navigateur);
    auto demande = elementAction("Demander un site…", "demanderSite:", cible);
    demande->image = plateforme::ImageInterface::symbole("paperplane");
    demande->actif = active;
    menu->ajouter(demande);
    auto code = elementAction("Code admin…", "ouvrirCodeAdmin", cible);
    code->image = plateforme::ImageInterface::symbole("lock.open");
    code->actif = joignable && active;
    menu->ajouter(code);
    if (!d.application().permissionEcran().preflight() && !d.captureValide()) {
        menu->ajouter(ElementMenu::separateur());
        menu->ajouter(elementAction("Autoriser l'enregistrement de l'écran…", "ouvrirReglages", cible));
    }
    menu->ajouter(ElementMenu::separateur());
    ajouterLigne(*menu, "Version " + versionApp(), Couleur::etiquetteSecondaire());
    return menu;
}

void MenusSentrelle::majMenu(Delegue& d) {
    const auto& barre = d.barre();
    if (!barre) return;
    barre->menu = construireMenuEtat(d);
    if (barre->bouton) {
        const bool pleine = d.serviceJoignable() && d.dernierEtat() && d.dernierEtat()->active == true;
        barre->bouton->image = iconeBarre(d.application().bundle(), pleine);
    }
}

std::shared_ptr<Menu> menuPrincipal(std::shared_ptr<PortNavigateurs> navigateurs) {
    auto principal = Menu::creer();
    struct Ligne {
        const char* titre;
        const char* action;
        Raccourci touche;
    };
    auto sousMenu = [&](const char* titre, std::vector<Ligne> lignes) {
        auto m = Menu::creer(titre);
        for (auto& l : lignes) {
            if (!*l.titre)
                m->ajouter(ElementMenu::separateur());
            else
                m->ajouter(ElementMenu::creer(l.titre, l.action, l.touche));
        }
        principal->ajouterSousMenu(m);
        return m;
    };
    const Ligne sep{"", "", {}};
    auto cmd = [](const char* t) { return Raccourci::cmdTouche(t); };
    auto majCmd = [](const char* t) { return Raccourci::majCmd(t); };
    auto app = sousMenu("Sentrelle", {{"Faire de Sentrelle le navigateur par défaut", "navigateurParDefaut:", {}},
                                      {"Bloquer les publicités", "basculerBloqueurPubs:", {}},
                                      sep,
                                      {"Demander un site…", "demanderSite:", {}},
                                      sep,
                                      {"Masquer Sentrelle", "hide:", cmd("h")}});
    app->element("Bloquer les publicités")->coche =
        navigateurs->bloqueurPubsActif() ? ElementMenu::Coche::avec : ElementMenu::Coche::sans;
    sousMenu("Fichier", {{"Nouvel onglet", "nouvelOnglet:", cmd("t")},
                         {"Nouvelle fenêtre", "nouvelleFenetre:", cmd("n")},
                         {"Ouvrir une adresse…", "ouvrirAdresse:", cmd("l")},
                         {"Rouvrir l'onglet fermé", "rouvrirOnglet:", majCmd("t")},
                         sep,
                         {"Fermer l'onglet", "performClose:", cmd("w")},
                         sep,
                         {"Exporter en PDF…", "exporterPDF:", {}},
                         {"Imprimer…", "imprimerPage:", cmd("p")}});
    sousMenu("Édition", {{"Annuler", "undo:", cmd("z")},
                         {"Rétablir", "redo:", majCmd("z")},
                         sep,
                         {"Couper", "cut:", cmd("x")},
                         {"Copier", "copy:", cmd("c")},
                         {"Coller", "paste:", cmd("v")},
                         {"Tout sélectionner", "selectAll:", cmd("a")},
                         sep,
                         {"Rechercher dans la page…", "rechercherDansPage:", cmd("f")},
                         {"Occurrence suivante", "occurrenceSuivante:", cmd("g")},
                         {"Occurrence précédente", "occurrencePrecedente:", majCmd("g")}});
    sousMenu("Présentation", {{"Recharger la page", "reload:", cmd("r")},
                              sep,
                              {"Agrandir", "zoomPlus:", cmd("+")},
                              {"Réduire", "zoomMoins:", cmd("-")},
                              {"Taille réelle", "zoomReel:", cmd("0")},
                              sep,
                              {"Plein écran", "toggleFullScreen:", Raccourci::ctrlCmd("f")}});
    sousMenu("Historique", {{"Page d'accueil", "pageAccueil:", majCmd("h")},
                            sep,
                            {"Précédente", "goBack:", cmd("[")},
                            {"Suivante", "goForward:", cmd("]")},
                            sep,
                            {"Afficher l'historique", "afficherHistorique:", cmd("y")}});
    auto favoris = Menu::creer("Favoris");
    favoris->avantOuverture = [navigateurs](Menu& m) {
        m.retirerTout();
        m.ajouter(ElementMenu::creer("Ajouter aux favoris / retirer", "basculerFavori:", Raccourci::cmdTouche("d")));
        auto liste = navigateurs->favoris();
        if (liste.empty()) return;
        m.ajouter(ElementMenu::separateur());
        for (size_t i = 0; i < liste.size() && i < 60; ++i) {
            auto e = ElementMenu::creer(plateforme::couperUTF8(liste[i].titre, 60), "ouvrirFavori:");
            e->objetRepresente = liste[i].url;
            e->infoBulle = liste[i].url;
            m.ajouter(e);
        }
    };
    principal->ajouterSousMenu(favoris);
    Raccourci ctrlTab{"\t", false, false, true, false};
    sousMenu("Fenêtre", {{"Placer dans le Dock", "performMiniaturize:", cmd("m")},
                         sep,
                         {"Onglet précédent", "selectPreviousTab:", majCmd("[")},
                         {"Onglet suivant", "selectNextTab:", majCmd("]")},
                         {"Onglet suivant", "selectNextTab:", ctrlTab},
                         {"Afficher tous les onglets", "toggleTabOverview:", majCmd("\\")},
                         {"Rassembler toutes les fenêtres", "mergeAllWindows:", {}}});
    return principal;
}

void MenusSentrelle::installerMenuPrincipal(Delegue& d) {
    d.application().definirMenuPrincipal(menuPrincipal(d.composants().navigateurs));
}

}  // namespace sentrelle::agent
