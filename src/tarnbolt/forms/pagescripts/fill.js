function tbPad(n) { return (n < 10 ? '0' : '') + n; }
function tbDate(k, v) {
  var c = tbClean(v);
  if (k === 'date' && /^\d{4}-\d{2}-\d{2}$/.test(c)) { return c; }
  if (k === 'month' && /^\d{4}-\d{2}$/.test(c)) { return c; }
  if (k === 'time') {
    var t = /(\d{1,2})[:.](\d{2})\s*([ap])?/i.exec(c);
    if (!t) { return c; }
    var h = parseInt(t[1], 10);
    var ap = String(t[3] || '').toLowerCase();
    if (ap === 'p' && h < 12) { h += 12; }
    if (ap === 'a' && h === 12) { h = 0; }
    return tbPad(h) + ':' + t[2];
  }
  if (k === 'datetime-local' && /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(c)) { return c.slice(0, 16); }
  if (k !== 'date' && k !== 'month' && k !== 'datetime-local') { return c; }
  var iso = /^(\d{4})-(\d{2})-(\d{2})/.exec(c);
  var d = iso ? new Date(+iso[1], +iso[2] - 1, +iso[3]) : new Date(c);
  if (isNaN(d.getTime())) { return c; }
  var ds = d.getFullYear() + '-' + tbPad(d.getMonth() + 1) + '-' + tbPad(d.getDate());
  if (k === 'date') { return ds; }
  if (k === 'month') { return ds.slice(0, 7); }
  return ds + 'T' + tbPad(d.getHours()) + ':' + tbPad(d.getMinutes());
}
function tbSame(a, b) {
  var x = tbClean(a).toLowerCase();
  var y = tbClean(b).toLowerCase();
  if (x === y) { return true; }
  var dx = x.replace(/\D/g, '');
  var dy = y.replace(/\D/g, '');
  return dx.length >= 4 && dx === dy && x.replace(/[\d_\W]/g, '') === y.replace(/[\d_\W]/g, '');
}
function tbSelectAll(e) {
  try {
    var s = tbWin(e).getSelection();
    var r = e.ownerDocument.createRange();
    r.selectNodeContents(e);
    s.removeAllRanges();
    s.addRange(r);
  } catch (x) {}
}
function tbSetRich(e, val) {
  var w = tbWin(e);
  try {
    var dt = new w.DataTransfer();
    dt.setData('text/plain', val);
    var pe = new w.ClipboardEvent('paste', {bubbles: true, cancelable: true, clipboardData: dt});
    if (pe.clipboardData && pe.clipboardData.getData('text/plain') === val) { tbSelectAll(e); if (!e.dispatchEvent(pe)) { return; } }
  } catch (x) {}
  try {
    tbSelectAll(e);
    var bi = new w.InputEvent('beforeinput', {bubbles: true, cancelable: true, inputType: 'insertText', data: val});
    if (!e.dispatchEvent(bi)) { return; }
  } catch (x) {}
  try { tbSelectAll(e); if (e.ownerDocument.execCommand('insertText', false, val) && tbSame(e.innerText, val)) { return; } } catch (x) {}
  try { e.textContent = val; } catch (x) {}
  tbFire(e);
}
function tbSetText(e, k, val) {
  var dateKinds = {'date': 1, 'month': 1, 'time': 1, 'datetime-local': 1, 'week': 1};
  if (dateKinds[k]) { val = tbDate(k, val); }
  try { e.focus(); } catch (x) {}
  if (k === 'contenteditable') { tbSetRich(e, val); tbBlur(e); return; }
  var typed = false;
  var w = tbWin(e);
  if (!dateKinds[k] && k !== 'number' && k !== 'range' && k !== 'color') {
    try {
      e.select();
      if (e.ownerDocument.execCommand('insertText', false, val) && tbSame(e.value, val)) { typed = true; e.dispatchEvent(new w.Event('change', {bubbles: true})); }
    } catch (x) {}
  }
  if (!typed) {
    try {
      var proto = e.tagName === 'TEXTAREA' ? w.HTMLTextAreaElement.prototype : w.HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, val);
    } catch (x) { try { e.value = val; } catch (y) {} }
    tbFire(e);
  }
  tbBlur(e);
}
function tbSetChoice(e, k, val) {
  var want = /^(true|yes|y|on|1|checked)$/i.test(tbClean(val));
  if (tbChecked(e) === want) { return true; }
  if (k === 'radio' && !want) { return true; }
  tbClick(e);
  if (tbChecked(e) !== want) { try { if (e.labels && e.labels.length) { e.labels[0].click(); } } catch (x) {} }
  return tbChecked(e) === want;
}
function tbSetSelect(sel, val) {
  var texts = [];
  var values = [];
  for (var i = 0; i < sel.options.length; i++) { texts.push(sel.options[i].text); values.push(sel.options[i].value); }
  var idx = tbBest(texts, val);
  if (idx < 0) { idx = tbBest(values, val); }
  if (idx < 0) { return false; }
  try { sel.focus(); } catch (x) {}
  try { Object.getOwnPropertyDescriptor(tbWin(sel).HTMLSelectElement.prototype, 'value').set.call(sel, sel.options[idx].value); } catch (x) { sel.value = sel.options[idx].value; }
  if (sel.selectedIndex !== idx) { sel.selectedIndex = idx; }
  tbFire(sel);
  tbBlur(sel);
  return true;
}
var never = {'': 1, hidden: 1, submit: 1, button: 1, image: 1, reset: 1, file: 1, password: 1, search: 1};
var map = tbMap();
var filled = 0;
var deferred = [];
var failed = [];
var keys = Object.keys(m);
for (var i = 0; i < keys.length; i++) {
  var id = keys[i];
  var e = map[id];
  if (!e) { failed.push(+id); continue; }
  try {
    var k = tbKind(e);
    var val = String(m[id]);
    if (never[k] || (!tbShown(e) && !((k === 'radio' || k === 'checkbox') && tbLabelShown(e)))) { failed.push(+id); continue; }
    if (k === 'checkbox' || k === 'radio') { if (tbSetChoice(e, k, val)) { filled++; } else { failed.push(+id); } } else if (k === 'dropdown') { deferred.push(+id); } else if (k === 'select') { if (tbSetSelect(e, val)) { filled++; } else { failed.push(+id); } } else { tbSetText(e, k, val); filled++; }
  } catch (x) { failed.push(+id); }
}
return JSON.stringify({filled: filled, deferred: deferred, failed: failed});
