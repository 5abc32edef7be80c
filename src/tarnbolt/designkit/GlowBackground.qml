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

        GlowGradient {
            width: Math.ceil(halo.width / halo.factor)
            height: Math.ceil(halo.height / halo.factor)
            scale: halo.factor
            transformOrigin: Item.TopLeft
            smooth: true
            secondsPerTurn: root.secondsPerTurn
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

    // 4. The rim.
    GlowGradient {
        anchors.fill: parent
        secondsPerTurn: root.secondsPerTurn
        cornerRadius: root.cornerRadius
        strokeWidth: 1.5
    }
}
