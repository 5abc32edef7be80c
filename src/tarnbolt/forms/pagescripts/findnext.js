var TB_NEXT = null;
try { TB_NEXT = new RegExp('^(next|continue|next step|next page|save (and|&) (continue|next)|proceed|go to next step|weiter|suivant|siguiente|avanti|pr\u00f3ximo|\u0627\u0644\u062a\u0627\u0644\u064a)($|[^\\p{L}\\p{N}])', 'iu'); } catch (x) { TB_NEXT = new RegExp('^(next|continue|next step|next page|save (and|&) (continue|next)|proceed|go to next step|weiter|suivant|siguiente|avanti|pr\u00f3ximo|\u0627\u0644\u062a\u0627\u0644\u064a)($|[^a-z0-9])', 'i'); }
var TB_STOP = /submit|apply|send|pay|purchase|buy|order|checkout|finish|complete|confirm|sign|log ?in|review|book|register|create|delete|remove|cancel|back|previous|prev\b|with |google|apple|facebook|microsoft|linkedin|github/i;
function tbNearFields(b) {
  var n = b;
  for (var i = 0; i < 8 && n; i++) {
    try { if (n.querySelector && n.querySelector('[data-tb-fill]')) { return true; } } catch (x) {}
    n = n.parentElement;
  }
  return false;
}
function tbNextLabel(b) {
  var t = b.tagName === 'INPUT' ? tbClean(b.value) : tbClean(b.innerText);
  if (!t) { t = tbClean(b.getAttribute('aria-label')); }
  try { t = t.replace(new RegExp('^[^\\p{L}\\p{N}]+', 'u'), '').replace(new RegExp('[^\\p{L}\\p{N}&]+$', 'u'), ''); } catch (x) {}
  return t;
}
tbAll('[data-tb-next]').forEach(function (n) { n.removeAttribute('data-tb-next'); });
var choice = null;
var label = '';
var unsure = '';
var list = tbAll('button,input[type=submit],input[type=button],[role=button],a');
for (var i = 0; i < list.length; i++) {
  var b = list[i];
  try {
    if (b.disabled || b.getAttribute('aria-disabled') === 'true' || !tbShown(b)) { continue; }
    var l = tbNextLabel(b);
    if (!l || l.length > 40 || !TB_NEXT.test(l)) { continue; }
    var inForm = !!b.closest('form');
    if (b.tagName === 'A' && b.getAttribute('role') !== 'button' && !inForm) { continue; }
    if (!inForm && !tbNearFields(b)) { continue; }
    if (TB_STOP.test(l)) { unsure = l; continue; }
    choice = b;
    label = l;
  } catch (x) {}
}
if (!choice) { return unsure ? '?' + unsure : ''; }
choice.setAttribute('data-tb-next', '1');
return label;
