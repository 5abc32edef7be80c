import QtQuick
import Tarnbolt.DesignKit

// A large filled button of the cards: white title on the tint's gradient.
Item {
    id: root

    property string title
    property color tint: Brand.violet
    property real pixelSize: 13

    signal clicked()

    implicitWidth: label.implicitWidth + 2 * 6 + 28
    implicitHeight: 32
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: root.clicked()

    GradientFill {
        anchors.fill: parent
        radius: 8
        vertical: true
        colors: [Qt.lighter(root.tint, mouse.pressed ? 1.0 : 1.12), root.tint]
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.title
        font.pixelSize: root.pixelSize * 1.2
        font.weight: Font.DemiBold
        color: "white"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: root.clicked()
    }
    TBFocusable { controlRadius: 8; onActivated: root.clicked() }
}
