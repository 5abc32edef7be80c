import QtQuick
import Tarnbolt.DesignKit

// Seven bars that bounce between a fifth of their height and their peak,
// each at its own pace, while the joke is spoken.
Row {
    id: root

    property var peaks: [0.5, 0.9, 0.65, 1.0, 0.55, 0.8, 0.45]

    spacing: 3
    height: 24

    Repeater {
        model: root.peaks.length
        Item {
            id: slot
            required property int index
            property real level: 0.2
            width: 3.5
            height: 24
            GradientFill {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 24 * slot.level
                radius: width / 2
                vertical: true
                colors: [Brand.blue, Brand.green]
            }
            SequentialAnimation {
                running: root.visible
                loops: Animation.Infinite
                NumberAnimation {
                    target: slot; property: "level"; to: root.peaks[slot.index]
                    duration: 280 + 70 * (slot.index % 3); easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    target: slot; property: "level"; to: 0.2
                    duration: 280 + 70 * (slot.index % 3); easing.type: Easing.InOutQuad
                }
            }
        }
    }
}
