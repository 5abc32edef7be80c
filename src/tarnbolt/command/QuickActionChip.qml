import QtQuick
import Tarnbolt.DesignKit

// A full-width row of the shortcut drawer: icon tile, label, and an arrow
// that shows on hover. `action` is {id, label, shortLabel, symbol, tint}.
Item {
    id: root

    property var action: ({})
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property bool isHovering: mouse.containsMouse

    signal tap()

    implicitWidth: 8 + 26 + 10 + label.implicitWidth + 10 + 12 + 8
    implicitHeight: 26 + 12

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: root.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.065)
        opacity: root.isHovering ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    TBIconTile {
        id: tile
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.action.symbol || ""
        tint: Brand.color(root.action.tint || "violet")
        size: 26
        filled: false
    }
    Text {
        id: label
        objectName: "label"
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: arrow.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.action.label || ""
        font.pixelSize: 13
        font.weight: Font.Medium
        elide: Text.ElideRight
        color: root.fg
    }
    Symbol {
        id: arrow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow.up.left"
        pixelSize: 11
        font.weight: Font.DemiBold
        color: Qt.rgba(root.fg.r, root.fg.g, root.fg.b, 0.55)
        opacity: root.isHovering ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.tap()
    }
}
