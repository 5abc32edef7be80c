import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A bordered tile of the classic panel's grid: icon tile and short label,
// with the full label as its tooltip. `action` is {label, shortLabel,
// symbol, tint, tooltip}.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    property var action: ({})
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property bool isHovering: mouse.containsMouse

    signal tap()

    implicitWidth: 7 + 26 + 9 + label.implicitWidth + 7
    implicitHeight: 26 + 14

    Rectangle {
        anchors.fill: parent
        radius: 11
        color: root.isHovering ? theme.fillHover : theme.fillSubtle
        border.width: 1
        border.color: theme.hairline
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    TBIconTile {
        id: tile
        x: 7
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
        anchors.leftMargin: 9
        anchors.right: parent.right
        anchors.rightMargin: 7
        anchors.verticalCenter: parent.verticalCenter
        text: root.action.shortLabel || ""
        font.pixelSize: 13
        font.weight: Font.Medium
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        elide: Text.ElideRight
        color: root.fg
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.tap()
    }
    TBToolTip {
        shown: root.isHovering
        text: root.action.tooltip || root.action.label || ""
    }

    TBFocusable {
        controlRadius: 11
        onActivated: root.tap()
    }
}
