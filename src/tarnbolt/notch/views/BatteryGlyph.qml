import QtQuick
import Tarnbolt.DesignKit

// A drawn battery: an outline with a fill that grows to the charge when the
// glyph appears (a 4-point stub at least), a bolt while charging, and the
// terminal on its right.
Row {
    id: root

    property real level: 0
    property bool charging: false
    property color fill: Brand.green
    property real filled: 0

    spacing: 2

    Component.onCompleted: grow.start()
    SequentialAnimation {
        id: grow
        PauseAnimation { duration: 100 }
        NumberAnimation { target: root; property: "filled"; to: 1; duration: 900; easing.type: Easing.OutCubic }
    }

    Item {
        id: body
        width: 58
        height: 30

        Rectangle {
            anchors.fill: parent
            radius: 7
            color: "transparent"
            border.width: 2
            border.color: Brand.tint(Brand.white, 0.45)
        }
        GradientFill {
            objectName: "batteryFill"
            x: 4
            y: 4
            height: body.height - 8
            width: Math.max(4, Math.max(0, Math.min(1, root.level)) * root.filled * (body.width - 8))
            radius: 4
            vertical: true
            colors: [Qt.lighter(root.fill, 1.15), root.fill]
        }
        Symbol {
            anchors.centerIn: parent
            visible: root.charging
            name: "bolt.fill"
            pixelSize: 15
            font.weight: Font.Bold
            color: Brand.white
        }
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 3
        height: 11
        radius: 1.5
        color: Brand.tint(Brand.white, 0.45)
    }
}
