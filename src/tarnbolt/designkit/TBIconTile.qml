import QtQuick
import Tarnbolt.DesignKit

// A symbol on a rounded square tile: a white symbol on the tint's gradient
// when `filled`, else the tint on a pale tile of the tint.
Item {
    id: root

    property string symbol
    property color tint: Brand.blue
    property real size: 28
    property bool filled: false

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    GradientFill {
        anchors.fill: parent
        visible: root.filled
        radius: root.size * 0.28
        vertical: true
        colors: [Qt.lighter(root.tint, 1.12), root.tint]
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.filled
        radius: root.size * 0.28
        color: Brand.tint(root.tint, 0.16)
    }
    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        pixelSize: root.size * 0.46 * 1.2
        font.weight: Font.DemiBold
        color: root.filled ? "white" : root.tint
    }
}
