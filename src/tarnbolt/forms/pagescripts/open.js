var e = tbMap()[id];
if (!e) { return 'noel'; }
try { e.scrollIntoView({block: 'center', inline: 'center'}); } catch (x) {}
tbClick(e);
if (e.tagName === 'INPUT') { try { e.dispatchEvent(new (tbWin(e).KeyboardEvent)('keydown', {bubbles: true, key: 'ArrowDown'})); } catch (x) {} }
return 'ok';
