import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// An on/off switch tinted violet. It shows `checked` and asks for the other
// value through `toggled`; its owner decides what it then shows.
Item {
    id: root

    property bool checked: false
    property string help
    property color foreground: "black"
    property real scale: 1

    signal toggled(bool on)

    implicitWidth: 34 * root.scale
    implicitHeight: 20 * root.scale
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.CheckBox
    Accessible.name: root.help
    Accessible.checkable: true
    Accessible.checked: root.checked
    Accessible.onToggleAction: if (root.enabled) root.toggled(!root.checked)
    Accessible.onPressAction: if (root.enabled) root.toggled(!root.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? Brand.violet : Brand.tint(root.foreground, 0.18)
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    Rectangle {
        width: parent.height - 4
        height: width
        radius: width / 2
        y: 2
        x: root.checked ? parent.width - width - 2 : 2
        color: "white"
        Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.toggled(!root.checked)
    }
    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.toggled(!root.checked)
    }
    TBToolTip {
        shown: mouse.containsMouse && root.help !== ""
        text: root.help
    }
}
