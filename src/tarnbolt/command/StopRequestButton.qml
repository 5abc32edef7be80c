import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// Stops the running request: the word "Stop" on a red capsule, beside the
// running status of the command window and the prompt panel.
Item {
    id: root

    readonly property bool isHovering: mouse.containsMouse

    signal action()

    implicitWidth: 14 + label.implicitWidth + 14
    implicitHeight: 26
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.isHovering ? Brand.red : Brand.tint(Brand.red, 0.14)
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: qsTr("Stop")
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: root.isHovering ? "white" : Brand.red
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.action()
    }
    // Tab reaches it; Space presses it.
    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.action()
    }
    TBToolTip {
        shown: root.isHovering
        text: qsTr("Stop this request")
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Stop")
    Accessible.onPressAction: root.action()
}
