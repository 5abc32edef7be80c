import QtQuick
import Tarnbolt.DesignKit

// The chosen hot key as a row of large keyboard keys: a square key for a
// single symbol, a wider one for a word such as "Space".
Row {
    id: root

    // Maps of text and single (one character), one per key, in order.
    property var keys: []

    spacing: 6

    Repeater {
        model: root.keys
        Item {
            id: key
            required property var modelData
            objectName: "bigKey"
            readonly property string label: modelData.text
            width: Math.max(44, caption.implicitWidth + (modelData.single ? 0 : 24))
            height: 44

            // The key's lower edge: a hard shadow 2 below.
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: -2
                radius: 10
                color: Brand.tint(Brand.black, 0.30)
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                gradient: Gradient {
                    GradientStop { position: 0; color: Brand.tint(Brand.white, 0.16) }
                    GradientStop { position: 1; color: Brand.tint(Brand.white, 0.07) }
                }
                border.width: 1
                border.color: Brand.tint(Brand.white, 0.18)
            }
            Text {
                id: caption
                anchors.centerIn: parent
                text: key.modelData.text
                font.pixelSize: key.modelData.single ? 20 : 14
                font.weight: Font.DemiBold
                color: Brand.white
            }
        }
    }
}
