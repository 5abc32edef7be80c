import QtQuick
import Tarnbolt.DesignKit

// The turning multicolour ring: an angular gradient of the glow colours,
// centred, whose start angle follows the ring's turns (clockwise). It fills
// its frame; `cornerRadius` (with `inset`) limits it to a rounded rectangle,
// and `strokeWidth` to a stroke inside that rectangle's edge.
//
// A canvas may draw only a piece of the frame: `frameWidth` and
// `frameHeight` are the whole frame's size and `frameX`, `frameY` the
// piece's place in it. A ring drawn as pieces along its edge repaints only
// the rim, not everything inside it (the software renderer redraws the whole
// area of a canvas that changed).
Canvas {
    id: root

    property real secondsPerTurn: 7
    property real cornerRadius: -1
    property real inset: 0
    property real strokeWidth: 0
    property real turns: 0
    // Redraws a second of its own while its window is on screen; 0 when an
    // owner sets `turns` (pieces of one ring redraw together).
    property real framesPerSecond: 20
    property real frameWidth: width
    property real frameHeight: height
    property real frameX: 0
    property real frameY: 0

    onTurnsChanged: requestPaint()

    GlowRing {
        id: ring
        secondsPerTurn: root.secondsPerTurn
    }

    Timer {
        interval: 1000 / Math.max(1, root.framesPerSecond)
        repeat: true
        triggeredOnStart: true
        running: root.framesPerSecond > 0 && root.visible && root.Window.visibility !== Window.Hidden
        onTriggered: root.turns = ring.turns()
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (width <= 0 || height <= 0 || frameWidth <= 0 || frameHeight <= 0)
            return
        ctx.translate(-frameX, -frameY)
        // The canvas interpolates counter-clockwise from its start angle; the
        // stops go in reverse so that the colours run clockwise.
        const fraction = turns - Math.floor(turns)
        const gradient = ctx.createConicalGradient(frameWidth / 2, frameHeight / 2, -fraction * 2 * Math.PI)
        const colors = GlowPalette.colors
        for (let i = 0; i < colors.length; ++i)
            gradient.addColorStop(1 - i / (colors.length - 1), colors[i])
        const x = inset, y = inset, w = frameWidth - 2 * inset, h = frameHeight - 2 * inset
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
