// The headless interface toolkit: the keyboard (Return, key equivalents, typing), the responder chain,
// key windows and ordering, screens and their notification, dumps, popovers, tabs, and the services
// (preferences, package resources, workspace, permission), and gestures written as text.
#include "plateforme/interface/InterfaceApplication.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "plateforme/base/Fichiers.hpp"
#include "plateforme/interface/InterfaceGestes.hpp"
#include "plateforme/base/Texte.hpp"
#include "support/Racine.hpp"

using namespace sentrelle::plateforme;

namespace {

// A small dialog: a field, a default button, a second button; counts every action.
struct Dialogue {
    std::shared_ptr<Application> app = Application::creer();
    std::shared_ptr<Fenetre> fenetre = app->creerFenetre({0, 0, 400, 200}, StyleFenetre::dialogue());
    std::shared_ptr<ChampTexte> champ = std::make_shared<ChampTexte>();
    std::shared_ptr<Bouton> defaut = std::make_shared<Bouton>("Valider");
    std::shared_ptr<Bouton> autre = std::make_shared<Bouton>("Annuler");
    int actionsChamp = 0, actionsDefaut = 0, actionsAutre = 0;

    explicit Dialogue(bool champAvecAction = true) {
        fenetre->titre = "Dialogue";
        auto pile = std::make_shared<Pile>();
        auto rangee = std::make_shared<Pile>(Pile::Orientation::horizontale);
        rangee->ajouter(champ);
        rangee->ajouter(defaut);
        pile->ajouter(rangee);
        pile->ajouter(autre);
        fenetre->definirContenu(pile);
        if (champAvecAction) champ->action = [this] { ++actionsChamp; };
        defaut->touche = Raccourci::entree();
        defaut->action = [this] { ++actionsDefaut; };
        autre->touche = Raccourci{"\x1b"};
        autre->action = [this] { ++actionsAutre; };
        fenetre->rendreCleEtDevant();
    }
};

}  // namespace

TEST(Interface, UnRetourDonneExactementUneAction) {
    struct Cas {
        const char* nom;
        bool champAvecAction;
        bool focusChamp;
        bool defautActif;
        int champ, defaut;
    };
    const Cas cas[] = {
        {"champ avec action et focus: le champ seul", true, true, true, 1, 0},
        {"sans focus: le bouton par défaut seul", true, false, true, 0, 1},
        {"champ sans action: le bouton par défaut", false, true, true, 0, 1},
        {"bouton par défaut inactif, pas de focus: rien", true, false, false, 0, 0},
    };
    for (auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Dialogue d(c.champAvecAction);
        d.defaut->actif = c.defautActif;
        if (c.focusChamp) {
            ASSERT_TRUE(d.fenetre->rendrePremierRepondeur(d.champ));
        }
        d.app->appuyerEntree();
        EXPECT_EQ(d.actionsChamp, c.champ);
        EXPECT_EQ(d.actionsDefaut, c.defaut);
    }
}

TEST(Interface, UneCommandeTraiteeParLeChampNeVaNiASonActionNiAuBouton) {
    Dialogue d;
    std::vector<std::string> commandes;
    d.champ->surCommande = [&](const std::string& c) {
        commandes.push_back(c);
        return c == "insertNewline:" || c == "cancelOperation:";
    };
    d.fenetre->rendrePremierRepondeur(d.champ);
    EXPECT_TRUE(d.app->appuyerEntree());
    EXPECT_TRUE(d.app->appuyerEchap());
    EXPECT_EQ(commandes, (std::vector<std::string>{"insertNewline:", "cancelOperation:"}));
    EXPECT_EQ(d.actionsChamp + d.actionsDefaut + d.actionsAutre, 0);
    // Without the focus, Escape clicks the cancel button.
    d.fenetre->rendrePremierRepondeur(nullptr);
    EXPECT_TRUE(d.app->appuyerEchap());
    EXPECT_EQ(d.actionsAutre, 1);
}

TEST(Interface, LaFrappeVaAuChampQuiALeFocusEtRemplaceUneSelectionComplete) {
    Dialogue d;
    int changements = 0;
    d.champ->surChangement = [&] { ++changements; };
    EXPECT_FALSE(d.app->taper("x")) << "no field has the focus";
    d.fenetre->rendrePremierRepondeur(d.champ);
    EXPECT_TRUE(d.app->taper("été"));
    EXPECT_TRUE(d.champ->effacerArriere());
    EXPECT_EQ(d.champ->texte, "ét") << "backspace removes a whole character";
    d.champ->toutSelectionne = true;
    d.app->taper("AB");
    EXPECT_EQ(d.champ->texte, "AB");
    EXPECT_EQ(changements, 3);
    d.champ->editable = false;
    EXPECT_FALSE(d.app->taper("C"));
    EXPECT_EQ(d.champ->texte, "AB");
}

