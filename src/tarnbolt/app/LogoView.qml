import QtQuick
import Tarnbolt.DesignKit

// The floating bubble: the logo's four bars on a dark rounded square (the
// "black" and "glow" styles) or on frosted glass (the "glass" style), and a
// violet square with a microphone while voice input listens. The window
// handles the mouse; this view only draws.
Item {
    id: root

    required property QtObject bubble

    readonly property bool glass: root.bubble.style === "glass" && !root.bubble.listening
    readonly property real corner: 0.22 * width

    implicitWidth: 46
    implicitHeight: 46

    // The dark square (and the violet one while listening).
    Rectangle {
        objectName: "square"
        anchors.fill: parent
        radius: root.corner
        visible: !root.glass
        color: root.bubble.listening ? Brand.violet : DesignKit.badgeSurface
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    // Frosted glass: a light translucent fill that reads as glass with or
    // without a compositor behind it.
    Rectangle {
        objectName: "glass"
        anchors.fill: parent
        radius: root.corner
        visible: root.glass
        gradient: Gradient {
            GradientStop { position: 0.0; color: Brand.tint(DesignKit.sheenTop, 0.92) }
            GradientStop { position: 1.0; color: Brand.tint(DesignKit.sheenBottom, 0.92) }
        }
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.45)
    }

    // The bars, red on top: inset 0.18 of the width, gaps of 0.08 of the
    // inner height, four bars filling it exactly.
    Item {
        id: bars
        objectName: "bars"
        readonly property real inset: 0.18 * root.width
        readonly property real inner: root.height - 2 * inset
        readonly property real gap: 0.08 * inner
        readonly property real barHeight: (inner - 3 * gap) / 4
        anchors.fill: parent
        opacity: root.bubble.listening ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Repeater {
            model: [
                { left: 0.10, width: 0.75 },
                { left: 0.00, width: 0.60 },
                { left: 0.15, width: 0.70 },
                { left: 0.00, width: 0.45 }
            ]
            delegate: Rectangle {
                required property var modelData
                required property int index
                readonly property real innerWidth: root.width - 2 * bars.inset
                x: bars.inset + innerWidth * modelData.left
                y: bars.inset + index * (bars.barHeight + bars.gap)
                width: innerWidth * modelData.width
                height: bars.barHeight
                radius: bars.barHeight / 4
                color: Brand.barColors[index]
            }
        }
    }

    Symbol {
        objectName: "mic"
        anchors.centerIn: parent
        name: "mic.fill"
        pixelSize: 0.38 * root.width
        font.weight: Font.DemiBold
        color: "white"
        opacity: root.bubble.listening ? 1 : 0
        scale: root.bubble.micScale
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
