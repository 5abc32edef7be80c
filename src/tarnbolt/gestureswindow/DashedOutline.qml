import QtQuick

// A dashed rounded outline (the "Add a gesture" button's).
Canvas {
    id: root

    property color color: "black"
    property real radius: 12
    property real lineWidth: 1.2
    property var dash: [5, 4]

    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = root.color
        ctx.lineWidth = root.lineWidth
        ctx.setLineDash(root.dash.map(d => d / root.lineWidth))
        const inset = root.lineWidth / 2
        ctx.beginPath()
        ctx.roundedRect(inset, inset, width - 2 * inset, height - 2 * inset, root.radius, root.radius)
        ctx.stroke()
    }
}