TEST(Interface, LeFocusPrevientLesChampsEtResteDansLaFenetre) {
    Dialogue d;
    std::vector<std::string> journal;
    auto second = std::make_shared<ChampTexte>();
    d.fenetre->contenu()->ajouter(second);
    d.champ->surDebutEdition = [&] { journal.push_back("debut 1"); };
    d.champ->surFinEdition = [&] { journal.push_back("fin 1"); };
    second->surDebutEdition = [&] { journal.push_back("debut 2"); };
    d.fenetre->rendrePremierRepondeur(d.champ);
    d.fenetre->rendrePremierRepondeur(second);
    EXPECT_EQ(journal, (std::vector<std::string>{"debut 1", "fin 1", "debut 2"}));
    EXPECT_TRUE(second->enEdition());
    auto ailleurs = std::make_shared<ChampTexte>();
    EXPECT_FALSE(d.fenetre->rendrePremierRepondeur(ailleurs)) << "a view of no window";
    EXPECT_TRUE(second->enEdition());
}

TEST(Interface, UneVueNeSeMontreQueDansUneFenetre) {
    Dialogue d;
    d.fenetre->rendrePremierRepondeur(d.champ);
    auto panneau = d.fenetre->contenu();
    {
        auto autre = d.app->creerFenetre({}, StyleFenetre::dialogue());
        autre->definirContenu(panneau);
        EXPECT_EQ(d.fenetre->contenu(), nullptr);
        EXPECT_EQ(d.champ->fenetre(), autre.get());
        EXPECT_EQ(d.fenetre->premierRepondeur(), nullptr) << "the focused field left with the panel";
        EXPECT_FALSE(d.fenetre->taper("x"));
        d.fenetre->definirContenu(panneau);  // and back
    }
    EXPECT_EQ(d.champ->fenetre(), d.fenetre.get()) << "the other window's end leaves the panel alone";
    // A field taken out of the window stops taking the keyboard.
    EXPECT_TRUE(d.fenetre->rendrePremierRepondeur(d.champ));
    d.champ->retirerDuParent();
    EXPECT_FALSE(d.app->taper("x"));
    EXPECT_EQ(d.champ->texte, "");
}

TEST(Interface, BoutonsSegmentsEtListesIgnorentLesClicsQuandIlsSontInactifs) {
    Dialogue d;
    d.defaut->actif = false;
    EXPECT_FALSE(d.defaut->cliquer());
    d.defaut->actif = true;
    d.fenetre->contenu()->masquee = true;
    EXPECT_FALSE(d.defaut->cliquer()) << "inside a hidden view";
    EXPECT_EQ(d.actionsDefaut, 0);

    Segments s;
    s.libelles = {"Précédente", "Suivante"};
    s.inactifs = {false, true};
    s.momentane = true;
    std::vector<int> vus;
    s.action = [&] { vus.push_back(s.selection); };
    EXPECT_TRUE(s.choisir(0));
    EXPECT_FALSE(s.choisir(1));
    EXPECT_FALSE(s.choisir(2));
    EXPECT_EQ(vus, std::vector<int>{0});
    EXPECT_EQ(s.selection, -1) << "momentary control";

    ListeDeroulante l;
    l.ajouter({"15 min", "30 min"});
    EXPECT_EQ(l.selection, 0);
    l.selectionner(5);
    EXPECT_EQ(l.titreSelectionne(), "15 min");
    EXPECT_TRUE(l.choisir(1));
    EXPECT_EQ(l.titreSelectionne(), "30 min");
    l.vider();
    EXPECT_EQ(l.selection, -1);
    EXPECT_EQ(l.titreSelectionne(), "");
}

// --- responder chain

namespace {
struct Chaine {
    std::shared_ptr<Application> app = Application::creer();
    std::shared_ptr<RepondeurTable> delegue = std::make_shared<RepondeurTable>();
    std::shared_ptr<RepondeurTable> controleur = std::make_shared<RepondeurTable>();
    std::shared_ptr<Fenetre> fenetre = app->creerFenetre({0, 0, 800, 600}, {true, true, true, true, false});
    std::vector<std::string> journal;
    Chaine() {
        app->definirDelegue(delegue);
        fenetre->controleur = controleur;
        delegue->definir("nouvelOnglet:", [this](ElementMenu*) { journal.push_back("delegue nouvelOnglet:"); });
        delegue->definir("ouvrirFavori:", [this](ElementMenu* e) { journal.push_back("delegue " + e->objetTexte().value_or("?")); });
        controleur->definir("nouvelOnglet:", [this](ElementMenu*) { journal.push_back("fenetre nouvelOnglet:"); });
    }
};
}  // namespace

