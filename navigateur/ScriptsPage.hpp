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
// judged "ok", and so is a canvas that received pixels not judged at the network until a sample of it is. Every
// other way of drawing a picture gets it from the network already judged.
inline const std::string& feuilleEcranPage() {
    static const std::string texte =
        "img[data-sntr=\"ok\"],input[data-sntr=\"ok\"],image[data-sntr=\"ok\"]{transition:opacity .2s ease}"
        "img:not([data-sntr=\"ok\"]),input[type=\"image\" i]:not([data-sntr=\"ok\"]),image:not([data-sntr=\"ok\"])"
        "{opacity:0!important;transition:none!important}"
        "img[data-sntr=\"douteux\"],img[data-sntr=\"bloque\"],input[type=\"image\" i][data-sntr=\"douteux\"],"
        "input[type=\"image\" i][data-sntr=\"bloque\"],image[data-sntr=\"douteux\"],image[data-sntr=\"bloque\"]"
        "{opacity:1!important;filter:blur(32px)!important}"
        "video:not([data-sntr=\"ok\"]){filter:blur(40px)!important}"
        "canvas[data-sntr]:not([data-sntr=\"ok\"]){filter:blur(40px)!important}";
    return texte;
}

// Runs in the page's own world of every frame before any of its scripts, to tell the screening script what it
// cannot observe from its own world: every shadow root the page attaches, even a closed one, stays reachable by
// it (a closed root still looks closed to the page) and its host fires the event "sntrombre"; a canvas that
// receives pixels that did not come judged from the network (a video frame, a bitmap or pixels the page made,
// another canvas, a page-made picture, any WebGL texture, a bitmap rendering, a control handed to a worker) gets
// the attribute data-sntrtoile, a new value each time ("gl" for pixels that cannot be read back from it), which
// the screening script's observer sees whatever the page does.
inline const std::string& scriptSignauxPage() {
    static const std::string texte = R"sntrjs((function () {
  'use strict';
  var E = window.Element && Element.prototype;
  if (!E) return;
  var poser = E.setAttribute, compte = 0;
  var lireSrc = window.HTMLImageElement && Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'currentSrc');
  function signaler(toile, valeur) {
    if (!toile || typeof toile.nodeType !== 'number') return;  // an offscreen canvas of its own
    try { poser.call(toile, 'data-sntrtoile', valeur || String(++compte)); } catch (e) {}
  }
  // Pixels that reach the page already judged: a picture loaded over the network by an image element (the
  // screening script judges a page-made one itself).
  function juge(source) {
    if (window.HTMLImageElement && source instanceof HTMLImageElement) {
      var src = lireSrc && lireSrc.get ? lireSrc.get.call(source) : '';
      return !/^blob:/i.test(src || '');
    }
    return !!(window.SVGImageElement && source instanceof SVGImageElement);
  }
  function envelopper(proto, nom, quand, valeur) {
    var d = proto && Object.getOwnPropertyDescriptor(proto, nom);
    if (!d || typeof d.value !== 'function' || !d.configurable) return;
    var f = d.value;
    d.value = function () {
      var r = f.apply(this, arguments);
      if (quand(arguments)) signaler(this.canvas, valeur);
      return r;
    };
    Object.defineProperty(proto, nom, d);
  }
  var toujours = function () { return true; };
  var nonJuge = function (a) { return !juge(a[0]); };
  [window.CanvasRenderingContext2D, window.OffscreenCanvasRenderingContext2D].forEach(function (C) {
    var p = C && C.prototype;
    envelopper(p, 'drawImage', nonJuge);
    envelopper(p, 'putImageData', toujours);
    envelopper(p, 'createPattern', nonJuge);
  });
  [window.WebGLRenderingContext, window.WebGL2RenderingContext].forEach(function (C) {
    var p = C && C.prototype;
    ['texImage2D', 'texSubImage2D', 'texImage3D', 'texSubImage3D', 'compressedTexImage2D', 'compressedTexSubImage2D',
     'copyTexImage2D', 'copyTexSubImage2D'].forEach(function (n) { envelopper(p, n, toujours, 'gl'); });
  });
  var bitmap = window.ImageBitmapRenderingContext && ImageBitmapRenderingContext.prototype;
  envelopper(bitmap, 'transferFromImageBitmap', toujours, 'gl');
  var C = window.HTMLCanvasElement && HTMLCanvasElement.prototype;
  var d = C && Object.getOwnPropertyDescriptor(C, 'transferControlToOffscreen');
  if (d && typeof d.value === 'function' && d.configurable) {
    var transferer = d.value;
    d.value = function () { signaler(this, 'gl'); return transferer.apply(this, arguments); };
    Object.defineProperty(C, 'transferControlToOffscreen', d);
  }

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
