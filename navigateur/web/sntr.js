// Page screening, injected at document start into every frame: images stay invisible until judged, videos
// stay blurred and are sampled four times a second. Verdicts and skips come back as the answer to each
// message, so they reach the frame that posted it.
(function () {
  'use strict';
  if (window.sntrVerdict) return;
  var poste = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sntr;
  var compteurImages = 0, compteurVideos = 0;

  function trouver(id) {
    var els = document.querySelectorAll('[data-sntrid]');
    for (var i = 0; i < els.length; i++) if (els[i].getAttribute('data-sntrid') === id) return els[i];
    return null;
  }
  function verdict(id, etat) {
    var el = trouver(String(id));
    if (!el) return;
    el.setAttribute('data-sntr', etat === 'ok' || etat === 'bloque' ? etat : 'douteux');
  }
  function pubEnCours(v) {
    var lecteur = v.closest ? v.closest('.html5-video-player') : null;
    if (lecteur && (lecteur.classList.contains('ad-showing') || lecteur.classList.contains('ad-interrupting'))) return true;
    return !!document.querySelector('.html5-video-player.ad-showing, .ytp-ad-player-overlay, .ytp-ad-module .ytp-ad-text');
  }
  function passer(id) {
    var v = trouver(String(id));
    if (!v || v.tagName !== 'VIDEO' || pubEnCours(v)) return;
    var duree = v.duration;
    if (!isFinite(duree) || !(duree > 0)) duree = 1e9;
    try { v.currentTime = Math.min(v.currentTime + 10, duree - 0.5); } catch (e) {}
  }
  Object.defineProperty(window, 'sntrVerdict', { value: verdict });
  Object.defineProperty(window, 'sntrPasser', { value: passer });

  // The answer: {"etat": "ok" | "douteux" | "bloque"} and, for a video, "passer": true.
  function envoyer(corps, id) {
    if (!poste) return;
    var p;
    try { p = poste.postMessage(corps); } catch (e) { return; }
    if (!p || !p.then) return;
    p.then(function (r) {
      if (!r || typeof r !== 'object') return;
      if (typeof r.etat === 'string') verdict(id, r.etat);
      if (r.passer === true) passer(id);
    }, function () {});
  }

  function feuille() {
    var s = document.createElement('style');
    s.textContent =
      'img{transition:opacity .2s ease}' +
      'img:not([data-sntr="ok"]){opacity:0!important}' +
      'img[data-sntr="douteux"],img[data-sntr="bloque"]{opacity:1!important;filter:blur(32px)!important}' +
      'video:not([data-sntr="ok"]){filter:blur(40px)!important}';
    (document.head || document.documentElement).appendChild(s);
  }

  function examiner(img) {
    if (img.getAttribute('data-sntrsuivie') !== '1') {
      img.setAttribute('data-sntrsuivie', '1');
      img.addEventListener('load', function () { examiner(img); });
    }
    var src = img.currentSrc || img.src || '';
    if (!src) { img.setAttribute('data-sntr', 'attente'); return; }
    if (src === img.getAttribute('data-sntrsrc') && img.getAttribute('data-sntr') !== 'attente') return;
    img.setAttribute('data-sntrsrc', src);
    img.setAttribute('data-sntr', 'attente');
    if (!img.complete || img.naturalWidth === 0) return;
    var r = img.getBoundingClientRect();
    if (Math.max(img.naturalWidth, img.naturalHeight) < 40 && Math.max(r.width, r.height) < 40) {
      img.setAttribute('data-sntr', 'ok');
      return;
    }
    var id = 'i' + (++compteurImages);
    img.setAttribute('data-sntrid', id);
    envoyer({ id: id, src: src }, id);
  }
  function balayer(racine) {
    if (!racine || !racine.querySelectorAll) return;
    var imgs = racine.querySelectorAll('img');
    for (var i = 0; i < imgs.length; i++) examiner(imgs[i]);
  }

  function observer() {
    var racine = document.documentElement;
    if (!racine) return;
    new MutationObserver(function (changements) {
      changements.forEach(function (c) {
        if (c.type === 'attributes') {
          var img = null, t = c.target;
          if (t.tagName === 'IMG') img = t;
          else if (t.tagName === 'SOURCE' && t.parentElement && t.parentElement.tagName === 'PICTURE')
            img = t.parentElement.querySelector('img');
          if (img) { img.setAttribute('data-sntr', 'attente'); examiner(img); }
          return;
        }
        c.addedNodes.forEach(function (n) {
          if (n.nodeType !== 1) return;
          if (n.tagName === 'IMG') examiner(n); else balayer(n);
        });
      });
    }).observe(racine, { childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'srcset'] });
  }

  var toile = null;
  function echantillonner() {
    var videos = document.querySelectorAll('video');
    for (var i = 0; i < videos.length; i++) {
      var v = videos[i];
      if (!v.getAttribute('data-sntrid')) {
        v.setAttribute('data-sntrid', 'v' + (++compteurVideos));
        v.setAttribute('data-sntr', 'attente');
      }
      if (v.paused || v.ended || v.readyState < 2) continue;
      var r = v.getBoundingClientRect();
      if (r.width < 120 || r.height < 90 || r.bottom <= 0 || r.top >= window.innerHeight) continue;
      var id = v.getAttribute('data-sntrid');
      var corps = { id: id, video: true };
      try {
        var w = v.videoWidth || 16, h = v.videoHeight || 9;
        toile = toile || document.createElement('canvas');
        toile.width = 320;
        toile.height = Math.max(1, Math.round(320 * h / w));
        toile.getContext('2d').drawImage(v, 0, 0, toile.width, toile.height);
        corps.src = toile.toDataURL('image/jpeg', 0.7);
      } catch (e) {
        corps.zone = [r.left, r.top, r.width, r.height];
      }
      envoyer(corps, id);
    }
  }

  function demarrer() {
    feuille();
    observer();
  }
  if (document.documentElement) demarrer();
  else document.addEventListener('readystatechange', demarrer, { once: true });
  document.addEventListener('DOMContentLoaded', function () { balayer(document); });
  setInterval(echantillonner, 250);
})();
