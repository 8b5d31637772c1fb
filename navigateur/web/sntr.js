// Page screening, injected at document start into every frame, in a script world of its own: the page shares
// the document but none of these functions or this state. Every picture a page asks the network for reaches it
// judged, whatever draws it; on top of that, image elements stay invisible until their own source is judged
// (the hiding rules are the browser's user style sheet), and videos stay veiled and are sampled four times a
// second while one plays. Verdicts and skips come back as the answer to each message, so they reach the frame
// that posted it, and a verdict only ever applies to the very source it judged. The state lives here; the
// data-sntr* attributes only show it to the style sheet, and any change the page makes to them is undone
// before the next rendering.
(function () {
  'use strict';
  // A frame whose document is a picture holds the engine's own bytes, which nothing judged. Its picture is taken
  // out of the document before anything else can reach it (a page of its origin could uncover it or draw it),
  // and the frame goes to the application's page for that picture, which shows it as judged (only a raster
  // picture: an SVG file is a document, screened as one).
  var typeDocument = document.contentType || '';
  if (/^image\//i.test(typeDocument) && !/^image\/svg\+xml$/i.test(typeDocument)) {
    var vider = function () { var racine = document.documentElement; if (racine) racine.remove(); };
    new MutationObserver(vider).observe(document, { childList: true, subtree: true });
    vider();
    location.replace('sntr-image://cadre/?u=' + encodeURIComponent(document.URL.split('#')[0]) +
                     (document.referrer ? '&r=' + encodeURIComponent(document.referrer) : ''));
    return;
  }
  var ecran = window.sntrEcran;
  if (ecran) { ecran.installer(document); return; }

  var poste = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sntr;
  // A frame sandboxed without scripts runs this script, but neither its events nor its timers.
  var sansScripts = !!(window.matchMedia && window.matchMedia('(scripting: none)').matches);
  var compteurImages = 0, compteurVideos = 0;
  var NOTRES = ['data-sntr', 'data-sntrid', 'data-sntrsrc', 'data-sntrsuivie'];
  var attributs = new WeakMap();   // element -> {attribute: value this script wrote, or null}
  var images = new WeakMap();      // image-like element -> {etat, src, id, petite}
  var parId = new Map();           // pending id -> element
  var racines = [];                // the document and the shadow roots being watched
  var observes = new WeakSet();    // roots with an observer

  // ---------- Attributes: only this script writes them ----------
  function ecrire(el, nom, valeur) {
    var a = attributs.get(el);
    if (!a) { a = {}; attributs.set(el, a); }
    a[nom] = valeur;
    if (valeur === null) { if (el.hasAttribute(nom)) el.removeAttribute(nom); }
    else if (el.getAttribute(nom) !== valeur) el.setAttribute(nom, valeur);
  }
  function retablir(el, nom) {
    var a = attributs.get(el);
    var attendu = a && (nom in a) ? a[nom] : null;
    if (el.getAttribute(nom) === attendu) return;
    if (attendu === null) el.removeAttribute(nom); else el.setAttribute(nom, attendu);
  }

  // ---------- Messages ----------
  function envoyer(corps, suite) {
    if (!poste) return;
    var p;
    try { p = poste.postMessage(corps); } catch (e) { return; }
    if (!p || !p.then) return;
    p.then(function (r) { if (r && typeof r === 'object') suite(r); }, function () {});
  }
  function etatDe(etat) { return etat === 'ok' || etat === 'bloque' ? etat : 'douteux'; }

  // ---------- Image elements ----------
  function estImage(el) {
    var t = el.localName;
    if (el.namespaceURI === 'http://www.w3.org/2000/svg') return t === 'image';
    return t === 'img' || (t === 'input' && (el.type || '').toLowerCase() === 'image');
  }
  function sourceDe(el) {
    switch (el.localName) {
      case 'img': return el.currentSrc || el.src || '';
      case 'input': return el.getAttribute('src') ? el.src : '';
      case 'image': {
        var h = el.getAttribute('href') || el.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';
        if (!h) return '';
        try { return new URL(h, el.ownerDocument.baseURI).href; } catch (e) { return ''; }
      }
    }
    return '';
  }
  var tailles = window.ResizeObserver ? new ResizeObserver(function (entrees) {
    entrees.forEach(function (e) {
      var el = e.target, r = el.getBoundingClientRect(), s = images.get(el);
      if (!s || !s.petite) { tailles.unobserve(el); return; }
      if (Math.max(r.width, r.height) >= 40) {
        // An icon let through for its size has grown: it is hidden and judged like any image.
        s.petite = false;
        tailles.unobserve(el);
        envoyerImage(el, s);
      }
    });
  }) : null;
  function envoyerImage(el, s) {
    s.etat = 'attente';
    ecrire(el, 'data-sntr', 'attente');
    var id = 'i' + (++compteurImages);
    if (s.id) parId.delete(s.id);
    s.id = id;
    parId.set(id, el);
    ecrire(el, 'data-sntrid', id);
    var src = s.src;
    function poster(contenu, faite) {
      envoyer(faite ? { id: id, src: contenu, faite: true } : { id: id, src: contenu }, function (r) {
        if (typeof r.etat !== 'string' || s.id !== id || s.src !== src) return;
        parId.delete(id);
        s.id = null;
        s.etat = etatDe(r.etat);
        ecrire(el, 'data-sntr', s.etat);
      });
    }
    if (!/^blob:/i.test(src)) { poster(src); return; }
    // A picture the page made itself never crossed the network: its bytes are read here, and judged.
    fetch(src).then(function (r) { return r.blob(); }).then(function (b) {
      if (b.size > 8388608 || s.id !== id) return;
      var lecteur = new FileReader();
      lecteur.onload = function () { if (typeof lecteur.result === 'string' && s.id === id) poster(lecteur.result, true); };
      lecteur.readAsDataURL(b);
    }, function () {});
  }
  function examiner(el, change) {
    var s = images.get(el);
    if (!s) { s = { etat: 'attente', src: null, id: null, petite: false }; images.set(el, s); }
    if (attributs.get(el) === undefined || !attributs.get(el)['data-sntrsuivie']) {
      ecrire(el, 'data-sntrsuivie', '1');
      el.addEventListener('load', function () { examiner(el); });
    }
    if (change) {
      // A new source may be on its way: nothing of it shows, and no verdict given for the old one applies. An
      // image is judged again at the load of what its new source gives (the old picture may still be the
      // current one until then).
      s.etat = 'attente';
      if (s.id) parId.delete(s.id);
      s.id = null;
      if (el.localName === 'img') {
        s.src = null;
        ecrire(el, 'data-sntr', 'attente');
        return;
      }
    }
    var src = sourceDe(el);
    if (!src) { s.src = null; s.etat = 'attente'; ecrire(el, 'data-sntr', 'attente'); return; }
    if (src === s.src && (s.etat !== 'attente' || s.id)) { ecrire(el, 'data-sntr', s.etat); return; }
    if (src !== s.src) {
      if (s.id) parId.delete(s.id);
      s.id = null;
      s.src = src;
    }
    s.etat = 'attente';
    s.petite = false;
    ecrire(el, 'data-sntrsrc', src);
    ecrire(el, 'data-sntr', 'attente');
    if (el.localName === 'img') {
      if (!el.complete || el.naturalWidth === 0) {
        // Where the frame may run no script (a sandbox), no load event reaches this world either: the decoded
        // picture's promise stands for it.
        if (sansScripts && el.decode) el.decode().then(function () { examiner(el); }, function () {});
        return;
      }
      var r = el.getBoundingClientRect();
      if (Math.max(el.naturalWidth, el.naturalHeight) < 40 && Math.max(r.width, r.height) < 40) {
        s.etat = 'ok';
        s.petite = true;
        ecrire(el, 'data-sntr', 'ok');
        if (tailles) tailles.observe(el);
        return;
      }
    }
    envoyerImage(el, s);
  }

  // ---------- Canvases that received pixels not judged at the network ----------
  // Blurred until a sample of their pixels is judged "ok", sampled again (at most four times a second) after
  // they receive such pixels again; one whose pixels cannot be read back stays veiled.
  var toiles = new WeakMap();  // canvas -> {version, enCours, minuteur, dernier}
  var echantillon = null;
  function salir(toile) {
    var s = toiles.get(toile);
    if (!s) { s = { version: 0, enCours: false, minuteur: 0, dernier: 0 }; toiles.set(toile, s); }
    s.version++;
    ecrire(toile, 'data-sntr', 'attente');
    if (s.minuteur) return;
    var attente = Math.max(0, 250 - (Date.now() - s.dernier));
    s.minuteur = setTimeout(function () { s.minuteur = 0; echantillonnerToile(toile, s); }, attente);
  }
  // Whether a canvas's pixels read back as they show: not one handed to a worker, nor a WebGL one that does not
  // keep its drawing once shown (its sample would be an empty picture, which any judge finds harmless). Asked
  // of the canvas itself, never of its mark, which the page can write.
  function lisible(toile) {
    var contexte;
    try { contexte = toile.getContext('2d'); } catch (e) { return false; }
    if (contexte) return true;
    try { contexte = toile.getContext('webgl2') || toile.getContext('webgl'); } catch (e) { return false; }
    if (contexte) {
      var a = contexte.getContextAttributes();
      return !!(a && a.preserveDrawingBuffer);
    }
    try { return !!toile.getContext('bitmaprenderer'); } catch (e) { return false; }
  }
  function echantillonnerToile(toile, s) {
    if (s.enCours) return;
    var version = s.version, w = toile.width, h = toile.height, src;
    if (!w || !h || !lisible(toile)) return;
    try {
      echantillon = echantillon || document.createElement('canvas');
      echantillon.width = 320;
      echantillon.height = Math.max(1, Math.min(4096, Math.round(320 * h / w)));
      var c = echantillon.getContext('2d');
      c.clearRect(0, 0, echantillon.width, echantillon.height);
      c.drawImage(toile, 0, 0, echantillon.width, echantillon.height);
      src = echantillon.toDataURL('image/jpeg', 0.7);
    } catch (e) {
      // Unreadable pixels (another site's): it stays veiled. A tainted sampler is not used again.
      echantillon = null;
      return;
    }
    s.enCours = true;
    s.dernier = Date.now();
    envoyer({ id: 'i' + (++compteurImages), src: src }, function (r) {
      s.enCours = false;
      if (typeof r.etat !== 'string') return;
      if (s.version === version) ecrire(toile, 'data-sntr', etatDe(r.etat));
      else salir(toile);
    });
  }

  // ---------- Sweeping and watching ----------
  function traiter(el) {
    if (estImage(el)) examiner(el);
    else if (el.localName === 'canvas' && el.hasAttribute('data-sntrtoile')) salir(el);
    // A shadow root the page attached before this script ran, or that its parser made.
    if (el.shadowRoot) installerRacine(el.shadowRoot);
  }
  function balayer(racine) {
    if (!racine || !racine.querySelectorAll) return;
    if (racine.nodeType === 1) traiter(racine);
    var tous = racine.querySelectorAll('*');
    for (var i = 0; i < tous.length; i++) traiter(tous[i]);
  }
  function installerRacine(racine) {
    if (observes.has(racine)) return;
    observes.add(racine);
    racines.push(racine);
    observer(racine);
    ecouter(racine);
    balayer(racine);
  }
  var SOURCES = { src: 1, srcset: 1, href: 1, 'xlink:href': 1, type: 1, sizes: 1, media: 1 };
  function aMoi(racine) {
    var d = racine.nodeType === 9 ? racine : racine.ownerDocument;
    return !d || !d.sntrGere || d.sntrGere === ecran;
  }
  // A source of a picture that changes, comes or goes may change what the picture's image draws.
  function sourceChangee(picture) {
    if (!picture || picture.localName !== 'picture') return;
    var img = picture.querySelector('img');
    if (img) examiner(img, true);
  }
  function observer(racine) {
    var o = new MutationObserver(function (changements) {
      if (!aMoi(racine)) { o.disconnect(); return; }
      changements.forEach(function (c) {
        var t = c.target;
        if (c.type === 'attributes') {
          var nom = c.attributeName;
          if (NOTRES.indexOf(nom) >= 0) {
            retablir(t, nom);
            if (nom === 'data-sntr' && estImage(t) && !images.has(t)) examiner(t);
            return;
          }
          // Any change of the mark, its removal included, says new pixels came.
          if (nom === 'data-sntrtoile') {
            if (t.localName === 'canvas') salir(t);
            return;
          }
          if (SOURCES[nom]) {
            if (estImage(t)) examiner(t, true);
            else if (t.localName === 'source') sourceChangee(t.parentElement);
          }
          return;
        }
        c.addedNodes.forEach(function (n) {
          if (n.nodeType !== 1) return;
          if (n.localName === 'source') sourceChangee(t);
          balayer(n);
        });
        c.removedNodes.forEach(function (n) {
          if (n.nodeType === 1 && n.localName === 'source') sourceChangee(t);
        });
      });
    });
    o.observe(racine, { childList: true, subtree: true, attributes: true,
      attributeFilter: NOTRES.concat(Object.keys(SOURCES), ['data-sntrtoile']) });
    return o;
  }
  function ecouter(cible) {
    cible.addEventListener('emptied', function (e) {
      var v = e.target;
      if (v && v.localName === 'video') sourcePerdue(v);
    }, true);
    cible.addEventListener('play', demarrerEchantillons, true);
    cible.addEventListener('playing', demarrerEchantillons, true);
    cible.addEventListener('sntrombre', function (e) {
      var h = e.target;
      if (h && h.shadowRoot) installerRacine(h.shadowRoot);
    }, true);
  }

  // ---------- Documents: once per document, including one rewritten by script ----------
  var documents = new WeakMap();
  function installer(doc) {
    // Every frame runs a script of its own, also one whose parent writes its document (about:blank); a
    // document rewritten by script is taken over by the script it then gets, if it gets one.
    if (doc.sntrGere && doc.sntrGere !== ecran && doc.defaultView !== window) return;
    try { Object.defineProperty(doc, 'sntrGere', { value: ecran, configurable: true }); } catch (e) {}
    var ancien = documents.get(doc);
    if (ancien) ancien.observateur.disconnect();
    var etat = { observateur: observer(doc) };
    documents.set(doc, etat);
    if (racines.indexOf(doc) < 0) racines.push(doc);
    ecouter(doc);
    doc.addEventListener('DOMContentLoaded', function () { balayer(doc.documentElement); });
    if (doc.documentElement) balayer(doc.documentElement);
  }

  // ---------- Videos: sampled while one plays ----------
  function pubEnCours(v) {
    var lecteur = v.closest ? v.closest('.html5-video-player') : null;
    if (lecteur && (lecteur.classList.contains('ad-showing') || lecteur.classList.contains('ad-interrupting'))) return true;
    return !!document.querySelector('.html5-video-player.ad-showing, .ytp-ad-player-overlay, .ytp-ad-module .ytp-ad-text');
  }
  function passer(v) {
    if (!v || v.localName !== 'video' || pubEnCours(v)) return;
    var duree = v.duration;
    if (!isFinite(duree) || !(duree > 0)) duree = 1e9;
    try { v.currentTime = Math.min(v.currentTime + 10, duree - 0.5); } catch (e) {}
  }
  function toutesLesVideos() {
    var liste = [];
    racines.forEach(function (r) {
      if (!r.querySelectorAll) return;
      var vs = r.querySelectorAll('video');
      for (var i = 0; i < vs.length; i++) liste.push(vs[i]);
    });
    return liste;
  }
  var minuteur = 0, toile = null;
  function demarrerEchantillons() {
    if (!minuteur) minuteur = setInterval(echantillonner, 250);
  }
  function echantillonner() {
    var videos = toutesLesVideos(), enLecture = false;
    for (var i = 0; i < videos.length; i++) {
      var v = videos[i];
      if (!images.has(v)) {
        var id0 = 'v' + (++compteurVideos);
        images.set(v, { etat: 'attente', id: id0 });
        parId.set(id0, v);
        ecrire(v, 'data-sntrid', id0);
        ecrire(v, 'data-sntr', 'attente');
      }
      if (v.paused || v.ended) continue;
      enLecture = true;
      if (v.readyState < 2) continue;
      var r = v.getBoundingClientRect();
      var hauteurVue = (v.ownerDocument.defaultView || window).innerHeight;
      if (r.width < 120 || r.height < 90 || r.bottom <= 0 || r.top >= hauteurVue) continue;
      envoyerVideo(v, r);
    }
    if (!enLecture) { clearInterval(minuteur); minuteur = 0; }
  }
  // A video whose source changes or goes is waiting again: no verdict of its old frames covers what it shows
  // next, its poster first, which is judged like an image.
  function sourcePerdue(v) {
    var s = images.get(v);
    if (!s) return;
    var id = 'v' + (++compteurVideos);
    if (s.id) parId.delete(s.id);
    s.id = id;
    parId.set(id, v);
    ecrire(v, 'data-sntrid', id);
    s.etat = 'attente';
    ecrire(v, 'data-sntr', 'attente');
    var affiche = v.poster;
    if (!affiche) return;
    envoyer({ id: 'i' + (++compteurImages), src: affiche }, function (r) {
      if (typeof r.etat !== 'string' || s.id !== id || s.etat !== 'attente' || v.poster !== affiche) return;
      s.etat = etatDe(r.etat);
      ecrire(v, 'data-sntr', s.etat);
    });
  }
  function envoyerVideo(v, r) {
    var s = images.get(v), id = s.id;
    var corps = { id: id, video: true };
    try {
      var w = v.videoWidth || 16, h = v.videoHeight || 9;
      toile = toile || document.createElement('canvas');
      toile.width = 320;
      toile.height = Math.max(1, Math.round(320 * h / w));
      toile.getContext('2d').drawImage(v, 0, 0, toile.width, toile.height);
      corps.src = toile.toDataURL('image/jpeg', 0.7);
    } catch (e) {
      // A cross-origin frame taints the canvas for good: the next video gets a fresh one.
      toile = null;
      corps.zone = [r.left, r.top, r.width, r.height];
    }
    var parZone = !corps.src;
    envoyer(corps, function (rep) {
      if (typeof rep.etat === 'string' && s.id === id) {
        var etat = etatDe(rep.etat);
        // A snapshot of the box shows the video under the screening's own veil: such a verdict never lifts it.
        if (!(parZone && etat === 'ok')) { s.etat = etat; ecrire(v, 'data-sntr', etat); }
      }
      if (rep.passer === true) passer(v);
    });
  }

  function verdict(id, etat) {
    var el = parId.get(String(id));
    if (!el) return;
    var s = images.get(el);
    if (s) s.etat = etatDe(etat);
    ecrire(el, 'data-sntr', etatDe(etat));
  }
  ecran = { installer: function (d) { installer(d); } };
  Object.defineProperty(window, 'sntrEcran', { value: ecran });
  Object.defineProperty(window, 'sntrVerdict', { value: verdict });
  Object.defineProperty(window, 'sntrPasser', { value: function (id) { passer(parId.get(String(id))); } });
  installer(document);
})();
