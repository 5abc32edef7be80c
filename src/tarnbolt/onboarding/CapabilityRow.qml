import QtQuick
import Tarnbolt.DesignKit

// One capability: its icon tile, title and one sentence on a card that is
// highlighted while selected and swells a little under the pointer.
GlassCard {
    id: root

    property var item
    property bool isSelected: false

    signal tapped()

    objectName: "capability" + (root.item ? root.item.id : "")
    highlighted: root.isSelected
    implicitHeight: row.implicitHeight + 24
    height: implicitHeight
    scale: mouse.containsMouse && !root.isSelected ? 1.01 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

    Row {
        id: row
        x: 12
        y: 12
        width: root.width - 24
        spacing: 14

        TBIconTile {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.item ? root.item.symbol : ""
            tint: Brand.color(root.item ? root.item.tint : "")
            size: 36
            filled: root.isSelected
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 36 - row.spacing
            spacing: 3
            Text {
                text: root.item ? root.item.title : ""
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Brand.white
            }
            Text {
                width: parent.width
                text: root.item ? root.item.detail : ""
                font.pixelSize: 13
                color: Brand.tint(Brand.white, 0.65)
                wrapMode: Text.Wrap
                maximumLineCount: 2
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.tapped()
    }
    TBFocusable { controlRadius: 12; onActivated: root.tapped() }
}
