function tbOwned(e) {
  try {
    if (!e.id) { return false; }
    var esc = CSS.escape(e.id);
    return !!e.getRootNode().querySelector('[aria-controls~="' + esc + '"],[aria-owns~="' + esc + '"]');
  } catch (x) { return false; }
}
function tbLabel(e, k) {
  var t = '';
  try { if (e.labels && e.labels.length) { t = tbText(e.labels[0]); } } catch (x) {}
  if (!t) { t = tbIdsText(e, 'aria-labelledby'); }
  if (!t) { t = tbClean(e.getAttribute('aria-label')); }
  if (!t && (k === 'radio' || k === 'checkbox')) {
    try {
      if (e.tagName !== 'INPUT') { t = tbClean(e.innerText); } else {
        var s = e.nextSibling;
        while (s && s.nodeType === 3 && !tbClean(s.nodeValue)) { s = s.nextSibling; }
        if (s && s.nodeType === 3) { t = tbClean(s.nodeValue); } else if (s && s.nodeType === 1) { t = tbHasField(s) ? '' : tbClean(s.innerText); }
      }
    } catch (x) {}
  }
  if (!t) { t = tbClean(e.getAttribute('placeholder')); }
  if (!t) { t = tbNear(e); }
  if (!t) { t = tbClean(e.getAttribute('title') || e.getAttribute('name') || e.id); }
  return t.slice(0, 300);
}
function tbGroup(e, k) {
  if (k !== 'radio' && k !== 'checkbox') { return ''; }
  var t = '';
  try {
    var g = e.closest('fieldset,[role=radiogroup],[role=group]');
    if (g) {
      var lg = g.querySelector('legend');
      if (lg) { t = tbText(lg); }
      if (!t) { t = tbIdsText(g, 'aria-labelledby'); }
      if (!t) { t = tbClean(g.getAttribute('aria-label')); }
      if (!t) { t = tbNear(g); }
    }
    if (!t && e.tagName === 'INPUT' && e.getAttribute('name')) {
      var same = e.getRootNode().querySelectorAll('input[name="' + CSS.escape(e.getAttribute('name')) + '"]');
      if (same.length >= 2) { var lab = same[0].closest('label'); t = tbNear(lab || same[0]); }
    }
  } catch (x) {}
  return t.slice(0, 300);
}
function tbSection(e) {
  var t = '';
  try {
    var g = e.closest('fieldset,[role=group],[role=radiogroup]');
    if (g) {
      var lg = g.tagName === 'FIELDSET' ? g.querySelector('legend') : null;
      if (lg) { t = tbText(lg); }
      if (!t) { t = tbIdsText(g, 'aria-labelledby'); }
      if (!t) { t = tbClean(g.getAttribute('aria-label')); }
    }
  } catch (x) {}
  return t.slice(0, 120);
}
function tbValue(e, k) {
  try {
    if (k === 'password') { return ''; }
    if (k === 'checkbox' || k === 'radio') { return tbChecked(e) ? 'true' : 'false'; }
    if (k === 'select') {
      var o = e.selectedIndex >= 0 ? e.options[e.selectedIndex] : null;
      if (!o || !o.value) { return ''; }
      var ot = tbClean(o.text);
      return /^(select|choose|please|--|-$)/i.test(ot) ? '' : ot;
    }
    if (k === 'dropdown') {
      var v = tbClean(e.tagName === 'INPUT' ? e.value : (e.innerText || e.textContent));
      return /^(select|choose|please|pick one|--|-$)/i.test(v) ? '' : v;
    }
    if (k === 'contenteditable') { return tbClean(e.innerText); }
    return (e.value === undefined || e.value === null) ? '' : String(e.value);
  } catch (x) { return ''; }
}
function tbOptions(e) {
  var roots = [e];
  var out = [];
  ['aria-controls', 'aria-owns'].forEach(function (a) {
    String(e.getAttribute(a) || '').split(/\s+/).forEach(function (id) { if (id) { var r = tbById(e, id); if (r) { roots.push(r); } } });
  });
  for (var i = 0; i < roots.length && out.length < 250; i++) {
    var opts = tbDeep(roots[i], '[role=option]', []);
    for (var j = 0; j < opts.length && out.length < 250; j++) {
      var t = tbClean(opts[j].textContent);
      if (!t || /^(select|choose)\b/i.test(t)) { continue; }
      t = t.slice(0, 60);
      if (out.indexOf(t) < 0) { out.push(t); }
    }
  }
  return out;
}
if (fresh) { tbAll('[data-tb-fill]').forEach(function (e) { e.removeAttribute('data-tb-fill'); }); }
var next = 0;
tbAll('[data-tb-fill]').forEach(function (e) { var v = e.getAttribute('data-tb-fill'); if (/^\d+$/.test(v)) { var n = parseInt(v, 10); if (n >= next) { next = n + 1; } } });
var never = {hidden: 1, submit: 1, button: 1, image: 1, reset: 1, file: 1, search: 1};
var kept = [];
var out = [];
var cand = tbAll(TB_SEL);
for (var i = 0; i < cand.length && out.length < 300; i++) {
  var e = cand[i];
  try {
    var k = tbKind(e);
    if (!k || never[k]) { continue; }
    if (e.disabled || e.getAttribute('aria-disabled') === 'true') { continue; }
    var role = e.getAttribute('role');
    if (role === 'textbox' && !e.isContentEditable && e.tagName !== 'INPUT' && e.tagName !== 'TEXTAREA') { continue; }
    if (role === 'listbox' && tbOwned(e)) { continue; }
    if (e.closest('[role=search],nav,[aria-hidden="true"]')) { continue; }
    if (!tbShown(e) && !((k === 'radio' || k === 'checkbox') && tbLabelShown(e))) { continue; }
    var inside = false;
    for (var j = 0; j < kept.length; j++) { if (kept[j] !== e && kept[j].contains(e)) { inside = true; break; } }
    if (inside) { continue; }
    kept.push(e);
    var id = e.getAttribute('data-tb-fill');
    if (k === 'password') { id = '-1'; } else if (!/^\d+$/.test(id || '')) { id = String(next); next++; e.setAttribute('data-tb-fill', id); }
    var label = tbLabel(e, k);
    var f = {i: parseInt(id, 10), tag: String(e.tagName).toLowerCase(), type: k, name: e.getAttribute('name') || '', label: label, value: tbValue(e, k).slice(0, 1000)};
    var q = tbGroup(e, k);
    if (q) { f.q = q; }
    if (e.required || e.getAttribute('aria-required') === 'true') { f.req = true; }
    var ml = e.maxLength;
    if (ml > 0 && ml < 100000) { f.max = ml; }
    var ph = tbClean(e.getAttribute('placeholder'));
    if (ph && ph !== label) { f.ph = ph.slice(0, 80); }
    var ac = tbClean(e.getAttribute('autocomplete'));
    if (ac) { f.ac = ac.slice(0, 80); }
    if (e.id) { f.eid = String(e.id).slice(0, 80); }
    if (k !== 'radio' && k !== 'checkbox') { var sc = tbSection(e); if (sc) { f.grp = sc; } }
    var pt = tbClean(e.getAttribute('pattern'));
    if (pt) { f.pat = pt.slice(0, 60); }
    if (k === 'select') {
      var os = [];
      for (var m = 0; m < e.options.length && os.length < 250; m++) {
        var op = e.options[m];
        if (m === 0 && !op.value) { continue; }
        var ot = tbClean(op.text).slice(0, 60);
        if (ot) { os.push(ot); }
      }
      f.opts = os;
    }
    if (k === 'dropdown') { var dd = tbOptions(e); if (dd.length) { f.opts = dd; } }
    out.push(f);
  } catch (x) {}
}
var unread = 0;
tbAll('iframe').forEach(function (fr) {
  var readable = false;
  try { readable = !!(fr.contentDocument && fr.contentDocument.documentElement); } catch (x) { readable = false; }
  if (readable) { return; }
  if (tbFramePart(fr)) { unread++; }
});
tbAll('*').forEach(function (el) {
  try {
    if (String(el.tagName).indexOf('-') < 0 || el.shadowRoot || el.firstElementChild) { return; }
    if (!window.customElements || !window.customElements.get(String(el.tagName).toLowerCase())) { return; }
    var r = el.getBoundingClientRect();
    if (r.width >= 100 && r.height >= 30 && tbShown(el)) { unread++; }
  } catch (x) {}
});
return JSON.stringify({f: out, x: unread});
