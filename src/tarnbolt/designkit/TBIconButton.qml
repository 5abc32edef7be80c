import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A round icon button with a tooltip. The whole circle is the hit area. A
// click runs `action`; so do Space and Return once Tab has moved the
// keyboard focus onto it (the focus ring shows it).
Item {
    id: root

    property string systemName
    property string help
    // What a screen reader calls it, where its help alone does not say which
    // of several alike buttons it is ("Copy: <which>"); its help otherwise.
    property string spokenName
    property real size: 28
    // The foreground of the surface it sits on (white on dark, black on light).
    property color foreground: "white"
    readonly property bool hovering: mouse.containsMouse && inCircle(mouse.mouseX, mouse.mouseY)

    signal action()

    function inCircle(x, y) {
        const r = size / 2
        return (x - r) * (x - r) + (y - r) * (y - r) <= r * r
    }

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    // Tab passes over it while hidden or disabled.
    activeFocusOnTab: true
    Keys.onSpacePressed: root.action()
    Keys.onReturnPressed: root.action()
    Keys.onEnterPressed: root.action()

    TBFocusRing { controlRadius: root.size / 2 }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.foreground
        opacity: root.hovering ? 0.11 : 0.06
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Symbol {
        anchors.centerIn: parent
        name: root.systemName
        pixelSize: root.size * 0.42 * 1.2
        font.weight: Font.DemiBold
        color: root.foreground
        opacity: root.hovering ? 1.0 : 0.6
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onPressed: (event) => { event.accepted = root.inCircle(event.x, event.y) }
        onClicked: root.action()
    }

    TBToolTip {
        shown: root.hovering && root.help.length > 0
        text: root.help
    }
    Accessible.role: Accessible.Button
    Accessible.name: spokenName.length > 0 ? spokenName : help
    Accessible.description: spokenName.length > 0 ? help : ""
    Accessible.onPressAction: root.action()
}
