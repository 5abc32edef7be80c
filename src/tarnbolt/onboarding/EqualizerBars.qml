import QtQuick
import Tarnbolt.DesignKit

// Four orange bars bouncing on their own rhythms while `animating`; still,
// half high, otherwise.
Item {
    id: root

    property bool animating: true
    property real t: 0

    width: 26
    height: 26

    Timer {
        interval: 50
        repeat: true
        running: root.animating && root.visible
        triggeredOnStart: true
        onTriggered: root.t = Date.now() / 1000 - 978307200
    }
    Row {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 3
        Repeater {
            model: 4
            Rectangle {
                required property int index
                anchors.bottom: parent.bottom
                width: 4
                radius: 2
                height: root.animating ? 26 * (0.3 + 0.7 * Math.abs(Math.sin(root.t * (3.2 + 0.9 * index) + index))) : 13
                color: Brand.orange
            }
        }
    }
}
