import QtQuick
import Tarnbolt.DesignKit

// A section of the Help window: its title above a softly filled card.
Column {
    id: root

    property string title
    property color fg: "black"
    default property alias content: holder.data

    spacing: 12
    Text { text: root.title; font.pixelSize: 16; font.weight: Font.DemiBold; color: root.fg }
    Rectangle {
        width: root.width
        height: holder.childrenRect.height + 32
        radius: 12
        color: Brand.tint(root.fg, 0.04)
        Item {
            id: holder
            x: 16
            y: 16
            width: parent.width - 32
            height: childrenRect.height
        }
    }
}
