import QtQuick
import Tarnbolt.DesignKit

// A miniature of the floating bubble in the chosen look: frosted glass or
// black, the four logo bars the same in both. Switching crossfades.
Item {
    id: root

    property bool glass: false

    width: 58
    height: 58

    SoftShadow {
        target: tile
        radius: 13
        color: Brand.tint(Brand.black, 0.4)
        blur: 10
        offsetY: 4
    }
    Rectangle {
        id: tile
        anchors.fill: parent
        radius: 13
        color: root.glass ? Brand.tint(Brand.white, 0.22) : "#1f1f24"
        border.width: 1
        border.color: Brand.tint(Brand.white, root.glass ? 0.25 : 0.10)
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
    Column {
        anchors.centerIn: parent
        width: 36
        spacing: 3.5
        Repeater {
            model: [[0.75, 0.1], [0.6, 0], [0.7, 0.15], [0.45, 0]]
            Item {
                required property var modelData
                required property int index
                width: 36
                height: 5.5
                Rectangle {
                    x: 36 * parent.modelData[1]
                    width: 36 * parent.modelData[0]
                    height: 5.5
                    radius: 1.5
                    color: Brand.barColors[parent.index]
                }
            }
        }
    }
}