TEST(Interface, LaChaineDesRepondeurs) {
    Chaine c;
    auto element = ElementMenu::creer("Nouvel onglet", "nouvelOnglet:", Raccourci::cmdTouche("t"));
    // No key window: the delegate.
    EXPECT_TRUE(c.app->declencher(*element));
    // The key window's controller comes first.
    c.fenetre->rendreCleEtDevant();
    EXPECT_TRUE(c.app->declencher(*element));
    // An explicit target, even with a key window.
    auto cible = std::make_shared<RepondeurTable>();
    cible->definir("nouvelOnglet:", [&](ElementMenu*) { c.journal.push_back("cible nouvelOnglet:"); });
    element->cible = cible;
    EXPECT_TRUE(c.app->declencher(*element));
    // A target that is gone: nothing, and no fall back to the chain.
    cible.reset();
    EXPECT_FALSE(c.app->declencher(*element));
    EXPECT_EQ(c.journal, (std::vector<std::string>{"delegue nouvelOnglet:", "fenetre nouvelOnglet:", "cible nouvelOnglet:"}));

    // Disabled items, separators and unknown actions do nothing.
    auto inactif = ElementMenu::creer("Nouvel onglet", "nouvelOnglet:");
    inactif->actif = false;
    EXPECT_FALSE(c.app->declencher(*inactif));
    EXPECT_FALSE(c.app->declencher(*ElementMenu::separateur()));
    EXPECT_FALSE(c.app->declencher(*ElementMenu::creer("?", "inconnue:")));
    EXPECT_EQ(c.journal.size(), 3u);
}

TEST(Interface, ActionsStandardDeLaFenetreEtDeLApplication) {
    Chaine c;
    int fermetures = 0;
    c.fenetre->surFermeture = [&] { ++fermetures; };
    c.fenetre->rendreCleEtDevant();
    // The window's tab group answers the overview.
    EXPECT_FALSE(c.fenetre->apercuOngletsVisible());
    EXPECT_TRUE(c.app->envoyerAction("toggleTabOverview:", nullptr));
    EXPECT_TRUE(c.fenetre->apercuOngletsVisible());
    EXPECT_TRUE(c.app->envoyerAction("toggleTabOverview:", nullptr));
    EXPECT_FALSE(c.fenetre->apercuOngletsVisible());
    EXPECT_TRUE(c.app->envoyerAction("performClose:", nullptr));
    EXPECT_EQ(fermetures, 1);
    EXPECT_FALSE(c.fenetre->visible());
    EXPECT_EQ(c.app->fenetreCle(), nullptr);
    c.app->activer();
    EXPECT_TRUE(c.app->envoyerAction("hide:", nullptr));
    EXPECT_TRUE(c.app->masquee());
    EXPECT_FALSE(c.app->active());
}

// The edit menu reaches the focused field through the chain: cut, copy and paste go through the application's
// pasteboard, undo and redo walk back and forth over the typed changes; a secure field gives nothing away.
TEST(Interface, LEditionVaAuChampQuiALeFocus) {
    Dialogue d;
    auto& app = *d.app;
    EXPECT_FALSE(app.envoyerAction("copy:", nullptr));  // no field focused
    d.fenetre->rendrePremierRepondeur(d.champ);
    d.champ->taper("chat");
    d.champ->taper(" noir");
    EXPECT_FALSE(app.envoyerAction("copy:", nullptr));  // nothing selected
    EXPECT_TRUE(app.envoyerAction("undo:", nullptr));
    EXPECT_EQ(d.champ->texte, "chat");
    EXPECT_TRUE(app.envoyerAction("redo:", nullptr));
    EXPECT_EQ(d.champ->texte, "chat noir");
    EXPECT_FALSE(app.envoyerAction("redo:", nullptr));
    EXPECT_TRUE(app.envoyerAction("selectAll:", nullptr));
    EXPECT_TRUE(app.envoyerAction("cut:", nullptr));
    EXPECT_EQ(d.champ->texte, "");
    EXPECT_EQ(app.pressePapiers, "chat noir");
    EXPECT_TRUE(app.envoyerAction("paste:", nullptr));
    EXPECT_TRUE(app.envoyerAction("paste:", nullptr));
    EXPECT_EQ(d.champ->texte, "chat noirchat noir");
    EXPECT_TRUE(app.envoyerAction("undo:", nullptr));
    EXPECT_TRUE(app.envoyerAction("undo:", nullptr));
    EXPECT_TRUE(app.envoyerAction("undo:", nullptr));  // the cut comes back
    EXPECT_EQ(d.champ->texte, "chat noir");
    // A text the program set meanwhile is not undone into an older one.
    d.champ->texte = "autre";
    EXPECT_FALSE(app.envoyerAction("undo:", nullptr));
    EXPECT_EQ(d.champ->texte, "autre");
    // Copy keeps the text; a read-only field copies but neither cuts nor takes a paste.
    EXPECT_TRUE(app.envoyerAction("selectAll:", nullptr));
    EXPECT_TRUE(app.envoyerAction("copy:", nullptr));
    EXPECT_EQ(d.champ->texte, "autre");
    EXPECT_EQ(app.pressePapiers, "autre");
    d.champ->editable = false;
    EXPECT_FALSE(app.envoyerAction("cut:", nullptr));
    EXPECT_FALSE(app.envoyerAction("paste:", nullptr));
    EXPECT_EQ(d.champ->texte, "autre");
    d.champ->editable = true;
    d.champ->securise = true;
    d.champ->texte = "1234";
    EXPECT_TRUE(app.envoyerAction("selectAll:", nullptr));
    EXPECT_FALSE(app.envoyerAction("copy:", nullptr));
    EXPECT_FALSE(app.envoyerAction("cut:", nullptr));
    EXPECT_EQ(app.pressePapiers, "autre");
    EXPECT_EQ(d.champ->texte, "1234");
}

