import QtQuick
import Tarnbolt.DesignKit

// A small filled capsule button: white title on the tint's gradient.
Item {
    id: root

    property string title
    property color tint: Brand.violet

    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 28
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: root.clicked()

    GradientFill {
        anchors.fill: parent
        radius: height / 2
        vertical: true
        colors: [Qt.lighter(root.tint, 1.12), root.tint]
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.title
        font.pixelSize: 12 * 1.2
        font.weight: Font.DemiBold
        color: "white"
    }
    MouseArea { anchors.fill: parent; onClicked: root.clicked() }
    TBFocusable { controlRadius: height / 2; onActivated: root.clicked() }
}
