.pragma library

// Tab and Shift+Tab in a text field move the keyboard focus to the next (or
// previous) control of the view instead of typing a tab character. Returns
// whether `event` was such a key (then it is taken).
function moveOnTab(field, event) {
    if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
        return false
    const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
    const next = field.nextItemInFocusChain(forward)
    if (next && next !== field)
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    event.accepted = true
    return true
}
