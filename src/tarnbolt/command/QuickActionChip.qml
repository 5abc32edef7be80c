import QtQuick
import Tarnbolt.DesignKit

// A full-width row of the shortcut drawer: icon tile, label, and an arrow
// that shows on hover. `action` is {id, label, shortLabel, symbol, tint}.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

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
        color: theme.fillHover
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
        color: theme.textSecondary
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
