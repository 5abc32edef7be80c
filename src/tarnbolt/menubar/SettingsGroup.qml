import QtQuick
import Tarnbolt.DesignKit

// A titled group of settings rows: the title in capitals above a card.
// Rows are the group's children; a hairline indented under the rows' texts
// separates neighbours (a row's `visible` counts).
Column {
    id: root

    property string title
    default property alias rows: card.data

    spacing: 6
    Text {
        x: 4
        text: root.title.toUpperCase()
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: Brand.tint(Brand.white, 0.6)
    }
    Rectangle {
        width: root.width
        height: card.implicitHeight
        radius: 12
        color: Brand.tint(Brand.white, 0.05)
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.08)
        Column {
            id: card
            width: parent.width
        }
    }
}
