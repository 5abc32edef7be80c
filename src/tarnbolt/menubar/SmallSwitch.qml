import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A small switch, tinted violet unless told otherwise. It shows `checked` and asks for the other
// value through `toggled`; its owner decides what it then shows.
Item {
    id: root

    property bool checked: false
    property string help
    // What a screen reader says for it; else the label of the settings row
    // it sits in (`rowLabel`, given by the row); else its help.
    property string name
    property string rowLabel
    property color foreground: "white"
    property color tint: Brand.violet

    signal toggled(bool on)

    implicitWidth: 30
    implicitHeight: 18
    Accessible.role: Accessible.CheckBox
    Accessible.name: root.name.length > 0 ? root.name : root.rowLabel.length > 0 ? root.rowLabel : root.help
    Accessible.description: root.help
    Accessible.checkable: true
    Accessible.checked: root.checked
    Accessible.onToggleAction: root.toggled(!root.checked)
    Accessible.onPressAction: root.toggled(!root.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? root.tint : Brand.tint(root.foreground, 0.18)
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
    TBToolTip {
        shown: root.help.length > 0 && mouse.containsMouse
        text: root.help
    }

    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.toggled(!root.checked)
    }
}
