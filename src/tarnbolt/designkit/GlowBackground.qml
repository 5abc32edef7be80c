import QtQuick
import QtQuick.Shapes
import Tarnbolt.DesignKit

// The glow style around any content: a soft halo of the ring's colours, the
// dark surface, the content, and a 1.5-point turning rim. The halo spills
// 2 points beyond the content (and its blur further) and takes no clicks.
//
// Everything that turns is drawn in pieces along the edge, so that a turn
// repaints only the edge and never the content inside (the software
// renderer repaints whatever lies under a changed piece).
Item {
    id: root

    property real cornerRadius: 24
    property real secondsPerTurn: 7
    property real intensity: 0.3
    default property alias content: holder.data

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    // 1. The halo, blurred by drawing it at a fraction of the size and
    //    scaling it up smoothly. Only its part outside the surface shows:
    //    each piece (four corners as deep as the surface's rounding, four
    //    sides reaching 2 points in) draws the whole halo clipped to itself.
    Item {
        id: halo
        readonly property real spread: 16
        readonly property real factor: 6
        x: -spread
        y: -spread
        width: root.width + 2 * spread
        height: root.height + 2 * spread
        opacity: 0.3 + 0.45 * root.intensity
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

        property real turns: 0
        readonly property var pieces: {
            const w = width, h = height
            const c = spread + Math.ceil(rim.radius), t = spread + 2
            const all = [[0, 0, c, c], [w - c, 0, c, c], [0, h - c, c, c], [w - c, h - c, c, c],
                         [c, 0, w - 2 * c, t], [c, h - t, w - 2 * c, t],
                         [0, c, t, h - 2 * c], [w - t, c, t, h - 2 * c]]
            return all.filter(piece => piece[2] > 0 && piece[3] > 0)
        }

        Repeater {
            model: halo.pieces

            Item {
                id: haloPiece
                required property var modelData
                x: modelData[0]
                y: modelData[1]
                width: modelData[2]
                height: modelData[3]
                clip: true

                GlowGradient {
                    x: -haloPiece.x
                    y: -haloPiece.y
                    width: Math.ceil(halo.width / halo.factor)
                    height: Math.ceil(halo.height / halo.factor)
                    scale: halo.factor
                    transformOrigin: Item.TopLeft
                    smooth: true
                    framesPerSecond: 0
                    turns: halo.turns
                    inset: (halo.spread - 2) / halo.factor
                    cornerRadius: root.cornerRadius / halo.factor
                }
            }
        }
    }

    // 2. The surface.
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: GlowPalette.surface
        antialiasing: true
    }

    // 3. The content.
    Item {
        id: holder
        anchors.fill: parent
    }

    // 4. The rim: the ring's colours filling a 1.5-point band inside the
    //    edge, in pieces along it (four corners, four sides). Each piece is
    //    a shape holding only its own part of the band (a quarter ring, a
    //    strip), painted straight into the frame with a turning gradient;
    //    nothing is redrawn into an image.
    Item {
        id: rim
        anchors.fill: parent

        property real turns: 0
        readonly property real strokeWidth: 1.5
        readonly property real radius: Math.max(0, Math.min(root.cornerRadius, width / 2, height / 2))
        // [x, y, width, height, which]: the corners 0 to 3 clockwise from the
        // top left, then the top, bottom, left and right sides (4 to 7).
        readonly property var pieces: {
            const w = width, h = height
            const r = Math.ceil(radius)
            const t = Math.ceil(strokeWidth) + 1
            const all = [[0, 0, r, r, 0], [w - r, 0, r, r, 1], [w - r, h - r, r, r, 2], [0, h - r, r, r, 3],
                         [r, 0, w - 2 * r, t, 4], [r, h - t, w - 2 * r, t, 5],
                         [0, r, t, h - 2 * r, 6], [w - t, r, t, h - 2 * r, 7]]
            return all.filter(piece => piece[2] > 0 && piece[3] > 0)
        }

        // A piece's part of the band as SVG path data, in the piece's own
        // coordinates.
        function piecePath(piece) {
            const s = strokeWidth, r = radius, ri = Math.max(0, radius - s)
            const w = piece[2], h = piece[3], which = piece[4]
            if (which >= 6) {
                const x = which === 6 ? 0 : w - s
                return "M " + x + " 0 V " + h + " H " + (x + s) + " V 0 Z"
            }
            if (which >= 4) {
                const y = which === 4 ? 0 : h - s
                return "M 0 " + y + " H " + w + " V " + (y + s) + " H 0 Z"
            }
            // A quarter ring about the corner's centre, clockwise from where
            // the corner starts (left, top, right, bottom) and back inside.
            const cx = which === 0 || which === 3 ? r : w - r
            const cy = which === 0 || which === 1 ? r : h - r
            const starts = [[-1, 0], [0, -1], [1, 0], [0, 1]]
            const a = starts[which], b = starts[(which + 1) % 4]
            return "M " + (cx + a[0] * r) + " " + (cy + a[1] * r)
                 + " A " + r + " " + r + " 0 0 1 " + (cx + b[0] * r) + " " + (cy + b[1] * r)
                 + " L " + (cx + b[0] * ri) + " " + (cy + b[1] * ri)
                 + " A " + ri + " " + ri + " 0 0 0 " + (cx + a[0] * ri) + " " + (cy + a[1] * ri) + " Z"
        }

        Repeater {
            model: rim.pieces

            Shape {
                id: piece
                required property var modelData
                x: modelData[0]
                y: modelData[1]
                width: modelData[2]
                height: modelData[3]

                ShapePath {
                    strokeWidth: -1
                    strokeColor: "transparent"
                    // Counter-clockwise from its angle, the stops in reverse:
                    // the colours run clockwise.
                    fillGradient: ConicalGradient {
                        centerX: rim.width / 2 - piece.x
                        centerY: rim.height / 2 - piece.y
                        angle: -(rim.turns - Math.floor(rim.turns)) * 360
                        GradientStop { position: 1; color: GlowPalette.colors[0] }
                        GradientStop { position: 0.8; color: GlowPalette.colors[1] }
                        GradientStop { position: 0.6; color: GlowPalette.colors[2] }
                        GradientStop { position: 0.4; color: GlowPalette.colors[3] }
                        GradientStop { position: 0.2; color: GlowPalette.colors[4] }
                        GradientStop { position: 0; color: GlowPalette.colors[5] }
                    }
                    PathSvg { path: rim.piecePath(piece.modelData) }
                }
            }
        }
    }

    // The ring's pace: the rim redraws 10 times a second while its window is
    // on screen (5 degrees a step at 7 s a turn, a fourteenth of the colours'
    // spacing);
    // the blurred halo only every 1/24 turn (4 times a second at 7 s a
    // turn), where its steps do not show. An animation would have the window
    // redrawn at the display's full rate.
    GlowRing {
        id: ring
        secondsPerTurn: root.secondsPerTurn
    }

    Timer {
        property int tick: 0
        readonly property int haloEvery: Math.max(1, Math.floor(root.secondsPerTurn / 24 / (interval / 1000)))
        interval: 100
        repeat: true
        triggeredOnStart: true
        running: root.visible && root.Window.visibility !== Window.Hidden
        onTriggered: {
            const turns = ring.turns()
            rim.turns = turns
            if (tick++ % haloEvery === 0)
                halo.turns = turns
        }
    }
}
