import QtQuick
import Tarnbolt.DesignKit

// The program's logo at any size: a dark rounded square with four bars,
// yellow on top (0.45 wide, flush left), then blue (0.70, 0.15 in), green
// (0.60, flush left) and red (0.75, 0.10 in), inset 0.15 of the width.
Item {
    id: root

    implicitWidth: 32
    implicitHeight: 32

    readonly property real inset: 0.15 * width
    readonly property real innerWidth: width - 2 * inset
    readonly property real innerHeight: height - 2 * inset
    readonly property real gap: 0.08 * innerHeight
    readonly property real barHeight: (innerHeight - 3 * gap) / 4

    Rectangle {
        anchors.fill: parent
        radius: 0.22 * root.width
        color: DesignKit.badgeSurface
    }

    Repeater {
        // From the top row down.
        model: [
            { left: 0.00, width: 0.45, colour: 3 },
            { left: 0.15, width: 0.70, colour: 2 },
            { left: 0.00, width: 0.60, colour: 1 },
            { left: 0.10, width: 0.75, colour: 0 }
        ]
        delegate: Rectangle {
            required property var modelData
            required property int index
            objectName: "bar" + index
            x: root.inset + root.innerWidth * modelData.left
            y: root.inset + index * (root.barHeight + root.gap)
            width: root.innerWidth * modelData.width
            height: root.barHeight
            radius: root.barHeight / 4
            color: Brand.barColors[modelData.colour]
        }
    }

    // The hairline border, inside the edge.
    Rectangle {
        anchors.fill: parent
        radius: 0.22 * root.width
        color: "transparent"
        border.width: 0.5
        border.color: Brand.tint(Brand.white, 0.12)
    }
}