// A view laid over its container that stops clicks: while it shows, the controls behind it take none, its own
// do; a field in front of it is not covered.
TEST(Interface, UneVueQuiArreteLesClicsCouvreCeQuiEstDerriere) {
    struct Voile : Vue {
        bool arreteLesClics() const override { return true; }
    };
    auto app = Application::creer();
    auto f = app->creerFenetre({0, 0, 400, 300}, StyleFenetre::dialogue());
    auto contenu = std::make_shared<Vue>();
    auto pile = std::make_shared<Pile>();
    auto bouton = std::make_shared<Bouton>("Derrière");
    auto segments = std::make_shared<Segments>();
    segments->libelles = {"a", "b"};
    auto liste = std::make_shared<ListeDeroulante>();
    liste->ajouter({"x", "y"});
    auto champ = std::make_shared<ChampTexte>();
    for (auto v : std::initializer_list<std::shared_ptr<Vue>>{bouton, segments, liste, champ}) pile->ajouter(v);
    auto voile = std::make_shared<Voile>();
    auto sien = std::make_shared<Bouton>("Sur le voile");
    voile->ajouter(sien);
    auto devant = std::make_shared<ChampTexte>();
    contenu->ajouter(pile);
    contenu->ajouter(voile);
    contenu->ajouter(devant);
    f->definirContenu(contenu);
    int clics = 0;
    bouton->action = sien->action = [&] { ++clics; };
    EXPECT_FALSE(bouton->cliquer());
    EXPECT_FALSE(segments->choisir(1));
    EXPECT_FALSE(liste->choisir(1));
    EXPECT_FALSE(champ->cliquer());
    EXPECT_EQ(f->premierRepondeur(), nullptr);
    EXPECT_TRUE(sien->cliquer());
    EXPECT_TRUE(devant->cliquer());
    EXPECT_EQ(clics, 1);
    voile->masquee = true;
    EXPECT_TRUE(bouton->cliquer());
    EXPECT_TRUE(segments->choisir(1));
    EXPECT_TRUE(liste->choisir(1));
    EXPECT_TRUE(champ->cliquer());
    EXPECT_EQ(f->premierRepondeur(), champ);
    EXPECT_EQ(clics, 2);
}

// A click in a field gives it the focus and places the caret; a Return with modifiers reaches the focused
// field as its key command, with the modifiers it was typed with.
TEST(Interface, ClicDansUnChampEtRetourAvecModificateurs) {
    Dialogue d;
    int debuts = 0;
    d.champ->surDebutEdition = [&] { ++debuts; };
    d.champ->texte = "abc";
    d.champ->toutSelectionne = true;
    EXPECT_TRUE(d.champ->cliquer());
    EXPECT_TRUE(d.champ->enEdition());
    EXPECT_FALSE(d.champ->toutSelectionne);
    EXPECT_TRUE(d.champ->cliquer());
    EXPECT_EQ(debuts, 1);
    std::vector<std::string> touches;
    d.champ->surCommande = [&](const std::string& c) {
        touches.push_back(c + " " + d.champ->toucheCourante.texte());
        return true;
    };
    EXPECT_TRUE(d.app->appuyerRaccourci(*lireRaccourci("Shift+Return")));
    EXPECT_TRUE(executerGeste(*d.app, "raccourci Opt+Return").ok);
    EXPECT_TRUE(d.app->appuyerEntree());
    EXPECT_EQ(touches, (std::vector<std::string>{"insertNewline: Shift+Return", "insertNewline: Opt+Return",
                                                 "insertNewline: Return"}));
    EXPECT_EQ(d.actionsDefaut, 0);
    d.champ->surCommande = nullptr;
    d.champ->action = nullptr;
    d.fenetre->rendrePremierRepondeur(nullptr);
    EXPECT_FALSE(d.app->appuyerRaccourci(*lireRaccourci("Shift+Return")));  // no field: nothing
}

