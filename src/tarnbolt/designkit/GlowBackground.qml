import QtQuick
import QtQuick.Shapes
import Tarnbolt.DesignKit

// The glow style around any content: a soft halo of the ring's colours, the
// dark surface, the content, and a 1.5-point turning rim. The halo spills
// 2 points beyond the content (and its blur further) and takes no clicks.
Item {
    id: root

    property real cornerRadius: 24
    property real secondsPerTurn: 7
    property real intensity: 0.3
    default property alias content: holder.data

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    // 1. The halo, blurred by drawing it at a fraction of the size and
    //    scaling it up smoothly.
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

        GlowGradient {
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
    //    edge, in pieces along it (four corners, four sides) so that a turn
    //    repaints only the rim. Each piece is a shape (painted straight into
    //    the frame) whose gradient turns; nothing is redrawn into an image.
    Item {
        id: rim
        anchors.fill: parent

        property real turns: 0
        readonly property real strokeWidth: 1.5
        readonly property real radius: Math.max(0, Math.min(root.cornerRadius, width / 2, height / 2))
        readonly property var pieces: {
            const w = width, h = height
            const r = Math.ceil(radius)
            const t = Math.ceil(strokeWidth) + 1
            const all = [[0, 0, r, r], [w - r, 0, r, r], [0, h - r, r, r], [w - r, h - r, r, r],
                         [r, 0, w - 2 * r, t], [r, h - t, w - 2 * r, t],
                         [0, r, t, h - 2 * r], [w - t, r, t, h - 2 * r]]
            return all.filter(piece => piece[2] > 0 && piece[3] > 0)
        }

        // A rounded rectangle as SVG path data, moved by (-dx, -dy).
        function roundedRect(x, y, w, h, r, dx, dy) {
            const left = x - dx, top = y - dy, right = left + w, bottom = top + h
            const arc = " A " + r + " " + r + " 0 0 1 "
            return "M " + (left + r) + " " + top + " H " + (right - r) + arc + right + " " + (top + r)
                 + " V " + (bottom - r) + arc + (right - r) + " " + bottom + " H " + (left + r)
                 + arc + left + " " + (bottom - r) + " V " + (top + r) + arc + (left + r) + " " + top + " Z"
        }
        // The band: the outer edge and the inner one, filled odd-even.
        function band(dx, dy) {
            const s = strokeWidth
            return roundedRect(0, 0, width, height, radius, dx, dy) + " "
                 + roundedRect(s, s, width - 2 * s, height - 2 * s, Math.max(0, radius - s), dx, dy)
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
                clip: true

                ShapePath {
                    fillRule: ShapePath.OddEvenFill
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
                    PathSvg { path: rim.band(piece.x, piece.y) }
                }
            }
        }
    }

    // The ring's pace: the rim redraws 15 times a second while its window is
    // on screen; the blurred halo only every 1/24 turn (4 times a second at
    // 7 s a turn), where its steps do not show. An animation would have the
    // window redrawn at the display's full rate.
    GlowRing {
        id: ring
        secondsPerTurn: root.secondsPerTurn
    }

    Timer {
        property int tick: 0
        readonly property int haloEvery: Math.max(1, Math.floor(root.secondsPerTurn / 24 / (interval / 1000)))
        interval: 66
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
