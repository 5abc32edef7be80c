var e = tbMap()[id];
if (!e) { return 'noel'; }
var t = e.ownerDocument.activeElement || e;
try { t.dispatchEvent(new (tbWin(e).KeyboardEvent)('keydown', {bubbles: true, key: 'Escape', code: 'Escape', keyCode: 27})); } catch (x) {}
return 'ok';
