#pragma once
// The scripts the browser injects into pages.
#include <string>

namespace sentrelle::navigateur {

// The screening script: added at document start in every frame when image screening is on, in its own isolated
// script world (the page can neither call its functions nor post to its handler "sntr").
const std::string& scriptEcranPage();
inline constexpr const char* mondeEcranPage = "sntr";

// The hiding rules of screening, installed as a user style sheet in every frame (user !important rules win
// over every rule and inline style of the page). Elements are revealed only through the attributes the
// screening script writes, and keeps: an image, a picture of a form or an SVG image is invisible until its
// source is judged "ok", blurred when judged doubtful or inappropriate; a video is blurred until a frame is
// judged "ok". Every other way of drawing a picture gets it from the network already judged.
inline const std::string& feuilleEcranPage() {
    static const std::string texte =
        "img[data-sntr=\"ok\"],input[data-sntr=\"ok\"],image[data-sntr=\"ok\"]{transition:opacity .2s ease}"
        "img:not([data-sntr=\"ok\"]),input[type=\"image\" i]:not([data-sntr=\"ok\"]),image:not([data-sntr=\"ok\"])"
        "{opacity:0!important;transition:none!important}"
        "img[data-sntr=\"douteux\"],img[data-sntr=\"bloque\"],input[type=\"image\" i][data-sntr=\"douteux\"],"
        "input[type=\"image\" i][data-sntr=\"bloque\"],image[data-sntr=\"douteux\"],image[data-sntr=\"bloque\"]"
        "{opacity:1!important;filter:blur(32px)!important}"
        "video:not([data-sntr=\"ok\"]){filter:blur(40px)!important}";
    return texte;
}

// Runs in the page's own world before any of its scripts, to tell the screening script what it cannot observe
// from its own world: every shadow root the page attaches, even a closed one, stays reachable by it (a closed
// root still looks closed to the page) and its host fires the event "sntrombre".
inline const std::string& scriptSignauxPage() {
    static const std::string texte = R"sntrjs((function () {
  'use strict';
  var E = window.Element && Element.prototype;
  if (!E) return;
  var attacher = E.attachShadow;
  if (!attacher) return;
  var fermees = new WeakSet();
  var lireRacine = Object.getOwnPropertyDescriptor(E, 'shadowRoot').get;
  var R = window.ShadowRoot && ShadowRoot.prototype;
  var lireMode = R && Object.getOwnPropertyDescriptor(R, 'mode');
  Object.defineProperty(E, 'attachShadow', { configurable: true, writable: true, value: function attachShadow(init) {
    var options = {}, ferme = !!init && init.mode === 'closed';
    if (init) for (var k in init) options[k] = init[k];
    if (ferme) options.mode = 'open';
    var racine = attacher.call(this, ferme ? options : init);
    if (ferme) fermees.add(this);
    try { this.dispatchEvent(new CustomEvent('sntrombre', { bubbles: true, composed: true })); } catch (e) {}
    return racine;
  } });
  Object.defineProperty(E, 'shadowRoot', { configurable: true, enumerable: true, get: function () {
    return fermees.has(this) ? null : lireRacine.call(this);
  } });
  if (lireMode && lireMode.get) Object.defineProperty(R, 'mode', { configurable: true, enumerable: true, get: function () {
    return fermees.has(this.host) ? 'closed' : lireMode.get.call(this);
  } });
})();)sntrjs";
    return texte;
}

}  // namespace sentrelle::navigateur
