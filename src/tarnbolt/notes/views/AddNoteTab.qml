import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The plus tab below the note tabs: a click adds an empty note in the next
// colour, opens it and puts the keyboard into it.
Item {
    id: add

    property var strip
    readonly property bool hovering: mouse.containsMouse

    width: hovering ? 26 : 16
    height: 22
    Behavior on width { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    EdgeTabShape {
        x: -1
        y: 1
        width: parent.width + 1
        height: parent.height
        fill: Brand.tint(Brand.black, 0.18)
    }
    EdgeTabShape {
        anchors.fill: parent
        fill: Brand.tint(Brand.black, add.hovering ? 0.75 : 0.45)
        Behavior on fill { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Symbol {
        anchors.centerIn: parent
        name: "plus"
        pixelSize: 9 * 1.2
        font.weight: Font.Bold
        color: Brand.white
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: {
            add.strip.addTabHovered = containsMouse
            if (containsMouse)
                tipTimer.restart()
            else {
                tipTimer.stop()
                add.strip.hideTip()
            }
        }
        onClicked: add.strip.addNote()
        // A quick second click adds another note.
        onDoubleClicked: add.strip.addNote()
    }
    // The panel is too narrow for a tooltip of its own.
    Timer {
        id: tipTimer
        interval: 600
        onTriggered: add.strip.showTip("New note")
    }
    Accessible.role: Accessible.Button
    Accessible.name: "New note"
    Accessible.onPressAction: add.strip.addNote()

    TBFocusable {
        controlRadius: 7
        onActivated: add.strip.addNote()
    }
}
