import QtQuick
import Tarnbolt.DesignKit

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

        Canvas {
            id: ring
            anchors.fill: parent
            property real share: Math.max(0, Math.min(1, root.percent / 100)) * root.filled
            onShareChanged: requestPaint()
            Connections {
                target: root
                function onTintChanged() { ring.requestPaint() }
            }
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = width / 2 - 3
                ctx.lineWidth = 6
                ctx.strokeStyle = Brand.tint(Brand.white, 0.1)
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI, false)
                ctx.stroke()
                if (share <= 0)
                    return
                const gradient = ctx.createLinearGradient(0, 0, 0, height)
                gradient.addColorStop(0, Qt.lighter(root.tint, 1.2))
                gradient.addColorStop(1, root.tint)
                ctx.strokeStyle = gradient
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + share * 2 * Math.PI, false)
                ctx.stroke()
            }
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
