import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A one-line tile of a shortcut: the icon tile (filled under the pointer)
// and the title. A click anywhere on it runs `tapped`.
Item {
    id: root

    property string symbol
    property color tint: Brand.blue
    property string title
    property string help
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property bool hovering: mouse.containsMouse

    signal tapped()

    implicitHeight: 8 + 28 + 8
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: root.tapped()

    Rectangle {
        anchors.fill: parent
        radius: 11
        color: Brand.tint(root.fg, root.hovering ? (root.dark ? 0.10 : 0.065) : (root.dark ? 0.05 : 0.035))
        border.width: 1
        border.color: Brand.tint(root.fg, root.dark ? 0.08 : 0.07)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    TBIconTile {
        id: icon
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.symbol
        tint: root.tint
        size: 28
        filled: root.hovering
    }
    Text {
        anchors.left: icon.right
        anchors.leftMargin: 9
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font.pixelSize: 12
        font.weight: Font.Medium
        // One line: a long title shrinks to 85 % of its size at most, then
        // it is cut.
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.ceil(font.pixelSize * 0.85)
        elide: Text.ElideRight
        color: root.fg
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
    TBFocusable {
        controlRadius: 10
        onActivated: root.tapped()
    }
    TBToolTip {
        shown: root.help.length > 0 && mouse.containsMouse
        text: root.help
    }
}
