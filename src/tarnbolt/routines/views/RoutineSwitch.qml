import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The mini switch of the routine views, tinted violet. It shows `checked`
// and asks for the other value through `toggled`.
Item {
    id: root

    property bool checked: false
    property string help
    property bool dark: true
    readonly property bool hovered: mouse.containsMouse

    signal toggled(bool on)

    implicitWidth: 26
    implicitHeight: 15
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: root.checked
    Accessible.name: root.help
    Accessible.onToggleAction: root.toggled(!root.checked)
    Accessible.onPressAction: root.toggled(!root.checked)

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? Brand.violet : Brand.tint(root.dark ? Brand.white : Brand.black, 0.2)
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            readonly property real inset: 1.5
            width: track.height - 2 * inset
            height: width
            radius: width / 2
            y: inset
            x: root.checked ? track.width - width - inset : inset
            color: Brand.white
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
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
