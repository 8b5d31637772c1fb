// Gestures written as text lines.
#include "plateforme/interface/InterfaceGestes.hpp"

#include "plateforme/interface/InterfacePanneaux.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::plateforme {

namespace {

ResultatGeste reussi(std::string texte = "ok") { return {true, std::move(texte)}; }
ResultatGeste echoue(std::string texte) { return {false, std::move(texte)}; }

std::vector<std::string> decouper(std::string_view texte, std::string_view separateur) {
    std::vector<std::string> r;
    size_t debut = 0;
    while (true) {
        size_t fin = texte.find(separateur, debut);
        r.push_back(rognerBlancs(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut)));
        if (fin == std::string_view::npos) break;
        debut = fin + separateur.size();
    }
    return r;
}

std::shared_ptr<Bouton> boutonTitre(const Fenetre& f, const std::string& titre) {
    return f.chercher<Bouton>([&](const Bouton& b) { return (b.titre == titre || texteBrut(b.titreEnrichi) == titre) && !b.cachee(); });
}

std::shared_ptr<ElementMenu> elementTitre(const Menu& m, const std::string& titre) {
    for (auto& e : m.elements)
        if (!e->estSeparateur() && (e->titre == titre || texteBrut(e->titreEnrichi) == titre)) return e;
    return nullptr;
}

}  // namespace

std::optional<Raccourci> lireRaccourci(std::string_view texte) {
    Raccourci r;
    auto morceaux = decouper(texte, "+");
    // "Cmd++" names the plus key: the split leaves two empty pieces at the end.
    if (morceaux.size() >= 2 && morceaux.back().empty() && morceaux[morceaux.size() - 2].empty()) {
        morceaux.pop_back();
        morceaux.back() = "+";
    }
    for (size_t i = 0; i + 1 < morceaux.size(); ++i) {
        const auto& m = morceaux[i];
        if (m == "Cmd") r.cmd = true;
        else if (m == "Shift") r.maj = true;
        else if (m == "Ctrl") r.ctrl = true;
        else if (m == "Opt") r.option = true;
        else return std::nullopt;
    }
    std::string touche = morceaux.back();
    if (touche == "Return") touche = "\r";
    else if (touche == "Tab") touche = "\t";
    else if (touche == "Escape") touche = "\x1b";
    else if (touche.size() == 1 && touche[0] >= 'A' && touche[0] <= 'Z') touche[0] = static_cast<char>(touche[0] - 'A' + 'a');
    if (touche.empty()) return std::nullopt;
    r.touche = touche;
    return r;
}

