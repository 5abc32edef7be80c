import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// "Try an example": a capsule with a dice in the ring colours and a ring
// that turns once every 4 s while the button is shown.
Item {
    id: root

    property color foreground: "white"
    readonly property bool isHovering: mouse.containsMouse
    readonly property var ringColors: [Brand.violet, Brand.blue, Brand.teal, Brand.orange, Brand.pink, Brand.violet]
    property real phase: 0

    signal action()

    implicitWidth: 11 + row.implicitWidth + 11
    implicitHeight: 30
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Try an example")
    Accessible.description: qsTr("Fill in an example task")
    Accessible.onPressAction: root.action()

    // 8 steps a second while its window is on screen, in the glow ring's
    // frames (an animation would have the window redrawn at the display's
    // full rate).
    GlowRing {
        ticking: root.visible && root.Window.visibility !== Window.Hidden
        onTick: root.phase = (Date.now() % 4000) / 4000 * 360
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.foreground
        opacity: root.isHovering ? 0.10 : 0.06
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    // The turning ring, a 1-point band inside the capsule's edge; a turn
    // only recolours it.
    GlowEdge {
        anchors.fill: parent
        opacity: root.isHovering ? 0.9 : 0.45
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        colors: root.ringColors
        clockwise: false
        turns: root.phase / 360
        cornerRadius: height / 2
        strokeWidth: 1
        cornerPiece: Math.ceil(height / 2)
        sidePiece: 2
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "dice.fill"
            pixelSize: 12
            color: Brand.violet
            rotation: root.phase
            // Drawn once into a picture that only turns (a turned glyph
            // would be drawn anew from the font at every step).
            layer.enabled: true
            layer.smooth: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Try an example")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.foreground
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.action()
    }
    TBToolTip {
        shown: root.isHovering
        text: qsTr("Fill in an example task")
    }

    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.action()
    }
}
