#pragma once
// Gestures written as text lines, for scripts that play a person in front of the interface (the demo, a
// test driving a whole application). Each line is one gesture on the key window, the main menu or the
// status item; the answer says what happened and, for the reading gestures, holds the dump.
//
//   decrire                  the key window's dump
//   fenetres                 every visible window's dump, front to back
//   taper <texte>            types into the focused field
//   entree | echap           Return | Escape
//   cliquer <titre>          the button with that title (key window first, then the others front to back)
//   champ <indication>       a click in the key window's text field with that placeholder
//   choisir <titre>          the pop-up entry or the segment with that title, in the key window
//   fermer                   the key window's close box
//   raccourci <touches>      a key equivalent: "Cmd+T", "Shift+Cmd+[", "Ctrl+Tab"
//   menu <A> / <B>           the main menu's item at that path ("Fichier / Nouvel onglet")
//   statut                   opens the status item's menu and gives its dump
//   statut <titre>           chooses that item of the status menu
//   feuille                  the save panel shown on the key window: its description
//   enregistrer [nom]        saves in that panel: the proposed name, a typed name, or a full path
//   annuler                  cancels that panel
//
// Nothing here reaches beyond what a person at the keyboard could do. Main thread only.
#include <string>
#include <string_view>

#include "plateforme/interface/InterfaceApplication.hpp"

namespace sentrelle::plateforme {

struct ResultatGeste {
    bool ok = false;
    std::string texte;  // "ok", the dump, or why nothing happened
};

ResultatGeste executerGeste(Application& app, std::string_view ligne);

// "Cmd+T", "Shift+Cmd+[", "Ctrl+Tab", "Return"; nothing when it cannot be read.
std::optional<Raccourci> lireRaccourci(std::string_view texte);

}  // namespace sentrelle::plateforme
