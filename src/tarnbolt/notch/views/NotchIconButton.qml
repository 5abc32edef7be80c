import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The island's small round button: one symbol, white at 60 % (full under
// the pointer), on a circle of white at 8 % (16 % under the pointer).
// `help` is its tooltip and its accessible name.
Item {
    id: root

    property string symbol
    property string help
    readonly property bool hovering: area.containsMouse

    signal activated()

    implicitWidth: 22
    implicitHeight: 22
    width: 22
    height: 22

    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: root.activated()
    TBToolTip {
        shown: root.hovering && root.help !== ""
        delay: 700
        text: root.help
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Brand.tint(Brand.white, root.hovering ? 0.16 : 0.08)
    }
    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        pixelSize: 11
        font.weight: Font.Bold
        color: Brand.tint(Brand.white, root.hovering ? 1.0 : 0.6)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.activated()
    }
}
