// Page screening, injected at document start into every frame, in a script world of its own: the page shares
// the document but none of these functions or this state. Images of every kind stay invisible until judged
// (the hiding rules are the browser's user style sheet), videos stay blurred and are sampled four times a
// second while one plays. Verdicts and skips come back as the answer to each message, so they reach the frame
// that posted it, and a verdict only ever applies to the very source it judged. The state lives here; the
// data-sntr* attributes only show it to the style sheet, and any change the page makes to them is undone
// before the next rendering.
(function () {
  'use strict';
  var ecran = window.sntrEcran;
  if (ecran) { ecran.installer(document); return; }

  var poste = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sntr;
  var compteurImages = 0, compteurVideos = 0;
  var NOTRES = ['data-sntr', 'data-sntrid', 'data-sntrsrc', 'data-sntrsuivie', 'data-sntrfond', 'data-sntrlire'];
  var attributs = new WeakMap();   // element -> {attribute: value this script wrote, or null}
  var images = new WeakMap();      // image-like element -> {etat, src, id, petite}
  var fonds = new WeakMap();       // element -> {urls, etat} for the images of its style
  var parId = new Map();           // pending id -> element
  var verdictsURL = new Map();     // style image address -> verdict, or '' while judged
  var enAttenteURL = new Map();    // style image address -> elements waiting for it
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
    return t === 'img' || t === 'object' || t === 'embed' || (t === 'input' && (el.type || '').toLowerCase() === 'image');
  }
  function sourceDe(el) {
    switch (el.localName) {
      case 'img': return el.currentSrc || el.src || '';
      case 'input': return el.getAttribute('src') ? el.src : '';
      case 'object': return el.getAttribute('data') ? el.data : '';
      case 'embed': return el.getAttribute('src') ? el.src : '';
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
    envoyer({ id: id, src: src }, function (r) {
      if (typeof r.etat !== 'string' || s.id !== id || s.src !== src) return;
      parId.delete(id);
      s.id = null;
      s.etat = etatDe(r.etat);
      ecrire(el, 'data-sntr', s.etat);
    });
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
      if (!el.complete || el.naturalWidth === 0) return;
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

  // ---------- Images of an element's style ----------
  var SANS_STYLE = { head: 1, script: 1, style: 1, meta: 1, link: 1, title: 1, noscript: 1, template: 1, base: 1 };
  function urlsDe(valeur, liste) {
    if (!valeur || valeur.indexOf('url(') < 0) return;
    var re = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)/g, m;
    while ((m = re.exec(valeur))) {
      var u = m[1] !== undefined ? m[1] : m[2] !== undefined ? m[2] : m[3];
      if (u && liste.indexOf(u) < 0) liste.push(u);
    }
  }
  function lireStyle(cs, liste) {
    urlsDe(cs.backgroundImage, liste);
    urlsDe(cs.borderImageSource, liste);
    urlsDe(cs.listStyleImage, liste);
    urlsDe(cs.content, liste);
  }
  // Reads, with the hiding lifted for the instant of the reading (no rendering happens meanwhile), the image
  // addresses each element's style asks for, and judges those not judged yet.
  function examinerFonds(els) {
    var lus = [];
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (el.nodeType !== 1) continue;
      if (SANS_STYLE[el.localName]) { poserFond(el, 'ok', ''); continue; }
      lus.push(el);
    }
    if (!lus.length) return;
    lus.forEach(function (el) { ecrire(el, 'data-sntrlire', ''); });
    var urls = lus.map(function (el) {
      var liste = [];
      var vue = el.ownerDocument.defaultView || window;
      try {
        lireStyle(vue.getComputedStyle(el), liste);
        urlsDe(vue.getComputedStyle(el, '::before').content, liste);
        urlsDe(vue.getComputedStyle(el, '::after').content, liste);
      } catch (e) {}
      return liste;
    });
    lus.forEach(function (el) { ecrire(el, 'data-sntrlire', null); });
    for (var j = 0; j < lus.length; j++) jugerFond(lus[j], urls[j]);
  }
  function poserFond(el, etat, cle) {
    var f = fonds.get(el);
    if (!f) { f = {}; fonds.set(el, f); }
    f.etat = etat;
    f.urls = cle;
    ecrire(el, 'data-sntrfond', etat);
  }
  function jugerFond(el, urls) {
    var cle = urls.join('\n');
    var f = fonds.get(el);
    if (f && f.urls === cle && f.etat !== 'attente') { ecrire(el, 'data-sntrfond', f.etat); return; }
    var etat = 'ok';
    urls.forEach(function (u) {
      var v = verdictsURL.get(u);
      if (v === undefined) {
        verdictsURL.set(u, '');
        var id = 'i' + (++compteurImages);
        envoyer({ id: id, src: u }, function (r) {
          if (typeof r.etat !== 'string') return;
          verdictsURL.set(u, etatDe(r.etat));
          var attente = enAttenteURL.get(u) || [];
          enAttenteURL.delete(u);
          attente.forEach(function (e) {
            var g = fonds.get(e);
            if (g && g.etat === 'attente') jugerFond(e, g.urls ? g.urls.split('\n') : []);
          });
        });
        v = '';
      }
      if (v === '') {
        var l = enAttenteURL.get(u);
        if (!l) enAttenteURL.set(u, l = []);
        if (l.indexOf(el) < 0) l.push(el);
        etat = 'attente';
      } else if (v !== 'ok' && etat === 'ok') etat = v;
    });
    poserFond(el, etat, cle);
  }

  // ---------- Sweeping and watching ----------
  function traiter(el) {
    if (estImage(el)) examiner(el);
    var t = el.localName;
    if (t === 'iframe' || t === 'frame') installerCadre(el);
    if (el.shadowRoot) installerRacine(el.shadowRoot);
  }
  function balayer(racine) {
    if (!racine || !racine.querySelectorAll) return;
    var tous = racine.querySelectorAll('*');
    var liste = [];
    if (racine.nodeType === 1) { traiter(racine); liste.push(racine); }
    for (var i = 0; i < tous.length; i++) { traiter(tous[i]); liste.push(tous[i]); }
    examinerFonds(liste);
  }
  // A same-origin frame its parent writes into (about:blank): watched from here, whatever runs in it.
  function installerCadre(f) {
    var d = null;
    try { d = f.contentDocument; } catch (e) {}
    if (d && d.documentElement !== undefined && (d.URL === 'about:blank' || d.URL === 'about:srcdoc')) installer(d);
    if (!f.sntrSuivi) {
      f.sntrSuivi = true;
      f.addEventListener('load', function () { installerCadre(f); });
    }
  }
  function installerRacine(racine) {
    if (observes.has(racine)) return;
    observes.add(racine);
    racines.push(racine);
    observer(racine);
    ecouter(racine);
    balayer(racine);
  }
  var SOURCES = { src: 1, srcset: 1, href: 1, 'xlink:href': 1, data: 1, type: 1 };
  function aMoi(racine) {
    var d = racine.nodeType === 9 ? racine : racine.ownerDocument;
    return !d || !d.sntrGere || d.sntrGere === ecran;
  }
  function observer(racine) {
    var o = new MutationObserver(function (changements) {
      if (!aMoi(racine)) { o.disconnect(); return; }
      var aRevoir = [];
      changements.forEach(function (c) {
        var t = c.target;
        if (c.type === 'attributes') {
          var nom = c.attributeName;
          if (nom === 'data-sntrstyle') {
            // The page changed its style sheets: every element is read again, shadow trees included.
            racines.forEach(function (r) { if (aRevoir.indexOf(r) < 0) aRevoir.push(r); });
            return;
          }
          if (NOTRES.indexOf(nom) >= 0) {
            retablir(t, nom);
            if (nom === 'data-sntr' && estImage(t) && !images.has(t)) examiner(t);
            return;
          }
          if (SOURCES[nom]) {
            if (estImage(t)) examiner(t, true);
            else if (t.localName === 'source' && t.parentElement && t.parentElement.localName === 'picture') {
              var img = t.parentElement.querySelector('img');
              if (img) examiner(img, true);
            }
          }
          // Any other change (class, style, id...) may change the images of its style and its descendants'.
          if (aRevoir.indexOf(t) < 0) aRevoir.push(t);
          return;
        }
        c.addedNodes.forEach(function (n) {
          if (n.nodeType === 1 && aRevoir.indexOf(n) < 0) aRevoir.push(n);
        });
        // A style sheet's text changed: every element is read again.
        var p = t.nodeType === 3 ? t.parentNode : t;
        if (p && p.localName === 'style' && aRevoir.indexOf(racine) < 0) aRevoir.push(racine);
      });
      if (aRevoir.indexOf(racine) >= 0) aRevoir = aRevoir.filter(function (n) { return n === racine || racines.indexOf(n) >= 0; });
      aRevoir.forEach(function (n) {
        if (n.localName === 'style' || n.localName === 'link') n = racine;
        balayer(n.nodeType === 9 ? n.documentElement : n);
      });
    });
    o.observe(racine, { childList: true, subtree: true, attributes: true, characterData: true });
    return o;
  }
  // Events after which the page's styles may ask for other images without any change to the tree: a style
  // sheet that arrives, a pointer or the focus that moves (:hover, :focus), a window that changes size.
  function ecouter(cible) {
    var toutRevoir = function () { balayer(cible.nodeType === 9 ? cible.documentElement : cible); };
    cible.addEventListener('load', function (e) {
      if (!aMoi(cible)) return;
      var t = e.target;
      if (t && (t.localName === 'link' || t.localName === 'style')) toutRevoir();
    }, true);
    ['mouseover', 'mouseout', 'focusin', 'focusout', 'animationstart', 'transitionrun'].forEach(function (type) {
      cible.addEventListener(type, function (e) {
        var t = e.target;
        if (!t || t.nodeType !== 1 || !aMoi(cible)) return;
        var chaine = [];
        for (var p = t.parentElement; p; p = p.parentElement) chaine.push(p);
        examinerFonds(chaine);
        balayer(t);
      }, true);
    });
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
    // One frame's script per document: a parent watches a frame it writes into only when nothing runs there.
    // A document's own script always takes it over (a document rewritten by script may get a new one).
    if (doc.sntrGere && doc.sntrGere !== ecran && doc.defaultView !== window) return;
    try { Object.defineProperty(doc, 'sntrGere', { value: ecran, configurable: true }); } catch (e) {}
    var ancien = documents.get(doc);
    if (ancien) ancien.observateur.disconnect();
    var etat = { observateur: observer(doc) };
    documents.set(doc, etat);
    if (racines.indexOf(doc) < 0) racines.push(doc);
    ecouter(doc);
    var vue = doc.defaultView;
    if (vue && vue !== window) vue.addEventListener('resize', function () { balayer(doc.documentElement); });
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
        // A snapshot of the box shows the video under this script's own blur: such a verdict never lifts it.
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
  window.addEventListener('resize', function () { if (document.documentElement) balayer(document.documentElement); });
  installer(document);
})();
