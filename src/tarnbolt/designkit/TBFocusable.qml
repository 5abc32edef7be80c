import QtQuick
import Tarnbolt.DesignKit

// Makes a hand-made control (an item with its own MouseArea) a stop of the
// keyboard: put inside the control, it covers it, takes the focus from Tab
// and Shift+Tab while the control is shown and enabled, draws the focus ring
// round it, and Space or Return press it (`activated`). It takes no clicks.
Item {
    id: focusable

    property real controlRadius: 8
    // Whether the control takes part now (e.g. a button that only looks
    // disabled).
    property bool active: true

    signal activated()

    anchors.fill: parent
    z: 1000
    // Tab passes over a hidden or disabled item; the focus chain does not
    // follow changes of activeFocusOnTab on the focused item itself.
    activeFocusOnTab: true
    visible: focusable.active && parent !== null && parent.opacity > 0
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) focusable.activated() }
    Keys.onReturnPressed: focusable.activated()
    Keys.onEnterPressed: focusable.activated()

    TBFocusRing { controlRadius: focusable.controlRadius }
}
