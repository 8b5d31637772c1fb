#pragma once
// The scripts the browser injects into pages.
#include <string>

namespace sentrelle::navigateur {

// The screening script: added at document start in every frame when image screening is on, in its own isolated
// script world (the page can neither call its functions nor post to its handler "sntr").
const std::string& scriptEcranPage();
inline constexpr const char* mondeEcranPage = "sntr";

// The look of what the hiding rules veil, as its computed filter: a grey veil, the same colour over the element's
// whole box. A blur is measured in the element's own pixels, so a page that shows a large element scaled down (a
// transform on it or an ancestor, CSS zoom, a scaled SVG or frame) would keep its blurred picture plainly seen; a
// veil that gives every pixel one colour holds at any scale. The rules put an opaque background under it, so that
// the page's transparent pixels cannot draw the picture's shape either.
inline constexpr const char* voileEcranPage = "contrast(0) brightness(1.6)";

// The hiding rules of screening, installed as a user style sheet in every frame (user !important rules win over
// every rule and inline style of the page, and with no transition the page's own cannot ease a hiding in).
// Elements are revealed only through the attributes the screening script writes, and keeps: an image or a picture
// of a form is invisible until its source is judged "ok", blurred when judged doubtful or inappropriate (its
// picture then comes from the network as a blurred rendition), veiled when that picture is one the page made
// itself (a blob: source, whose bytes the screening script read); an SVG image, which the engine draws with no
// filter, stays invisible unless judged "ok"; a video is veiled until a frame is judged "ok", and so is a canvas
// that received pixels not judged at the network until a sample of it is (one the screening script cannot reach
// stays veiled). Every other way of drawing a picture gets it from the network already judged.
inline const std::string& feuilleEcranPage() {
    static const std::string texte = [] {
        const std::string voile = std::string("{background:#ccc!important;transition:none!important;filter:") +
                                  voileEcranPage + "!important}";
        return std::string(
                   "img[data-sntr=\"ok\"],input[data-sntr=\"ok\"],image[data-sntr=\"ok\"]{transition:opacity .2s ease}"
                   "img:not([data-sntr=\"ok\"]),input[type=\"image\" i]:not([data-sntr=\"ok\"]),"
                   "image:not([data-sntr=\"ok\"]){opacity:0!important;transition:none!important}"
                   "img[data-sntr=\"douteux\"],img[data-sntr=\"bloque\"],"
                   "input[type=\"image\" i][data-sntr=\"douteux\"],input[type=\"image\" i][data-sntr=\"bloque\"]"
                   "{opacity:1!important;filter:blur(32px)!important}"
                   "img[data-sntrsrc^=\"blob:\" i]:is([data-sntr=\"douteux\"],[data-sntr=\"bloque\"]),"
                   "input[type=\"image\" i][data-sntrsrc^=\"blob:\" i]:is([data-sntr=\"douteux\"],"
                   "[data-sntr=\"bloque\"])") +
               voile +
               "video:not([data-sntr=\"ok\"]),canvas[data-sntr]:not([data-sntr=\"ok\"]),"
               "canvas[data-sntrtoile]:not([data-sntr=\"ok\"])" +
               voile;
    }();
    return texte;
}

// Runs once in the page's own world of every frame before any of its scripts, to tell the screening script what it
// cannot observe from its own world: every shadow root the page attaches, even a closed one, stays reachable by it (a
// closed root still looks closed to the page) and its host fires the event "sntrombre"; a canvas that receives pixels
// that did not come judged from the network (a video frame, a bitmap or pixels the page made, another canvas, a
// page-made picture, a WebGL texture of any of those, a fill or stroke with a pattern of any of those, a bitmap
// rendering, a control handed to a worker) gets the attribute data-sntrtoile, a new value each time, which the
// screening script's observer sees whatever the page does. Such a canvas keeps that attribute, and no forged screening
// state, for as long as it is where the screening script cannot reach it (out of the document, or in a closed shadow
// root the page's parser made): the hiding rules veil it there. No canvas is named for styles, where no veil could
// reach it. WebGL contexts keep their drawing, so that the screening script can read a sample of it.
// The text is a function expression. The web process extension calls it in every new global object with a
// function of an address that says whether the engine sends that data: address's picture through the
// application (the extension's own reading of the address, which its requests follow): a data: picture drawn on
// a canvas counts as judged only then. Run as a user script (scriptSignauxPage), in the frames sandboxed without
// scripts where the extension runs nothing, it has no such function, and no data: picture counts as judged.
inline const std::string& fonctionSignauxPage() {
    static const std::string texte = R"sntrjs((function (dataParLeSchema) {
  'use strict';
  if ('sntrSignaux' in window) return;  // once in each global object
  Object.defineProperty(window, 'sntrSignaux', { value: true });
  // Everything used after this point was taken here, before any script of the page could replace it: the page
  // shares these objects and may rewrite any prototype, Function.prototype.call included.
  var appliquer = Reflect.apply, descripteur = Object.getOwnPropertyDescriptor, definir = Object.defineProperty;
  var creer = Object.create;
  function lecteur(C, nom) { var d = C && C.prototype && descripteur(C.prototype, nom); return d && d.get; }
  function methode(C, nom) {
    var d = C && C.prototype && descripteur(C.prototype, nom);
    return d && typeof d.value === 'function' ? d.value : null;
  }
  var E = window.Element;
  if (!E) return;
  var poser = methode(E, 'setAttribute'), oter = methode(E, 'removeAttribute'), aAttribut = methode(E, 'hasAttribute');
  var lireAttribut = methode(E, 'getAttribute'), lireAttributNS = methode(E, 'getAttributeNS');
  var racineDe = methode(window.Node, 'getRootNode'), typeNoeud = lecteur(window.Node, 'nodeType');
  var lireBase = lecteur(window.Node, 'baseURI');
  var lireMode = lecteur(window.ShadowRoot, 'mode'), lireHote = lecteur(window.ShadowRoot, 'host');
  var lireSrc = lecteur(window.HTMLImageElement, 'currentSrc'), hrefSVG = lecteur(window.SVGImageElement, 'href');
  var Adresse = window.URL, protocole = lecteur(window.URL, 'protocol');
  var minuscules = String.prototype.toLowerCase, commence = String.prototype.startsWith;
  var Observateur = window.MutationObserver, observer = methode(window.MutationObserver, 'observe');
  var Ensemble = WeakSet, contient = WeakSet.prototype.has, ajouter = WeakSet.prototype.add;
  var Carte = WeakMap, lireCarte = WeakMap.prototype.get, poserCarte = WeakMap.prototype.set;
  var lireHref = lecteur(window.URL, 'href');
  var lireData = typeof dataParLeSchema === 'function' ? dataParLeSchema : null;
  var envoyer = methode(window.EventTarget, 'dispatchEvent'), Evenement = window.CustomEvent;
  var compte = 0;
  function essayer(f, objet, args) { try { appliquer(f, objet, args); return true; } catch (e) { return false; } }

  // A canvas the screening script cannot reach: out of the document, or inside a root that was closed when made,
  // at any depth.
  function horsDePortee(el) {
    for (var n = el, i = 0; i < 64; i++) {
      var r = appliquer(racineDe, n, []), mode;
      try { mode = appliquer(lireMode, r, []); } catch (e) { return appliquer(typeNoeud, r, []) !== 9; }
      if (mode === 'closed') return true;
      n = appliquer(lireHote, r, []);
    }
    return true;
  }
  // Wherever it goes, a marked canvas keeps its mark, and no screening state, for as long as the screening
  // script cannot reach it, whatever the page writes (where it can, the screening script keeps both).
  var gardees = new Ensemble();
  function restaurer(toile) {
    if (!horsDePortee(toile)) return;
    if (!appliquer(aAttribut, toile, ['data-sntrtoile'])) appliquer(poser, toile, ['data-sntrtoile', '' + (++compte)]);
    if (appliquer(aAttribut, toile, ['data-sntr'])) appliquer(oter, toile, ['data-sntr']);
  }
  function garder(toile) {
    if (!Observateur || !observer || appliquer(contient, gardees, [toile])) return;
    appliquer(ajouter, gardees, [toile]);
    var options = creer(null);
    options.attributes = true;
    options.attributeFilter = ['data-sntrtoile', 'data-sntr'];
    options.childList = options.subtree = options.characterData = false;
    options.attributeOldValue = options.characterDataOldValue = false;
    appliquer(observer, new Observateur(function () { try { restaurer(toile); } catch (e) {} }), [toile, options]);
  }
  function signaler(toile) {
    if (!toile || !essayer(typeNoeud, toile, [])) return;  // an offscreen canvas of its own
    try {
      appliquer(poser, toile, ['data-sntrtoile', '' + (++compte)]);
      garder(toile);
      restaurer(toile);
    } catch (e) {}
  }

  // The picture of a data: address, drawn from the element `el`: judged when the engine sent it through the
  // application, as the extension reads the address. Each element's last answer is kept: drawing calls come
  // often, and data: addresses can be long.
  var reponsesData = new Carte();
  function dataJugee(el, u) {
    if (!lireData) return false;
    var r = appliquer(lireCarte, reponsesData, [el]);
    if (r && r.u === u) return r.jugee;
    var jugee = appliquer(lireData, null, [u]) === true;
    appliquer(poserCarte, reponsesData, [el, { u: u, jugee: jugee }]);
    return jugee;
  }
  // An address whose picture comes judged from the network (the engine sends those of a page through the
  // application, and data: ones it reads as pictures); a page-made one (blob:) does not.
  function adresseJugee(el, u, base) {
    try {
      var a = new Adresse(u, base), p = appliquer(protocole, a, []);
      if (p === 'data:') return dataJugee(el, appliquer(lireHref, a, []));
      return p === 'http:' || p === 'https:';
    } catch (e) { return false; }
  }
  function juge(source) {
    if (!source || typeof source !== 'object') return false;
    var src;
    try { src = appliquer(lireSrc, source, []); } catch (e) { src = null; }
    // A current source is already absolute, its scheme in lower case: no parsing on this hot path.
    if (src !== null) return appliquer(commence, src, ['https:']) || appliquer(commence, src, ['http:']) ||
                             (appliquer(commence, src, ['data:']) && dataJugee(source, src));
    if (!hrefSVG || !essayer(hrefSVG, source, [])) return false;
    var h = appliquer(lireAttribut, source, ['href']) ||
            appliquer(lireAttributNS, source, ['http://www.w3.org/1999/xlink', 'href']);
    return !!h && adresseJugee(source, h, appliquer(lireBase, source, []));
  }
  // Puts in place of the method `nom` of C's prototype what `nouvelle` makes of it.
  function remplacer(C, nom, nouvelle) {
    var p = C && C.prototype, d = p && descripteur(p, nom);
    if (!d || typeof d.value !== 'function' || !d.configurable) return;
    d.value = nouvelle(d.value);
    definir(p, nom, d);
  }
  // Marks the canvas of a context after a call that `quand` (given the call's arguments and context) says draws
  // pixels that did not come judged.
  function envelopper(C, nom, quand) {
    var lireToile = lecteur(C, 'canvas');
    if (!lireToile) return;
    remplacer(C, nom, function (f) {
      return function () {
        var r = appliquer(f, this, arguments), marquer = true;
        try { marquer = quand(arguments, this); } catch (e) {}
        if (marquer) signaler(appliquer(lireToile, this, []));
        return r;
      };
    });
  }
  var toujours = function () { return true; };
  var nonJuge = function (a) { return !juge(a[0]); };

  // Fill and stroke styles of this page's own making that bring no pixels from elsewhere: gradients, and patterns
  // of pictures that came judged from the network. Any other style object (a pattern of a bitmap, a canvas, a video
  // or a page-made picture, or one made in another frame) draws pixels nobody judged wherever it fills or strokes.
  // The engine gives a style object the page let go of back as a new object, unknown here: so the style objects a
  // context holds, and those it saved, are kept alive here for as long as it holds them.
  var stylesSurs = new Ensemble(), stylesTenus = new Carte();
  function sur(style) { if (style && typeof style === 'object') appliquer(ajouter, stylesSurs, [style]); }
  function suivreStyles(C) {
    var p = C && C.prototype, lireRemplissage = lecteur(C, 'fillStyle'), lireTrait = lecteur(C, 'strokeStyle');
    if (!lireRemplissage || !lireTrait) return;
    function objet(v) { return typeof v === 'object' ? v : null; }
    // What is kept for a context that was given a style object: its current ones, and those it saved.
    function relire(ctx, e) {
      e.fillStyle = objet(appliquer(lireRemplissage, ctx, []));
      e.strokeStyle = objet(appliquer(lireTrait, ctx, []));
    }
    [['fillStyle', lireRemplissage], ['strokeStyle', lireTrait]].forEach(function (style) {
      var nom = style[0], lire = style[1], d = descripteur(p, nom);
      if (!d || typeof d.set !== 'function' || !d.configurable) return;
      var poserStyle = d.set;
      d.set = function (v) {
        appliquer(poserStyle, this, [v]);
        try {
          var e = appliquer(lireCarte, stylesTenus, [this]);
          if (!e && (typeof v !== 'object' || v === null)) return;
          if (!e) {
            e = creer(null);
            e.pile = creer(null);
            e.n = 0;
            e.fillStyle = e.strokeStyle = null;
            appliquer(poserCarte, stylesTenus, [this, e]);
          }
          e[nom] = objet(appliquer(lire, this, []));  // a value the engine refused leaves the style as it was
        } catch (x) {}
      };
      definir(p, nom, d);
    });
    // After a change of the context's saved styles.
    function suivre(nom, apres) {
      remplacer(C, nom, function (f) {
        return function () {
          var r = appliquer(f, this, arguments);
          try {
            var e = appliquer(lireCarte, stylesTenus, [this]);
            if (e) apres(this, e);
          } catch (x) {}
          return r;
        };
      });
    }
    suivre('save', function (ctx, e) {
      var gardes = creer(null);
      gardes.fillStyle = e.fillStyle;
      gardes.strokeStyle = e.strokeStyle;
      e.pile[e.n++] = gardes;
    });
    suivre('restore', function (ctx, e) {
      if (e.n > 0) delete e.pile[--e.n];
      relire(ctx, e);
    });
    suivre('reset', function (ctx, e) {
      e.pile = creer(null);
      e.n = 0;
      relire(ctx, e);
    });
    ['createLinearGradient', 'createRadialGradient', 'createConicGradient'].forEach(function (nom) {
      remplacer(C, nom, function (f) {
        return function () { var r = appliquer(f, this, arguments); sur(r); return r; };
      });
    });
    remplacer(C, 'createPattern', function (f) {
      return function () {
        var r = appliquer(f, this, arguments), jugee = false;
        try { jugee = juge(arguments[0]); } catch (e) {}
        if (jugee) sur(r);
        return r;
      };
    });
    function styleNonJuge(lire) {
      return function (a, ctx) {
        var s = appliquer(lire, ctx, []);
        return typeof s === 'object' && s !== null && !appliquer(contient, stylesSurs, [s]);
      };
    }
    ['fill', 'fillRect', 'fillText'].forEach(function (nom) { envelopper(C, nom, styleNonJuge(lireRemplissage)); });
    ['stroke', 'strokeRect', 'strokeText'].forEach(function (nom) { envelopper(C, nom, styleNonJuge(lireTrait)); });
  }
  // A texture upload gives new pixels unless its source is a picture judged at the network (raw pixels, a
  // pixel buffer, a bitmap, a canvas or a video are not).
  var texture = function (a) {
    for (var i = 0; i < a.length; i++) if (juge(a[i])) return false;
    return true;
  };
  var contextes2D = [window.CanvasRenderingContext2D, window.OffscreenCanvasRenderingContext2D];
  for (var i = 0; i < contextes2D.length; i++) {
    envelopper(contextes2D[i], 'drawImage', nonJuge);
    envelopper(contextes2D[i], 'putImageData', toujours);
    suivreStyles(contextes2D[i]);
  }
  var contextesGL = [window.WebGLRenderingContext, window.WebGL2RenderingContext];
  for (var j = 0; j < contextesGL.length; j++) {
    envelopper(contextesGL[j], 'texImage2D', texture);
    envelopper(contextesGL[j], 'texSubImage2D', texture);
    envelopper(contextesGL[j], 'texImage3D', texture);
    envelopper(contextesGL[j], 'texSubImage3D', texture);
    envelopper(contextesGL[j], 'compressedTexImage2D', toujours);
    envelopper(contextesGL[j], 'compressedTexSubImage2D', toujours);
    envelopper(contextesGL[j], 'compressedTexImage3D', toujours);
    envelopper(contextesGL[j], 'compressedTexSubImage3D', toujours);
  }
  envelopper(window.ImageBitmapRenderingContext, 'transferFromImageBitmap', toujours);
  // WebGL drawings are kept once shown, so that a sample of them can be read.
  [window.HTMLCanvasElement, window.OffscreenCanvas].forEach(function (C) {
    var p = C && C.prototype, d = p && descripteur(p, 'getContext');
    if (!d || typeof d.value !== 'function' || !d.configurable) return;
    var obtenir = d.value;
    d.value = function (type, options) {
      var t = appliquer(minuscules, '' + type, []);
      if (t !== 'webgl' && t !== 'webgl2' && t !== 'experimental-webgl') return appliquer(obtenir, this, arguments);
      var o = creer(null);
      try { if (options && typeof options === 'object') for (var k in options) o[k] = options[k]; } catch (e) {}
      o.preserveDrawingBuffer = true;
      return appliquer(obtenir, this, [t, o]);
    };
    definir(p, 'getContext', d);
  });
  // A canvas the document names for styles (`-webkit-canvas()`) is drawn wherever a style puts it, where no veil can
  // reach it: the page gets instead a context of a canvas of its own, which nothing shows unless the page puts it
  // in the document, and the named canvas is never made.
  var D = window.Document, dn = D && descripteur(D.prototype, 'getCSSCanvasContext'), leDocument = window.document;
  var creerElement = methode(D, 'createElement'), obtenirContexte = methode(window.HTMLCanvasElement, 'getContext');
  var poserLargeur = window.HTMLCanvasElement && descripteur(HTMLCanvasElement.prototype, 'width');
  var poserHauteur = window.HTMLCanvasElement && descripteur(HTMLCanvasElement.prototype, 'height');
  if (dn && typeof dn.value === 'function' && dn.configurable && creerElement && obtenirContexte && poserLargeur &&
      poserHauteur) {
    dn.value = function getCSSCanvasContext(type, nom, largeur, hauteur) {
      var toile = appliquer(creerElement, leDocument, ['canvas']);
      appliquer(poserLargeur.set, toile, [largeur]);
      appliquer(poserHauteur.set, toile, [hauteur]);
      return appliquer(obtenirContexte, toile, [type]);
    };
    definir(D.prototype, 'getCSSCanvasContext', dn);
  }

  var C = window.HTMLCanvasElement && HTMLCanvasElement.prototype;
  var dt = C && descripteur(C, 'transferControlToOffscreen');
  if (dt && typeof dt.value === 'function' && dt.configurable) {
    var transferer = dt.value;
    dt.value = function () { signaler(this); return appliquer(transferer, this, arguments); };
    definir(C, 'transferControlToOffscreen', dt);
  }

  var attacher = methode(E, 'attachShadow');
  if (!attacher) return;
  var fermees = new Ensemble();
  var lireRacine = lecteur(E, 'shadowRoot');
  definir(E.prototype, 'attachShadow', { configurable: true, writable: true, value: function attachShadow(init) {
    var options = creer(null), ferme = !!init && init.mode === 'closed';
    if (init) for (var k in init) options[k] = init[k];
    if (ferme) options.mode = 'open';
    var racine = appliquer(attacher, this, [ferme ? options : init]);
    if (ferme) appliquer(ajouter, fermees, [this]);
    var detail = creer(null);
    detail.bubbles = detail.composed = true;
    try { appliquer(envoyer, this, [new Evenement('sntrombre', detail)]); } catch (e) {}
    return racine;
  } });
  definir(E.prototype, 'shadowRoot', { configurable: true, enumerable: true, get: function () {
    return appliquer(contient, fermees, [this]) ? null : appliquer(lireRacine, this, []);
  } });
  if (lireMode) definir(window.ShadowRoot.prototype, 'mode', { configurable: true, enumerable: true, get: function () {
    var mode = appliquer(lireMode, this, []);
    return appliquer(contient, fermees, [appliquer(lireHote, this, [])]) ? 'closed' : mode;
  } });
}))sntrjs";
    return texte;
}
inline const std::string& scriptSignauxPage() {
    static const std::string texte = fonctionSignauxPage() + "(null);";
    return texte;
}

}  // namespace sentrelle::navigateur
