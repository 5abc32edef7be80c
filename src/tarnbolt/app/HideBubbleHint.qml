import QtQuick
import Tarnbolt.DesignKit

// The card shown once after the bubble is hidden from the prompt panel.
Item {
    id: root

    implicitWidth: 300 + 32
    implicitHeight: card.height + 32

    Rectangle {
        id: card
        x: 16
        y: 16
        width: 300
        height: row.implicitHeight + 28
        radius: 14
        color: Brand.tint(DesignKit.hintSurface, 0.96)
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.1)

        Row {
            id: row
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10

            LogoBadge {
                width: 26
                height: 26
            }
            Column {
                width: row.width - 36
                spacing: 2
                Text {
                    text: qsTr("Tarnbolt is still running")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    width: parent.width
                    text: qsTr("Click Tarnbolt in the tray any time. Bring the bubble back from its ••• menu.")
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    color: Brand.tint(Brand.white, 0.6)
                }
            }
        }
    }
}
