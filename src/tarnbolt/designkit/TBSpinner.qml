import QtQuick

// A turning arc: 70 % of a circle, one clockwise turn every 0.8 s for as
// long as it is shown. The arc takes `color`, the caller's foreground.
Item {
    id: root

    property real size: 16
    property real lineWidth: 2
    property color color: "white"
    readonly property bool rotating: turning.running

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: arc
        // Room for the half of the stroke that lies outside the circle.
        anchors.fill: parent
        anchors.margins: -root.lineWidth
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = root.lineWidth
            ctx.lineCap = "round"
            ctx.lineJoin = "miter"
            ctx.miterLimit = 10
            ctx.strokeStyle = root.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, root.size / 2, 0.15 * 2 * Math.PI, 0.85 * 2 * Math.PI, false)
            ctx.stroke()
        }
        Connections {
            target: root
            function onColorChanged() { arc.requestPaint() }
            function onLineWidthChanged() { arc.requestPaint() }
            function onSizeChanged() { arc.requestPaint() }
        }

        RotationAnimator on rotation {
            id: turning
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
            running: root.visible && root.Window.visibility !== Window.Hidden
        }
    }
}