TEST(Interface, LeSenderPorteSonObjetRepresenteEtSaCoche) {
    Chaine c;
    auto favori = ElementMenu::creer("Exemple", "ouvrirFavori:");
    favori->objetRepresente = std::string("https://exemple.fr/");
    c.app->declencher(*favori);
    favori->objetRepresente = 42;
    c.app->declencher(*favori);
    EXPECT_EQ(c.journal, (std::vector<std::string>{"delegue https://exemple.fr/", "delegue ?"}));
}

TEST(Interface, RaccourcisDabordDansLaFenetreCleEnsuiteDansLesMenus) {
    Chaine c;
    auto menu = Menu::creer();
    auto fichier = menu->ajouterSousMenu(Menu::creer("Fichier"));
    fichier->ajouter(ElementMenu::creer("Nouvel onglet", "nouvelOnglet:", Raccourci::cmdTouche("t")));
    auto favoris = menu->ajouterSousMenu(Menu::creer("Favoris"));
    int ouvertures = 0;
    favoris->avantOuverture = [&](Menu& m) {
        ++ouvertures;
        m.retirerTout();
        m.ajouter(ElementMenu::creer("Ajouter aux favoris / retirer", "ouvrirFavori:", Raccourci::cmdTouche("d")));
    };
    c.app->definirMenuPrincipal(menu);

    EXPECT_TRUE(c.app->appuyerRaccourci(Raccourci::cmdTouche("t")));
    EXPECT_TRUE(c.app->appuyerRaccourci(Raccourci::cmdTouche("d"))) << "a menu filled on demand is filled first";
    EXPECT_FALSE(c.app->appuyerRaccourci(Raccourci::majCmd("t")));
    EXPECT_GE(ouvertures, 1);

    // A button of the key window with the same key wins over the menu.
    int bouton = 0;
    auto b = std::make_shared<Bouton>("T");
    b->touche = Raccourci::cmdTouche("t");
    b->action = [&] { ++bouton; };
    c.fenetre->definirContenu(b);
    c.fenetre->rendreCleEtDevant();
    c.app->appuyerRaccourci(Raccourci::cmdTouche("t"));
    EXPECT_EQ(bouton, 1);
    EXPECT_EQ(c.journal, (std::vector<std::string>{"delegue nouvelOnglet:", "delegue ?"}));
}

// --- windows

TEST(Interface, FenetreCleOrdreEtNiveaux) {
    auto app = Application::creer();
    auto a = app->creerFenetre({0, 0, 100, 100}, StyleFenetre::dialogue());
    auto b = app->creerFenetre({0, 0, 100, 100}, StyleFenetre::dialogue());
    auto verrou = app->creerFenetre({0, 0, 1440, 900}, StyleFenetre::bordureAucune());
    verrou->niveau = NiveauFenetre::protection;
    a->rendreCleEtDevant();
    b->rendreCleEtDevant();
    EXPECT_EQ(app->fenetreCle(), b);
    verrou->rendreCleEtDevant();
    EXPECT_EQ(app->fenetreCle(), b) << "a borderless window cannot become key";
    verrou->peutDevenirCle = true;
    verrou->rendreCleEtDevant();
    EXPECT_EQ(app->fenetreCle(), verrou);
    a->devantMalgreTout();
    EXPECT_EQ(app->fenetresVisibles(), (std::vector<std::shared_ptr<Fenetre>>{verrou, a, b})) << "level first, then recency";
    verrou->retirer();
    EXPECT_EQ(app->fenetreCle(), a) << "the key goes to the frontmost window that can take it";
    EXPECT_EQ(app->fenetres().size(), 3u);
}

TEST(Interface, LaCaseDeFermetureCacheSansDetruire) {
    auto app = Application::creer();
    auto f = app->creerFenetre({0, 0, 460, 330}, StyleFenetre::dialogue());
    f->rendreCleEtDevant();
    EXPECT_TRUE(f->boutonFermer());
    EXPECT_FALSE(f->visible());
    EXPECT_FALSE(f->boutonFermer()) << "already hidden";
    f->style.fermable = false;
    f->devant();
    EXPECT_FALSE(f->boutonFermer());
    EXPECT_TRUE(f->visible());
}

