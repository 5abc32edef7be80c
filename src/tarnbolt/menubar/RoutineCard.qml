import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A two-line card of a ready-made routine: the icon tile, the title and a
// detail that always takes two lines' height; a play badge shows while the
// pointer is over it. A click anywhere on it runs `tapped`.
Item {
    id: root

    required property var item // symbol, tint, title, detail, help
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color tint: Brand.color(item.tint)
    readonly property bool hovering: mouse.containsMouse

    signal tapped()

    implicitHeight: 11 + Math.max(30, texts.implicitHeight) + 11
    Accessible.role: Accessible.Button
    Accessible.name: root.item.title + ", " + root.item.detail
    Accessible.onPressAction: root.tapped()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Brand.tint(root.tint, root.hovering ? 0.10 : 0)
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Brand.tint(root.fg, root.hovering ? (root.dark ? 0.10 : 0.065) : (root.dark ? 0.05 : 0.035))
        border.width: 1
        border.color: root.hovering ? Brand.tint(root.tint, 0.45) : Brand.tint(root.fg, root.dark ? 0.08 : 0.07)
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
    }
    TBIconTile {
        id: icon
        x: 11
        y: 11
        symbol: root.item.symbol
        tint: root.tint
        size: 30
        filled: true
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 11
        y: 11
        spacing: 2
        Text {
            width: parent.width
            text: root.item.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.ceil(font.pixelSize * 0.85)
            elide: Text.ElideRight
            color: root.fg
        }
        Text {
            id: detail
            width: parent.width
            height: 2 * fontMetrics.lineSpacing + 1
            text: root.item.detail
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Brand.tint(root.fg, 0.6)
            FontMetrics { id: fontMetrics; font: detail.font }
        }
    }
    Rectangle {
        objectName: "playBadge"
        x: parent.width - 11 - width
        y: 11
        width: 18
        height: 18
        radius: 9
        color: root.tint
        opacity: root.hovering ? 1 : 0
        scale: root.hovering ? 1 : 0.7
        Behavior on opacity { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        Symbol { anchors.centerIn: parent; name: "play.fill"; pixelSize: 8 * 1.2; font.weight: Font.Bold; color: "white" }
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
        shown: mouse.containsMouse
        text: root.item.help
    }
}
