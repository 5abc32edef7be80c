import QtQuick
import Tarnbolt.DesignKit

// A letter's stroke (points in a 100 × 100 box) fitted into the item and
// drawn from its first point up to `progress` of its length, with round
// caps and joins; with `glow`, a wide soft stroke behind it.
Canvas {
    id: root

    property var points: []
    property real progress: 1
    property color color: Brand.white
    property real lineWidth: 6
    property color glowColor: "transparent"
    property real glowWidth: 0

    onPointsChanged: requestPaint()
    onProgressChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const pts = root.points || []
        if (pts.length < 2 || root.progress <= 0)
            return
        // Fit the points' bounding box (each side at least 1) into the item, centred.
        let minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y
        for (const p of pts) {
            minX = Math.min(minX, p.x); maxX = Math.max(maxX, p.x)
            minY = Math.min(minY, p.y); maxY = Math.max(maxY, p.y)
        }
        const inset = Math.max(root.lineWidth, root.glowWidth) / 2 + 1
        const boxW = Math.max(1, maxX - minX), boxH = Math.max(1, maxY - minY)
        const scale = Math.min((width - 2 * inset) / boxW, (height - 2 * inset) / boxH)
        const offX = (width - boxW * scale) / 2, offY = (height - boxH * scale) / 2
        const mapped = pts.map(p => ({ x: offX + (p.x - minX) * scale, y: offY + (p.y - minY) * scale }))
        let total = 0
        for (let i = 1; i < mapped.length; ++i)
            total += Math.hypot(mapped[i].x - mapped[i - 1].x, mapped[i].y - mapped[i - 1].y)
        let left = total * Math.min(1, root.progress)

        ctx.beginPath()
        ctx.moveTo(mapped[0].x, mapped[0].y)
        for (let i = 1; i < mapped.length && left > 0; ++i) {
            const a = mapped[i - 1], b = mapped[i]
            const segment = Math.hypot(b.x - a.x, b.y - a.y)
            if (segment <= left) {
                ctx.lineTo(b.x, b.y)
                left -= segment
            } else {
                const f = left / segment
                ctx.lineTo(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f)
                left = 0
            }
        }
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        if (root.glowWidth > 0) {
            ctx.save()
            ctx.strokeStyle = root.glowColor
            ctx.lineWidth = root.glowWidth
            ctx.shadowColor = root.glowColor
            ctx.shadowBlur = 9
            ctx.stroke()
            ctx.restore()
        }
        ctx.strokeStyle = root.color
        ctx.lineWidth = root.lineWidth
        ctx.stroke()
    }
}
