var e = tbMap()[id];
if (!e) { return 'noel'; }
var TB_STRICT = '[role=option],[role=menuitem],[role=menuitemradio],[role=treeitem],.ui-menu-item,.select2-results__option,.chosen-results li,.iCIMS_DropdownList li,[data-automation-id="promptOption"]';
var TB_LOOSE = TB_STRICT + ',[class*="option"],[class*="Option"]';
function tbOptionText(c) { return tbClean(c.innerText || c.textContent); }
function tbUsable(c) {
  try { return c.tagName !== 'OPTION' && c.tagName !== 'SELECT' && c.tagName !== 'INPUT' && !c.hasAttribute('data-tb-fill') && tbShown(c) && !!tbOptionText(c); } catch (x) { return false; }
}
function tbAttempt(list) {
  var use = list.filter(tbUsable);
  use = use.filter(function (c) { return !use.some(function (o) { return o !== c && c.contains(o); }); });
  var i = tbBest(use.map(tbOptionText), want);
  return i < 0 ? null : use[i];
}
function tbPopups() {
  var out = [];
  var hosts = [e];
  var inner = null;
  try { inner = e.querySelector('input'); } catch (x) { inner = null; }
  if (inner) { hosts.push(inner); }
  hosts.forEach(function (h) {
    ['aria-controls', 'aria-owns'].forEach(function (a) {
      String(h.getAttribute(a) || '').split(/\s+/).forEach(function (pid) { if (pid) { var p = tbById(h, pid); if (p) { tbDeep(p, TB_LOOSE, out); } } });
    });
  });
  return out;
}
var c = tbAttempt(tbPopups()) || tbAttempt(tbAll(TB_STRICT)) || tbAttempt(tbAll(TB_LOOSE));
if (!c) { return 'nomatch'; }
try { c.scrollIntoView({block: 'nearest'}); } catch (x) {}
tbClick(c);
return 'picked:' + tbClean(c.textContent).slice(0, 40);
