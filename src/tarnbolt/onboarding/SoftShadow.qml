import QtQuick
import Tarnbolt.DesignKit

// A blurred shadow of a rounded rectangle (the shape of `target`), drawn
// behind it: the shape itself is drawn far away and only its shadow lands
// here.
Canvas {
    id: root

    property Item target
    property real radius: 0
    property color color: Brand.tint(Brand.black, 0.3)
    property real blur: 10
    property real offsetY: 0

    readonly property real margin: blur * 2 + Math.abs(offsetY)
    x: (target ? target.x : 0) - margin
    y: (target ? target.y : 0) - margin
    width: (target ? target.width : 0) + 2 * margin
    height: (target ? target.height : 0) + 2 * margin

    onColorChanged: requestPaint()
    onRadiusChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (!target || target.width <= 0 || target.height <= 0)
            return
        const away = 10000
        ctx.shadowColor = root.color
        ctx.shadowBlur = root.blur
        ctx.shadowOffsetX = away
        ctx.shadowOffsetY = root.offsetY
        ctx.fillStyle = "black"
        ctx.beginPath()
        ctx.roundedRect(margin - away, margin, target.width, target.height,
                        Math.min(root.radius, target.height / 2), Math.min(root.radius, target.height / 2))
        ctx.fill()
    }
}
