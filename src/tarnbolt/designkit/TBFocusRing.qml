import QtQuick
import Tarnbolt.DesignKit

// The one keyboard focus ring: a violet outline 3 outside the control it is
// put into, shown while that control has the keyboard focus. Controls take
// the focus only from Tab and Shift+Tab (a click gives none), so the ring
// shows exactly where the keyboard acts.
Rectangle {
    // The control's own corner radius; the ring follows it at its distance.
    property real controlRadius: 8
    readonly property real gap: 3

    anchors.fill: parent
    anchors.margins: -gap
    radius: controlRadius + gap
    color: "transparent"
    border.width: 2
    border.color: Brand.violet
    visible: parent && parent.activeFocus
    z: 1000
}
