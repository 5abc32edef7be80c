import QtQuick
import Tarnbolt.DesignKit

// One suggestion of the command window: icon tile (filled while selected),
// the label, and a return keycap on the selected row.
Item {
    id: root

    property string symbol
    property string tint: "violet"
    property string label
    property bool isSelected: false
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    signal run()
    signal hovered()

    implicitHeight: 28 + 14

    // An item of the suggestions' list to a screen reader, chosen while
    // selected; Return in the field (or a click) runs it.
    Accessible.role: Accessible.ListItem
    Accessible.name: root.label
    Accessible.selectable: true
    Accessible.selected: root.isSelected
    Accessible.onPressAction: root.run()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.isSelected ? Brand.tint(Brand.violet, 0.14) : "transparent"
    }
    TBIconTile {
        id: tile
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.symbol
        tint: Brand.color(root.tint)
        size: 28
        filled: root.isSelected
    }
    Text {
        objectName: "label"
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font.pixelSize: 14
        font.weight: Font.Medium
        color: root.fg
    }
    TBKeycap {
        objectName: "returnKey"
        visible: root.isSelected
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        label: DesignKit.returnKey
        prominent: true
        foreground: root.fg
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: root.hovered()
        onClicked: root.run()
    }
}
