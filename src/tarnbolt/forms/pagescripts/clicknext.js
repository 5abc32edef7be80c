var b = tbAll('[data-tb-next]')[0];
if (!b) { return 'none'; }
window.__tbPrev = tbAll('[data-tb-fill]').filter(function (f) { return tbShown(f); });
try { b.scrollIntoView({block: 'center'}); } catch (x) {}
tbClick(b);
return 'clicked';
