import QtQuick
import Tarnbolt.DesignKit

// The turning multicolour ring: an angular gradient of the glow colours,
// centred, whose start angle follows the ring's turns (clockwise). It fills
// its frame; `cornerRadius` (with `inset`) limits it to a rounded rectangle,
// and `strokeWidth` to a stroke inside that rectangle's edge.
Canvas {
    id: root

    property real secondsPerTurn: 7
    property real cornerRadius: -1
    property real inset: 0
    property real strokeWidth: 0
    property real turns: 0

    GlowRing {
        id: ring
        secondsPerTurn: root.secondsPerTurn
    }

    // At most 30 redraws a second, only while shown.
    FrameAnimation {
        property real lastDraw: -1
        running: root.visible
        onTriggered: {
            if (lastDraw >= 0 && elapsedTime - lastDraw < 1 / 30)
                return
            lastDraw = elapsedTime
            root.turns = ring.turns()
            root.requestPaint()
        }
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (width <= 0 || height <= 0)
            return
        // The canvas interpolates counter-clockwise from its start angle; the
        // stops go in reverse so that the colours run clockwise.
        const fraction = turns - Math.floor(turns)
        const gradient = ctx.createConicalGradient(width / 2, height / 2, -fraction * 2 * Math.PI)
        const colors = GlowPalette.colors
        for (let i = 0; i < colors.length; ++i)
            gradient.addColorStop(1 - i / (colors.length - 1), colors[i])
        const x = inset, y = inset, w = width - 2 * inset, h = height - 2 * inset
        if (strokeWidth > 0) {
            const half = strokeWidth / 2
            const r = Math.max(0, cornerRadius - half)
            ctx.lineWidth = strokeWidth
            ctx.strokeStyle = gradient
            ctx.beginPath()
            ctx.roundedRect(x + half, y + half, w - strokeWidth, h - strokeWidth, r, r)
            ctx.stroke()
        } else if (cornerRadius >= 0) {
            ctx.fillStyle = gradient
            ctx.beginPath()
            ctx.roundedRect(x, y, w, h, cornerRadius, cornerRadius)
            ctx.fill()
        } else {
            ctx.fillStyle = gradient
            ctx.fillRect(x, y, w, h)
        }
    }
}
