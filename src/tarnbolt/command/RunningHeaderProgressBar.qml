import QtQuick
import Tarnbolt.DesignKit

// A thin indeterminate bar: a bright segment runs across a faint track once
// every 1.05 s.
Item {
    id: root

    property color green: Brand.runningGreen
    property real offset: -0.7

    implicitHeight: 3
    height: 3

    NumberAnimation on offset {
        from: -0.7; to: 1.05; duration: 1050
        loops: Animation.Infinite
        running: root.visible && root.Window.visibility !== Window.Hidden
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(root.green, 0.12)
    }
    Rectangle {
        x: root.width * root.offset
        width: Math.max(48, 0.32 * root.width)
        height: parent.height
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Brand.tint(root.green, 0.12) }
            GradientStop { position: 0.5; color: Brand.tint(root.green, 0.95) }
            GradientStop { position: 1; color: Brand.tint(root.green, 0.12) }
        }
    }
}