TEST(Interface, OngletsEtFenetresEnfants) {
    auto app = Application::creer();
    auto a = app->creerFenetre({}, StyleFenetre::dialogue());
    auto b = app->creerFenetre({}, StyleFenetre::dialogue());
    auto c = app->creerFenetre({}, StyleFenetre::dialogue());
    a->rendreCleEtDevant();
    a->ajouterOnglet(c);
    a->ajouterOnglet(b);  // just after a
    EXPECT_EQ(a->onglets(), (std::vector<std::shared_ptr<Fenetre>>{a, b, c}));
    EXPECT_TRUE(app->envoyerAction("selectNextTab:", nullptr));
    EXPECT_EQ(app->fenetreCle(), b);
    app->envoyerAction("selectPreviousTab:", nullptr);
    app->envoyerAction("selectPreviousTab:", nullptr);
    EXPECT_EQ(app->fenetreCle(), c) << "wraps around";
    c->fermer();
    EXPECT_EQ(a->onglets(), (std::vector<std::shared_ptr<Fenetre>>{a, b}));

    auto panneau = app->creerFenetre({}, StyleFenetre::bordureAucune());
    a->ajouterFenetreEnfant(panneau);
    EXPECT_TRUE(panneau->visible());
    EXPECT_EQ(panneau->fenetreParente(), a);
    a->retirer();
    EXPECT_FALSE(panneau->visible()) << "child windows go with their parent";
}

// --- screens

TEST(Interface, EcransPrincipalEtNotification) {
    auto app = Application::creer();
    ASSERT_TRUE(app->ecranPrincipal());
    int notifications = 0;
    {
        auto abonnement = app->observerEcrans([&] { ++notifications; });
        app->definirEcrans({{7, {0, 0, 1000, 800}}, {8, {1000, 0, 800, 600}}}, 9);
        EXPECT_EQ(notifications, 1);
        EXPECT_FALSE(app->ecranPrincipal()) << "the main screen is not in the list";
        auto f = app->creerFenetre({0, 0, 200, 100}, StyleFenetre::dialogue());
        f->centrer();
        EXPECT_EQ(f->cadre(), (Rect{400, 350, 200, 100})) << "centred on the first screen";
        app->definirEcrans({}, std::nullopt);
        EXPECT_EQ(notifications, 2);
        f->centrer();
        EXPECT_EQ(f->cadre(), (Rect{400, 350, 200, 100})) << "no screen: left where it was";
    }
    app->definirEcrans({{1, {0, 0, 1440, 900}}}, 1);
    EXPECT_EQ(notifications, 2) << "the subscription ended with its token";
    EXPECT_EQ(app->ecranPrincipal()->numero, 1u);
}

// --- dumps

TEST(Interface, DescriptionDUneFenetre) {
    Dialogue d;
    d.champ->securise = true;
    d.champ->indication = "Code admin";
    d.fenetre->rendrePremierRepondeur(d.champ);
    d.app->taper("1234");
    auto message = std::make_shared<Etiquette>("Code incorrect.");
    message->couleur = Couleur::rouge();
    d.fenetre->contenu()->ajouter(message);
    auto liste = std::make_shared<ListeDeroulante>();
    liste->ajouter({"15 min", "30 min"});
    liste->selectionner(1);
    d.fenetre->contenu()->ajouter(liste);
    d.autre->actif = false;
    EXPECT_EQ(decrire(*d.fenetre),
              "Fenetre \"Dialogue\" normal visible cle (0,0 400x200)\n"
              "  Pile verticale espacement=8\n"
              "    Pile horizontale espacement=8\n"
              "      ChampTexte securise \"\u2022\u2022\u2022\u2022\" indication=\"Code admin\" [focus]\n"
              "      Bouton \"Valider\" touche=Return\n"
              "    Bouton \"Annuler\" touche=Escape [inactif]\n"
              "    Etiquette \"Code incorrect.\" rouge\n"
              "    ListeDeroulante [15 min | *30 min]\n");
}

TEST(Interface, DescriptionDUnMenu) {
    auto menu = Menu::creer("Statut");
    auto ligne = ElementMenu::creer("⚠️ Service de protection injoignable");
    ligne->titreEnrichi = {{ligne->titre, Couleur::orange(), Police::menu(13, true)}};
    ligne->actif = false;
    menu->ajouter(ligne);
    menu->ajouter(ElementMenu::separateur());
    auto bloqueur = ElementMenu::creer("Bloquer les publicités", "basculerBloqueurPubs:");
    bloqueur->coche = ElementMenu::Coche::avec;
    menu->ajouter(bloqueur);
    auto sous = menu->ajouterSousMenu(Menu::creer("Fenêtre"));
    sous->ajouter(ElementMenu::creer("Onglet suivant", "selectNextTab:", Raccourci{"\t", false, false, true}));
    sous->ajouter(ElementMenu::creer("Onglet précédent", "selectPreviousTab:", Raccourci::majCmd("[")));
    EXPECT_EQ(decrire(*menu),
              "Menu \"Statut\"\n"
              "  \"⚠️ Service de protection injoignable\" orange gras [inactif]\n"
              "  ---\n"
              "  \"Bloquer les publicités\" [coché] -> basculerBloqueurPubs:\n"
              "  \"Fenêtre\" >\n"
              "    Menu \"Fenêtre\"\n"
              "      \"Onglet suivant\" Ctrl+Tab -> selectNextTab:\n"
              "      \"Onglet précédent\" Shift+Cmd+[ -> selectPreviousTab:\n");
    EXPECT_EQ(menu->chemin({"Fenêtre", "Onglet suivant"})->action, "selectNextTab:");
    EXPECT_EQ(menu->chemin({"Fenêtre", "Rien"}), nullptr);
}

