import QtQuick
import Tarnbolt.DesignKit

// One example gesture: the letter's stroke, the letter, an arrow and what it
// does, on a card highlighted while selected.
GlassCard {
    id: root

    property var item
    property bool isSelected: false

    signal tapped()

    objectName: "gesture" + (root.item ? root.item.letter : "")
    highlighted: root.isSelected
    height: 64
    scale: mouse.containsMouse && !root.isSelected ? 1.01 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - 24
        spacing: 14

        StrokeGlyph {
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            points: root.item ? root.item.stroke : []
            color: root.isSelected ? Brand.white : Brand.tint(Brand.white, 0.75)
            lineWidth: 3
            progress: 1
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 40 - parent.spacing
            spacing: 3
            Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.item ? root.item.letter : ""
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Brand.violet
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.right"
                    pixelSize: 12
                    font.weight: Font.Bold
                    color: Brand.tint(Brand.white, 0.5)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.item ? root.item.title : ""
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Brand.white
                }
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: root.item ? root.item.detail : ""
                font.pixelSize: 13
                color: Brand.tint(Brand.white, 0.65)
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
