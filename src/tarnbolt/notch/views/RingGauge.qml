import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Notch

// A load share as a ring: a faint track, an arc in the load's colour that
// sweeps from 12 o'clock to the share when the gauge appears, the share
// counting up in the middle, and a label under the ring.
Column {
    id: root

    property real percent: 0
    property string label
    property color tint: Brand.green
    // The part of the arc drawn: 0 until the gauge has appeared.
    property real filled: 0

    spacing: 4

    Component.onCompleted: sweep.start()
    SequentialAnimation {
        id: sweep
        PauseAnimation { duration: 100 }
        NumberAnimation { target: root; property: "filled"; to: 1; duration: 900; easing.type: Easing.OutCubic }
    }

    Item {
        width: 52
        height: 52
        anchors.horizontalCenter: parent.horizontalCenter

        RingArcItem {
            anchors.fill: parent
            share: Math.max(0, Math.min(1, root.percent / 100)) * root.filled
            tint: root.tint
            track: Brand.tint(Brand.white, 0.1)
            lineWidth: 6
        }
        CountUpText {
            anchors.centerIn: parent
            value: root.percent
            decimals: 0
            suffix: "%"
            duration: 0.9
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Brand.white
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.label
        font.pixelSize: 11
        font.weight: Font.Medium
        color: Brand.tint(Brand.white, 0.6)
    }
}
