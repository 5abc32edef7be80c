import QtQuick
import Tarnbolt.DesignKit

// Four short bars in the logo's colours (red, green, blue, yellow from the
// top) that pulse for as long as they are on screen: bars 0 and 2 shrink to
// 60 % while 1 and 3 grow to 120 %, each 0.12 s after the one above.
Item {
    id: root

    property var widths: [0.75, 0.6, 0.7, 0.45]

    implicitWidth: 20
    implicitHeight: column.implicitHeight
    width: 20
    height: implicitHeight

    Column {
        id: column
        spacing: 2
        Repeater {
            model: 4
            Rectangle {
                id: bar
                required property int index
                property real factor: 1
                readonly property real pulsed: index % 2 === 0 ? 0.6 : 1.2
                width: root.widths[index] * 18 * factor
                height: 2.6
                radius: 1.3
                color: Brand.barColors[index]

                SequentialAnimation {
                    running: root.visible
                    PauseAnimation { duration: bar.index * 120 }
                    SequentialAnimation {
                        loops: Animation.Infinite
                        NumberAnimation { target: bar; property: "factor"; to: bar.pulsed; duration: 550; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: bar; property: "factor"; to: 1; duration: 550; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }
    }
}
