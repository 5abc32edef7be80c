var e = tbMap()[id];
if (!e) { return 'noel'; }
function tbTypeBox(b) {
  try { return !!b && (b.tagName === 'INPUT' || b.tagName === 'TEXTAREA') && (b === e || !b.hasAttribute('data-tb-fill')) && tbShown(b); } catch (x) { return false; }
}
var box = null;
if (e.tagName === 'INPUT') { box = e; }
if (!box) { var inner = e.querySelector('input'); if (tbTypeBox(inner)) { box = inner; } }
if (!box) { var act = e.ownerDocument.activeElement; if (tbTypeBox(act)) { box = act; } }
if (!box) {
  var list = tbAll('input[type="text"],input[type="search"],input:not([type])');
  for (var i = 0; i < list.length; i++) {
    var b = list[i];
    var s = [b.id, b.className, b.getAttribute('aria-label'), b.getAttribute('placeholder')].join(' ');
    if (/search|filter|autocomplete|type to/i.test(s) && tbTypeBox(b)) { box = b; break; }
  }
}
if (!box) { return 'noinput'; }
var w = tbWin(box);
try { box.focus(); box.select(); } catch (x) {}
var ok = false;
try { ok = box.ownerDocument.execCommand('insertText', false, val) && box.value === val; } catch (x) { ok = false; }
if (!ok) {
  try { Object.getOwnPropertyDescriptor(w.HTMLInputElement.prototype, 'value').set.call(box, val); } catch (x) { try { box.value = val; } catch (y) {} }
  tbFire(box);
}
try { box.dispatchEvent(new w.KeyboardEvent('keydown', {bubbles: true})); box.dispatchEvent(new w.KeyboardEvent('keyup', {bubbles: true})); } catch (x) {}
return 'typed';
