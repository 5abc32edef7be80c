import QtQuick
import Tarnbolt.DesignKit

// One key of a shortcut: the label unchanged on a small rounded key, at
// least 20 by 20 points, wider for longer labels.
Item {
    id: root

    property string label
    property bool prominent: true
    property color foreground: "white"

    implicitWidth: Math.max(20, text.implicitWidth + 12)
    implicitHeight: Math.max(20, text.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Brand.tint(root.foreground, 0.07)
        border.width: 0.5
        border.color: Brand.tint(root.foreground, 0.12)
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: root.foreground
        opacity: root.prominent ? 1.0 : 0.6
    }
}
