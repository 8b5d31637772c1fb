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
// screening script writes, and keeps: an image, a picture of a form, SVG or plug-in element is invisible until
// its source is judged "ok", blurred when judged doubtful or inappropriate; a video is blurred until a frame is
// judged "ok"; the images of an element's style (background, border, list marker, generated content) are not
// drawn until every one of them is judged "ok" (the script lifts the rule for an instant, with
// data-sntrlire, to read what the page asks for).
inline const std::string& feuilleEcranPage() {
    static const std::string texte =
        "img[data-sntr=\"ok\"],input[data-sntr=\"ok\"],image[data-sntr=\"ok\"],object[data-sntr=\"ok\"],"
        "embed[data-sntr=\"ok\"]{transition:opacity .2s ease}"
        "img:not([data-sntr=\"ok\"]),input[type=\"image\" i]:not([data-sntr=\"ok\"]),image:not([data-sntr=\"ok\"]),"
        "object:not([data-sntr=\"ok\"]),embed:not([data-sntr=\"ok\"]){opacity:0!important;transition:none!important}"
        "img[data-sntr=\"douteux\"],img[data-sntr=\"bloque\"],input[type=\"image\" i][data-sntr=\"douteux\"],"
        "input[type=\"image\" i][data-sntr=\"bloque\"],image[data-sntr=\"douteux\"],image[data-sntr=\"bloque\"]"
        "{opacity:1!important;filter:blur(32px)!important}"
        "video:not([data-sntr=\"ok\"]){filter:blur(40px)!important}"
        ":not([data-sntrfond=\"ok\"]):not([data-sntrlire]){background-image:none!important;"
        "border-image-source:none!important;list-style-image:none!important;content:normal!important}"
        ":not([data-sntrfond=\"ok\"]):not([data-sntrlire])::before,"
        ":not([data-sntrfond=\"ok\"]):not([data-sntrlire])::after{content:none!important}";
    return texte;
}

// Runs in the page's own world before any of its scripts, to tell the screening script what it cannot observe
// from its own world: every shadow root the page attaches, even a closed one, stays reachable by it (a closed
// root still looks closed to the page) and its host fires the event "sntrombre"; every change the page makes to
// its style sheets through their objects (rules inserted, removed or edited, sheets replaced, adopted or
// disabled) toggles the attribute data-sntrstyle of the root element, which the screening script's observer
// sees whatever the page does, so that it reads the images of every element's style again.
inline const std::string& scriptSignauxPage() {
    static const std::string texte = R"sntrjs((function () {
  'use strict';
  var E = window.Element && Element.prototype;
  if (!E) return;
  var poser = E.setAttribute, oter = E.removeAttribute;
  function signaler() {
    var h = document.documentElement;
    if (!h) return;
    try { poser.call(h, 'data-sntrstyle', ''); oter.call(h, 'data-sntrstyle'); } catch (e) {}
  }
  function envelopper(proto, nom, toujours) {
    var d = proto && Object.getOwnPropertyDescriptor(proto, nom);
    if (!d || !d.configurable) return;
    if (typeof d.value === 'function') {
      var f = d.value;
      d.value = function () {
        var r = f.apply(this, arguments);
        if (toujours || this.parentRule) signaler();
        if (r && typeof r.then === 'function') r.then(signaler, signaler);
        return r;
      };
    } else if (d.set) {
      var s = d.set;
      d.set = function (v) { s.call(this, v); if (toujours || this.parentRule) signaler(); };
    } else return;
    Object.defineProperty(proto, nom, d);
  }
  var feuille = window.CSSStyleSheet && CSSStyleSheet.prototype;
  ['insertRule', 'deleteRule', 'addRule', 'removeRule', 'replace', 'replaceSync'].forEach(function (n) {
    envelopper(feuille, n, true);
  });
  envelopper(window.StyleSheet && StyleSheet.prototype, 'disabled', true);
  var groupe = window.CSSGroupingRule && CSSGroupingRule.prototype;
  ['insertRule', 'deleteRule'].forEach(function (n) { envelopper(groupe, n, true); });
  envelopper(window.CSSStyleRule && CSSStyleRule.prototype, 'selectorText', true);
  var medias = window.MediaList && MediaList.prototype;
  ['appendMedium', 'deleteMedium', 'mediaText'].forEach(function (n) { envelopper(medias, n, true); });
  envelopper(window.Document && Document.prototype, 'adoptedStyleSheets', true);
  envelopper(window.ShadowRoot && ShadowRoot.prototype, 'adoptedStyleSheets', true);
  // A rule's declarations of the properties that draw images, or that may uncover one (an element's own style
  // is an attribute, seen without help).
  var PROPRIETES = ['cssText', 'setProperty', 'removeProperty', 'all', 'background', 'backgroundImage',
    'background-image', 'border', 'borderImage', 'border-image', 'borderImageSource', 'border-image-source',
    'webkitBorderImage', '-webkit-border-image', 'listStyle', 'list-style', 'listStyleImage', 'list-style-image',
    'content'];
  try {
    for (var p = Object.getPrototypeOf(document.createElement('div').style); p && p !== Object.prototype;
         p = Object.getPrototypeOf(p))
      PROPRIETES.forEach(function (n) { if (Object.prototype.hasOwnProperty.call(p, n)) envelopper(p, n, false); });
  } catch (e) {}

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
