import QtQuick
import Tarnbolt.DesignKit

// A pulsing green dot in place of the run button while a request runs.
Item {
    id: root

    property color green: Brand.runningGreen
    property real pulse: 0

    implicitWidth: 28
    implicitHeight: 28
    width: 28
    height: 28

    SequentialAnimation on pulse {
        running: root.visible && root.Window.visibility !== Window.Hidden
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 750; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 750; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 22
        height: 22
        radius: 11
        color: Brand.tint(root.green, 0.08 + 0.10 * root.pulse)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 8 + 8 * root.pulse
        height: width
        radius: width / 2
        color: Brand.tint(root.green, 0.2 + 0.3 * root.pulse)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: root.green
        opacity: 0.45 + 0.55 * root.pulse
    }
}