ResultatGeste executerGeste(Application& app, std::string_view ligne) {
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t')) ligne.remove_prefix(1);
    auto espace = ligne.find(' ');
    std::string verbe = rognerBlancs(ligne.substr(0, espace));
    // "taper" types everything after the blank that follows it; the other verbs trim their argument.
    std::string brut = espace == std::string_view::npos ? std::string{} : std::string(ligne.substr(espace + 1));
    std::string argument = rognerBlancs(brut);
    auto cle = app.fenetreCle();

    if (verbe == "decrire") {
        if (!cle) return echoue("aucune fenêtre clé");
        return reussi(decrire(*cle));
    }
    if (verbe == "fenetres") {
        std::string r;
        for (auto& f : app.fenetresVisibles()) r += decrire(*f);
        return reussi(r.empty() ? "aucune fenêtre visible\n" : r);
    }
    if (verbe == "feuille" || verbe == "enregistrer" || verbe == "annuler") {
        auto panneau = cle ? PanneauEnregistrement::feuilleDe(*cle) : nullptr;
        if (!panneau) return echoue("aucun panneau d'enregistrement sur la fenêtre clé");
        if (verbe == "feuille") return reussi(panneau->description());
        if (verbe == "annuler") return panneau->annuler() ? reussi() : echoue("panneau déjà fermé");
        std::optional<std::string> nom;
        if (!argument.empty()) nom = argument;
        return panneau->enregistrer(nom) ? reussi() : echoue("nom de fichier impossible : " + argument);
    }
    if (verbe == "taper") {
        if (!app.taper(brut)) return echoue("aucun champ n'a le focus");
        return reussi();
    }
    if (verbe == "entree") return app.appuyerEntree() ? reussi() : echoue("Retour sans effet");
    if (verbe == "echap") return app.appuyerEchap() ? reussi() : echoue("Échap sans effet");
    if (verbe == "cliquer") {
        std::vector<std::shared_ptr<Fenetre>> ordre;
        if (cle) ordre.push_back(cle);
        for (auto& f : app.fenetresVisibles())
            if (f != cle) ordre.push_back(f);
        for (auto& f : ordre)
            if (auto b = boutonTitre(*f, argument)) return b->cliquer() ? reussi() : echoue("bouton « " + argument + " » inactif");
        return echoue("pas de bouton « " + argument + " »");
    }
    if (verbe == "champ") {
        if (!cle) return echoue("aucune fenêtre clé");
        auto champ = cle->chercher<ChampTexte>([&](const ChampTexte& c) { return c.indication == argument && !c.cachee(); });
        if (!champ) return echoue("pas de champ « " + argument + " »");
        return champ->cliquer() ? reussi() : echoue("champ « " + argument + " » inactif ou couvert");
    }
    if (verbe == "choisir") {
        if (!cle) return echoue("aucune fenêtre clé");
        for (auto& liste : cle->contenu() ? cle->contenu()->tous<ListeDeroulante>() : std::vector<std::shared_ptr<ListeDeroulante>>{})
            for (size_t i = 0; i < liste->titres.size(); ++i)
                if (liste->titres[i] == argument) return liste->choisir(static_cast<int>(i)) ? reussi() : echoue("liste inactive");
        for (auto& s : cle->contenu() ? cle->contenu()->tous<Segments>() : std::vector<std::shared_ptr<Segments>>{})
            for (size_t i = 0; i < s->libelles.size(); ++i)
                if (s->libelles[i] == argument) return s->choisir(static_cast<int>(i)) ? reussi() : echoue("segment inactif");
        return echoue("pas de choix « " + argument + " »");
    }
    if (verbe == "fermer") {
        if (!cle) return echoue("aucune fenêtre clé");
        return cle->boutonFermer() ? reussi() : echoue("pas de case de fermeture");
    }
    if (verbe == "raccourci") {
        auto r = lireRaccourci(argument);
        if (!r) return echoue("raccourci illisible : " + argument);
        return app.appuyerRaccourci(*r) ? reussi() : echoue("raccourci sans effet : " + argument);
    }
    if (verbe == "menu") {
        auto menu = app.menuPrincipal();
        if (!menu) return echoue("pas de menu principal");
        std::shared_ptr<ElementMenu> element;
        Menu* courant = menu.get();
        for (auto& titre : decouper(argument, " / ")) {
            if (!courant) return echoue("pas de sous-menu avant « " + titre + " »");
            courant->ouvrir();
            element = elementTitre(*courant, titre);
            if (!element) return echoue("pas d'élément « " + titre + " »");
            courant = element->sousMenu.get();
        }
        if (!element) return echoue("chemin vide");
        return app.declencher(*element) ? reussi() : echoue("« " + argument + " » sans effet");
    }
    if (verbe == "statut") {
        auto barres = app.elementsBarreEtat();
        if (barres.empty() || !barres.front()->menu) return echoue("pas de menu d'état");
        auto menu = barres.front()->cliquer();
        if (argument.empty()) return reussi(decrire(*menu));
        auto element = elementTitre(*menu, argument);
        if (!element) return echoue("pas d'élément « " + argument + " »");
        return app.declencher(*element) ? reussi() : echoue("« " + argument + " » sans effet");
    }
    return echoue("geste inconnu : " + verbe);
}

}  // namespace sentrelle::plateforme
