import QtQuick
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
    //    scaling it up smoothly (once per size; a turn only recolours it).
    //    Only its part outside the surface shows, so only pieces along the
    //    edge are drawn: four corners as deep as the surface's rounding,
    //    four sides reaching 2 points in.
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

        GlowEdge {
            anchors.fill: parent
            turns: halo.turns
            cornerRadius: root.cornerRadius
            inset: halo.spread - 2
            blur: halo.factor
            cornerPiece: halo.spread + Math.ceil(rim.radius)
            sidePiece: halo.spread + 2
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
    //    edge, in pieces along it (four corners, four sides); a turn only
    //    recolours them.
    Item {
        id: rim
        anchors.fill: parent

        property real turns: 0
        readonly property real strokeWidth: 1.5
        readonly property real radius: Math.max(0, Math.min(root.cornerRadius, width / 2, height / 2))

        GlowEdge {
            anchors.fill: parent
            turns: rim.turns
            cornerRadius: rim.radius
            strokeWidth: rim.strokeWidth
            cornerPiece: Math.ceil(rim.radius)
            sidePiece: Math.ceil(rim.strokeWidth) + 1
        }
    }

    // The ring's pace: the rim redraws 8 times a second while its window is
    // on screen (6.4 degrees a step at 7 s a turn, an eleventh of the
    // colours' spacing); the blurred halo only every 1/24 turn (4 times a
    // second at 7 s a turn), where its steps do not show. An animation
    // would have the window redrawn at the display's full rate; the ring's
    // ticks are shared with every other turning thing, which moves in the
    // same frames.
    GlowRing {
        id: ring
        property int steps: 0
        // GlowRing ticks every 0.125 s.
        readonly property int haloEvery: Math.max(1, Math.floor(root.secondsPerTurn / 24 / 0.125))
        secondsPerTurn: root.secondsPerTurn
        ticking: root.visible && root.Window.visibility !== Window.Hidden
        onTick: {
            const turns = ring.turns()
            rim.turns = turns
            if (steps++ % haloEvery === 0)
                halo.turns = turns
        }
    }
}
