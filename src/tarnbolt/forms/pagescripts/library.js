var TB_SEL = 'input,textarea,select,[contenteditable]:not([contenteditable="false"]),[role="textbox"],[role="combobox"],[role="searchbox"],[role="listbox"],[role="radio"],[role="checkbox"],[role="switch"],button[aria-haspopup="listbox"],form button[aria-haspopup="true"]';
var TB_ALIAS = {'usa': 'united states', 'us': 'united states', 'u s': 'united states', 'u s a': 'united states', 'united states of america': 'united states', 'america': 'united states', 'uk': 'united kingdom', 'u k': 'united kingdom', 'great britain': 'united kingdom', 'britain': 'united kingdom', 'uae': 'united arab emirates', 'u a e': 'united arab emirates', 'ksa': 'saudi arabia', 'kingdom of saudi arabia': 'saudi arabia'};
function tbClean(s) {
  if (s === null || s === undefined) { return ''; }
  return String(s).replace(/\s+/g, ' ').trim();
}
function tbKey(s) {
  var k = tbClean(s).toLowerCase();
  try { k = k.normalize('NFD').replace(/[\u0300-\u036f]/g, ''); } catch (x) {}
  try { k = k.replace(new RegExp('[^\\p{L}\\p{N}@+ ]', 'gu'), ' '); } catch (x) { k = k.replace(/[^a-z0-9@+ ]/g, ' '); }
  k = k.replace(/ +/g, ' ').trim();
  return Object.prototype.hasOwnProperty.call(TB_ALIAS, k) ? TB_ALIAS[k] : k;
}
var TB_HOSTS = null;
function tbShadow(e) {
  try { if (e.shadowRoot) { return e.shadowRoot; } } catch (x) {}
  if (TB_HOSTS === null) {
    TB_HOSTS = new Map();
    try { if (typeof TB_CLOSED !== 'undefined') { TB_CLOSED.forEach(function (r) { TB_HOSTS.set(r.host, r); }); } } catch (x) {}
  }
  return TB_HOSTS.get(e) || null;
}
function tbDeep(root, sel, out) {
  var kids = (root && root.children) || [];
  for (var i = 0; i < kids.length; i++) {
    var e = kids[i];
    try { if (e.matches(sel)) { out.push(e); } } catch (x) {}
    try { var sr = tbShadow(e); if (sr) { tbDeep(sr, sel, out); } } catch (x) {}
    tbDeep(e, sel, out);
  }
  return out;
}
function tbDocs() {
  var out = [document];
  var walk = function (doc, depth) {
    if (depth >= 5) { return; }
    var frames = [];
    try { tbDeep(doc, 'iframe,frame', frames); } catch (x) {}
    for (var i = 0; i < frames.length; i++) {
      var d = null;
      try { d = frames[i].contentDocument; } catch (x) { d = null; }
      if (d && d.documentElement && out.indexOf(d) < 0) { out.push(d); walk(d, depth + 1); }
    }
  };
  walk(document, 0);
  return out;
}
function tbAll(sel) {
  var out = [];
  var docs = tbDocs();
  for (var i = 0; i < docs.length; i++) { tbDeep(docs[i], sel, out); }
  return out;
}
function tbMap() {
  var map = {};
  var all = tbAll('[data-tb-fill]');
  for (var i = 0; i < all.length; i++) { map[all[i].getAttribute('data-tb-fill')] = all[i]; }
  return map;
}
function tbWin(e) {
  try { if (e && e.ownerDocument && e.ownerDocument.defaultView) { return e.ownerDocument.defaultView; } } catch (x) {}
  return window;
}
function tbById(e, id) {
  var found = null;
  try { var root = e.getRootNode(); if (root && root.getElementById) { found = root.getElementById(id); } } catch (x) {}
  if (!found) { try { found = e.ownerDocument.getElementById(id); } catch (x) {} }
  return found;
}
function tbClipped(st) {
  var c = /rect\(\s*(-?[\d.]+)px,?\s*(-?[\d.]+)px,?\s*(-?[\d.]+)px,?\s*(-?[\d.]+)px\s*\)/.exec(st.clip || '');
  if (c && (st.position === 'absolute' || st.position === 'fixed') && (parseFloat(c[2]) - parseFloat(c[4]) < 4 || parseFloat(c[3]) - parseFloat(c[1]) < 4)) { return true; }
  return /inset\(\s*(50%|[5-9]\d%|100%)/.test(st.clipPath || '');
}
function tbFramePart(fr) {
  try { var r = fr.getBoundingClientRect(); return r.width >= 40 && r.height >= 16 && tbShown(fr); } catch (x) { return false; }
}
function tbShown(e) {
  var st = null;
  var r = null;
  var w = tbWin(e);
  try { st = w.getComputedStyle(e); r = e.getBoundingClientRect(); } catch (x) { return true; }
  if (!st || st.display === 'none' || st.visibility === 'hidden' || parseFloat(st.opacity) < 0.1) { return false; }
  if (r.width < 4 || r.height < 4) { return false; }
  if (tbClipped(st)) { return false; }
  try { if (e.checkVisibility && !e.checkVisibility({opacityProperty: true, visibilityProperty: true})) { return false; } } catch (x) {}
  try {
    var d = e.ownerDocument.documentElement;
    var left = r.left + w.scrollX;
    var top = r.top + w.scrollY;
    var pw = Math.max(d.scrollWidth, w.innerWidth);
    var ph = Math.max(d.scrollHeight, w.innerHeight);
    if (left + r.width <= 0 || top + r.height <= 0 || left >= pw || top >= ph) { return false; }
    var a = e.parentElement;
    for (var n = 0; a && n < 12; n++) {
      var as = w.getComputedStyle(a);
      if (tbClipped(as)) { return false; }
      if (as.overflowX !== 'visible' || as.overflowY !== 'visible') {
        var ar = a.getBoundingClientRect();
        var cw = Math.min(r.right, ar.right) - Math.max(r.left, ar.left);
        var ch = Math.min(r.bottom, ar.bottom) - Math.max(r.top, ar.top);
        if (cw < 4 || ch < 4) { return false; }
      }
      a = a.parentElement;
    }
  } catch (x) {}
  return true;
}
function tbLabelShown(e) {
  try { if (e.labels && e.labels.length && tbShown(e.labels[0])) { return true; } } catch (x) {}
  try { return !!e.parentElement && tbShown(e.parentElement); } catch (x) { return false; }
}
function tbText(n) {
  var out = '';
  var skip = {SELECT: 1, TEXTAREA: 1, INPUT: 1, SCRIPT: 1, STYLE: 1, OPTION: 1, DATALIST: 1, TEMPLATE: 1};
  var rec = function (m) {
    var kids = m.childNodes || [];
    for (var i = 0; i < kids.length; i++) {
      var c = kids[i];
      if (c.nodeType === 3) { out += c.nodeValue + ' '; } else if (c.nodeType === 1 && !skip[String(c.tagName).toUpperCase()]) { rec(c); }
    }
  };
  try { rec(n); } catch (x) {}
  return tbClean(out);
}
function tbIdsText(e, attr) {
  var v = null;
  try { v = e.getAttribute(attr); } catch (x) { v = null; }
  if (!v) { return ''; }
  var ids = v.split(/\s+/);
  var out = [];
  for (var i = 0; i < ids.length; i++) {
    if (!ids[i]) { continue; }
    var t = tbById(e, ids[i]);
    if (t && t !== e) { out.push(tbText(t)); }
  }
  return tbClean(out.join(' '));
}
function tbHasField(n) {
  try { return n.matches(TB_SEL) || !!n.querySelector('input:not([type=hidden]),select,textarea,[contenteditable],[role=textbox],[role=combobox],[role=listbox],[role=radio],[role=checkbox]'); } catch (x) { return false; }
}
function tbNear(e) {
  var n = e;
  for (var level = 0; level < 4 && n && n.parentElement; level++) {
    var s = n.previousElementSibling;
    for (var k = 0; k < 3 && s; k++) {
      if (tbHasField(s)) { return ''; }
      var t = tbClean(s.innerText);
      if (t && t.length <= 200) { return t; }
      s = s.previousElementSibling;
    }
    n = n.parentElement;
    if (!n || n.tagName === 'FORM' || n.tagName === 'BODY') { break; }
  }
  return '';
}
function tbKind(e) {
  var t = String(e.tagName || '').toLowerCase();
  var r = String(e.getAttribute('role') || '').toLowerCase();
  var y = String(e.getAttribute('type') || '').toLowerCase();
  if (t === 'select') { return 'select'; }
  if (t === 'textarea') { return 'textarea'; }
  if (t === 'input') {
    if (r === 'combobox' && y !== 'checkbox' && y !== 'radio') { return 'dropdown'; }
    return y || 'text';
  }
  if (r === 'radio') { return 'radio'; }
  if (r === 'checkbox' || r === 'switch') { return 'checkbox'; }
  if (r === 'combobox' || r === 'listbox' || t === 'button') { return 'dropdown'; }
  if (e.isContentEditable) { return 'contenteditable'; }
  return '';
}
function tbChecked(e) {
  if (e.tagName === 'INPUT') { return !!e.checked; }
  return e.getAttribute('aria-checked') === 'true';
}
function tbFire(e) {
  var w = tbWin(e);
  var ev = null;
  try { ev = new w.InputEvent('input', {bubbles: true}); } catch (x) { try { ev = new w.Event('input', {bubbles: true}); } catch (y) { ev = null; } }
  try { if (ev) { e.dispatchEvent(ev); } } catch (x) {}
  try { e.dispatchEvent(new w.Event('change', {bubbles: true})); } catch (x) {}
}
function tbBlur(e) {
  try {
    var root = e.getRootNode();
    if (root && root.activeElement === e) { e.blur(); return; }
    var w = tbWin(e);
    e.dispatchEvent(new w.FocusEvent('blur', {bubbles: false}));
    e.dispatchEvent(new w.FocusEvent('focusout', {bubbles: true}));
  } catch (x) {}
}
function tbClick(e) {
  var w = tbWin(e);
  try { e.focus(); } catch (x) {}
  if (e.tagName === 'INPUT') { try { e.click(); } catch (x) {} return; }
  var o = {bubbles: true, cancelable: true, view: w};
  try { e.dispatchEvent(new w.PointerEvent('pointerdown', o)); } catch (x) {}
  try { e.dispatchEvent(new w.MouseEvent('mousedown', o)); } catch (x) {}
  try { e.dispatchEvent(new w.PointerEvent('pointerup', o)); } catch (x) {}
  try { e.dispatchEvent(new w.MouseEvent('mouseup', o)); } catch (x) {}
  try { e.click(); } catch (x) {}
}
function tbBest(list, want) {
  var w = tbKey(want);
  if (!w) { return -1; }
  var k = [];
  for (var i = 0; i < list.length; i++) { k.push(tbKey(list[i])); }
  var passes = [
    function (x) { return x === w; },
    function (x) { return x.indexOf(w + ' ') === 0; },
    function (x) { return x.length >= 2 && w.indexOf(x + ' ') === 0; },
    function (x) { return w.length >= 3 && x.indexOf(w) >= 0; },
    function (x) { return x.length >= 4 && w.indexOf(x) >= 0; }
  ];
  for (var p = 0; p < passes.length; p++) {
    for (var j = 0; j < k.length; j++) { if (k[j] && passes[p](k[j])) { return j; } }
  }
  return -1;
}
