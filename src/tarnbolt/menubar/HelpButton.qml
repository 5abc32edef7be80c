import QtQuick
import Tarnbolt.DesignKit

// A large button of the Help window; `prominent` is tinted violet.
Item {
    id: root

    property string title
    property string symbol
    property bool prominent: false
    property color fg: "black"

    signal clicked()

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 32
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: root.prominent ? (mouse.pressed ? Qt.darker(Brand.violet, 1.15) : Brand.violet)
                              : Brand.tint(root.fg, mouse.pressed ? 0.14 : 0.08)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            visible: root.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            pixelSize: 14
            color: root.prominent ? "white" : root.fg
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: 13
            font.weight: Font.Medium
            color: root.prominent ? "white" : root.fg
        }
    }
    MouseArea { id: mouse; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }
    TBFocusable { controlRadius: 8; onActivated: root.clicked() }
}
