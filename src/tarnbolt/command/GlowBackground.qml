import QtQuick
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

    // 4. The rim, in pieces along the edge (four corners, four sides) so
    //    that a redraw repaints only the rim.
    Item {
        id: rim
        anchors.fill: parent

        property real turns: 0
        readonly property real strokeWidth: 1.5
        readonly property var pieces: {
            const w = width, h = height
            const r = Math.ceil(Math.max(0, Math.min(root.cornerRadius, w / 2, h / 2)))
            const t = Math.ceil(strokeWidth) + 1
            const all = [[0, 0, r, r], [w - r, 0, r, r], [0, h - r, r, r], [w - r, h - r, r, r],
                         [r, 0, w - 2 * r, t], [r, h - t, w - 2 * r, t],
                         [0, r, t, h - 2 * r], [w - t, r, t, h - 2 * r]]
            return all.filter(piece => piece[2] > 0 && piece[3] > 0)
        }

        Repeater {
            model: rim.pieces

            GlowGradient {
                required property var modelData
                x: modelData[0]
                y: modelData[1]
                width: modelData[2]
                height: modelData[3]
                frameWidth: rim.width
                frameHeight: rim.height
                frameX: x
                frameY: y
                framesPerSecond: 0
                turns: rim.turns
                cornerRadius: root.cornerRadius
                strokeWidth: rim.strokeWidth
            }
        }
    }

    // The ring's pace: the rim redraws 20 times a second while its window is
    // on screen; the blurred halo only every 1/24 turn (4 times a second at
    // 7 s a turn), where its steps do not show.
    GlowRing {
        id: ring
        secondsPerTurn: root.secondsPerTurn
    }

    Timer {
        property int tick: 0
        readonly property int haloEvery: Math.max(1, Math.floor(root.secondsPerTurn / 24 / (interval / 1000)))
        interval: 50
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