// --- status item, popovers

TEST(Interface, ElementDeBarreEtBulleTransitoire) {
    auto app = Application::creer();
    auto barre = app->creerElementBarreEtat();
    ASSERT_TRUE(barre->bouton);
    EXPECT_EQ(barre->cliquer(), nullptr);
    barre->menu = Menu::creer();
    int ouvertures = 0;
    barre->menu->avantOuverture = [&](Menu&) { ++ouvertures; };
    EXPECT_EQ(barre->cliquer(), barre->menu);
    EXPECT_EQ(ouvertures, 1);

    auto bulle = app->creerBulle();
    bulle->afficherRelatifA(barre->bouton, Bulle::Bord::bas);
    auto permanente = app->creerBulle();
    permanente->transitoire = false;
    permanente->afficherRelatifA(barre->bouton, Bulle::Bord::bas);
    bulle.reset();  // a shown popover stays alive without its creator
    ASSERT_EQ(app->bulles().size(), 2u);
    EXPECT_TRUE(app->bulles()[0]->affichee());
    EXPECT_EQ(app->bulles()[0]->ancre(), barre->bouton);
    app->cliquerAilleurs();
    EXPECT_FALSE(app->bulles()[0]->affichee());
    EXPECT_TRUE(permanente->affichee());

    app->barreEtatSansBouton = true;
    EXPECT_EQ(app->creerElementBarreEtat()->bouton, nullptr);
}

// --- services

TEST(Interface, PreferencesDansUnFichierDeLUtilisateur) {
    sentrelle::tests::RacineTemporaire racine;
    std::string chemin = racine.chemin() + "/Library/Preferences/com.sentrelle.mac.json";
    {
        auto p = creerPreferencesFichier(chemin);
        EXPECT_EQ(p->booleen("sntr.bloqueurPubs"), std::nullopt);
        EXPECT_TRUE(p->booleenOu("sntr.bloqueurPubs", true));
        p->definirBooleen("sntr.bloqueurPubs", false);
    }
    auto relu = creerPreferencesFichier(chemin);
    EXPECT_EQ(relu->booleen("sntr.bloqueurPubs"), false);
    auto info = infoFichier(chemin);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode & 0777, 0600u);

    // A value of another type, or a damaged file, counts as absent.
    ecrireFichierAtomique(chemin, R"({"sntr.bloqueurPubs":"oui"})", 0600);
    EXPECT_EQ(creerPreferencesFichier(chemin)->booleen("sntr.bloqueurPubs"), std::nullopt);
    ecrireFichierAtomique(chemin, "{pas du json", 0600);
    auto abimees = creerPreferencesFichier(chemin);
    EXPECT_EQ(abimees->booleen("sntr.bloqueurPubs"), std::nullopt);
    abimees->definirBooleen("a", true);
    EXPECT_EQ(creerPreferencesFichier(chemin)->booleen("a"), true);
}

TEST(Interface, RessourcesDuPaquet) {
    sentrelle::tests::RacineTemporaire racine;
    ecrireFichierAtomique(racine.chemin() + "/logo-bouclier.pdf", "%PDF-1.4", 0644);
    ecrireFichierAtomique(racine.chemin() + "/vide.svg", "", 0644);
    InfoBundle b;
    b.dossierRessources = racine.chemin();
    auto logo = b.imageRessource("logo-bouclier", "pdf");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->texte(), "ressource logo-bouclier.pdf");
    EXPECT_EQ(logo->tailleFixee(15, 17).avecOpacite(0.35).texte(), "ressource logo-bouclier.pdf 15x17 @0.35");
    EXPECT_FALSE(b.imageRessource("vide", "svg")) << "an empty file is not an image";
    EXPECT_FALSE(b.lireRessource("logo-blanc", "svg"));
    EXPECT_FALSE(b.cheminRessource("../logo-bouclier", "pdf"));
    EXPECT_FALSE(InfoBundle{}.cheminRessource("logo-bouclier", "pdf"));
}

TEST(Interface, EspaceDeTravailEtPermission) {
    auto app = Application::creer();
    auto& e = app->espaceTravail();
    EXPECT_TRUE(e.ouvrirURL("tel:0102030405"));
    e.reussite = false;
    EXPECT_FALSE(e.ouvrirReglages("com.apple.preference.security", "Privacy_ScreenCapture"));
    EXPECT_EQ(e.appels(), (std::vector<AppelEspaceTravail>{
                              {"ouvrirURL", {"tel:0102030405"}},
                              {"ouvrirReglages", {"com.apple.preference.security", "Privacy_ScreenCapture"}}}));

    auto& p = app->permissionEcran();
    EXPECT_FALSE(p.preflight());
    EXPECT_FALSE(p.demander());
    p.definirReponseDemande(true);
    EXPECT_TRUE(p.demander());
    EXPECT_TRUE(p.preflight());
    EXPECT_EQ(p.demandes(), 2u);
}

