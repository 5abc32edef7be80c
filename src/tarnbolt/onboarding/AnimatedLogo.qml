import QtQuick
import Tarnbolt.DesignKit

// The welcome logo: a dark tile whose four coloured bars shoot out one after
// another when it comes on screen, then bob gently up and down for as long
// as it shows. It plays whatever the desktop's motion setting.
Item {
    id: root

    property real size: 128
    property var widths: [0.75, 0.6, 0.7, 0.45]
    property var offsets: [0.1, 0, 0.15, 0]
    property bool revealed: false

    readonly property real pad: 0.18 * size
    readonly property real inner: size - 2 * pad
    readonly property real gap: 0.08 * inner
    readonly property real barHeight: (inner - 3 * gap) / 4

    width: size
    height: size
    Accessible.ignored: true

    Component.onCompleted: root.revealed = true

    Item {
        id: logo
        width: root.size
        height: root.size
        property real bob: 5
        transform: Translate { y: logo.bob }

        SequentialAnimation on bob {
            loops: Animation.Infinite
            running: true
            NumberAnimation { from: 5; to: -5; duration: 2600; easing.type: Easing.InOutSine }
            NumberAnimation { from: -5; to: 5; duration: 2600; easing.type: Easing.InOutSine }
        }

        SoftShadow {
            target: tile
            radius: tile.radius
            color: Brand.tint(Brand.violet, 0.35)
            blur: 30
            offsetY: 10
        }
        Rectangle {
            id: tile
            anchors.fill: parent
            radius: 0.24 * root.size
            gradient: Gradient {
                GradientStop { position: 0; color: "#2b2b2b" }
                GradientStop { position: 1; color: "#171717" }
            }
            border.width: 1
            border.color: Brand.tint(Brand.white, 0.12)
        }
        Repeater {
            model: 4
            Item {
                id: bar
                required property int index
                readonly property real full: root.inner * root.widths[index]
                property real grown: 0
                objectName: "logoBar" + index
                x: root.pad + root.inner * root.offsets[index]
                y: root.pad + index * (root.barHeight + root.gap)
                width: grown
                height: root.barHeight

                SequentialAnimation {
                    running: root.revealed
                    PauseAnimation { duration: 150 + 90 * bar.index }
                    NumberAnimation {
                        target: bar
                        property: "grown"
                        to: bar.full
                        duration: 550
                        easing.type: Easing.OutBack
                        easing.overshoot: 1.2
                    }
                }
                // The bar's glow in its own colour.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 0.28 * root.barHeight + 3
                    color: Brand.tint(Brand.barColors[bar.index], 0.22)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 0.28 * root.barHeight
                    color: Brand.barColors[bar.index]
                }
            }
        }
    }
}
