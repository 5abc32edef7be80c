if (document.readyState === 'loading') { return 'loading'; }
var prev = window.__tbPrev;
if (!prev) { return 'new'; }
var kept = prev.filter(function (f) { try { return f.isConnected && tbShown(f); } catch (x) { return false; } });
if (!kept.length) { return 'changed'; }
for (var i = 0; i < kept.length; i++) {
  var f = kept[i];
  if (f.getAttribute('aria-invalid') === 'true') { return 'invalid'; }
  try { if (f.matches(':invalid')) { return 'invalid'; } } catch (x) {}
}
return 'same';