TEST(Texte, RognerBlancsUnicode) {
    struct Cas { const char* entree; const char* attendu; };
    const Cas cas[] = {
        {"  ABC-1 \n", "ABC-1"},
        {"   ", ""},
        {"", ""},
        {"\u00a0\u3000code client\u2028\t", "code client"},
        {"\r\nA B\r\n", "A B"},
        {"é", "é"},
        {" \xff ", "\xff"},  // invalid bytes are not blanks and are kept
    };
    for (auto& c : cas) EXPECT_EQ(rognerBlancs(c.entree), c.attendu) << c.entree;
}

// --- gestures written as text

TEST(InterfaceGestes, UnScriptJoueUnePersonne) {
    Dialogue d;
    auto liste = std::make_shared<ListeDeroulante>();
    liste->ajouter({"15 min", "30 min", "1 h"});
    d.fenetre->contenu()->ajouter(liste);
    d.fenetre->rendrePremierRepondeur(d.champ);
    auto delegue = std::make_shared<RepondeurTable>();
    std::vector<std::string> actions;
    delegue->definir("nouvelOnglet:", [&](ElementMenu*) { actions.push_back("nouvelOnglet:"); });
    delegue->definir("ouvrirCodeAdmin", [&](ElementMenu*) { actions.push_back("ouvrirCodeAdmin"); });
    d.app->definirDelegue(delegue);
    auto menu = Menu::creer();
    menu->ajouterSousMenu(Menu::creer("Fichier"))->ajouter(ElementMenu::creer("Nouvel onglet", "nouvelOnglet:", Raccourci::cmdTouche("t")));
    d.app->definirMenuPrincipal(menu);
    auto barre = d.app->creerElementBarreEtat();
    barre->menu = Menu::creer();
    barre->menu->ajouter(ElementMenu::creer("Code admin…", "ouvrirCodeAdmin"));

    struct Pas { const char* ligne; bool ok; };
    d.champ->indication = "Nom";
    d.fenetre->rendrePremierRepondeur(nullptr);
    const Pas script[] = {
        {"champ Rien", false},
        {"taper x", false},
        {"champ Nom", true},
        {"taper  ABC 1", true},
        {"choisir 1 h", true},
        {"choisir 3 h", false},
        {"entree", true},
        {"cliquer Valider", true},
        {"cliquer Rien", false},
        {"menu Fichier / Nouvel onglet", true},
        {"menu Fichier / Rien", false},
        {"raccourci Cmd+T", true},
        {"raccourci Hyper+T", false},
        {"statut Code admin…", true},
        {"danser", false},
        {"fermer", true},
        {"decrire", false},
    };
    for (auto& pas : script) EXPECT_EQ(executerGeste(*d.app, pas.ligne).ok, pas.ok) << pas.ligne;
    EXPECT_EQ(d.champ->texte, " ABC 1");
    EXPECT_EQ(liste->titreSelectionne(), "1 h");
    EXPECT_EQ(d.actionsChamp, 1);
    EXPECT_EQ(d.actionsDefaut, 1);
    EXPECT_EQ(actions, (std::vector<std::string>{"nouvelOnglet:", "nouvelOnglet:", "ouvrirCodeAdmin"}));
    EXPECT_FALSE(d.fenetre->visible());
    EXPECT_EQ(executerGeste(*d.app, "statut").texte, "Menu \"\"\n  \"Code admin…\" -> ouvrirCodeAdmin\n");
}

TEST(InterfaceGestes, LectureDesRaccourcis) {
    struct Cas { const char* texte; std::optional<Raccourci> attendu; };
    const Cas cas[] = {
        {"Cmd+T", Raccourci::cmdTouche("t")},
        {"Shift+Cmd+[", Raccourci::majCmd("[")},
        {"Ctrl+Tab", Raccourci{"\t", false, false, true}},
        {"Cmd++", Raccourci::cmdTouche("+")},
        {"Return", Raccourci::entree()},
        {"Cmd+", std::nullopt},
        {"Super+T", std::nullopt},
    };
    for (auto& c : cas) EXPECT_EQ(lireRaccourci(c.texte), c.attendu) << c.texte;
    // Printing and reading agree.
    for (auto r : {Raccourci::majCmd("t"), Raccourci::ctrlCmd("f"), Raccourci::cmdTouche("\\")}) EXPECT_EQ(lireRaccourci(r.texte()), r);
}
