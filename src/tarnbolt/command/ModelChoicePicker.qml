import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The "AI Mode" picker: a capsule with the chosen mode's symbol, "AI Mode: "
// and its label, opening a menu of the three modes (label and description,
// a check mark on the chosen one). `picker` is the ModelPicker.
Item {
    id: root

    required property QtObject picker
    property real pickerHeight: 26
    property color foreground: "white"

    implicitWidth: 10 + row.implicitWidth + 10
    implicitHeight: pickerHeight
    Accessible.role: Accessible.ComboBox
    Accessible.name: root.picker.accessibleName

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(root.foreground, mouse.containsMouse ? 0.1 : 0.06)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: root.picker.symbol
            pixelSize: 10.5 * 1.2
            font.weight: Font.DemiBold
            color: Brand.tint(root.foreground, 0.6)
        }
        Text {
            objectName: "modelChoice"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.StyledText
            text: "<font color=\"" + Brand.tint(root.foreground, 0.6) + "\">AI Mode: </font>" + root.picker.label
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.foreground
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            pixelSize: 8 * 1.2
            font.weight: Font.Bold
            color: Brand.tint(root.foreground, 0.42)
        }
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: menu.popup(root, 0, root.height) }
    TBToolTip {
        shown: mouse.containsMouse && !menu.visible
        text: root.picker.tooltip
    }
    TBMenu {
        id: menu
        objectName: "modelMenu"
        Repeater {
            model: root.picker.items
            TBMenuItem {
                required property var modelData
                text: modelData.label + "\n" + modelData.description
                checkable: true
                checked: modelData.checked
                onTriggered: root.picker.choose(modelData.raw)
            }
        }
    }

    TBFocusable {
        controlRadius: root.height / 2
        onActivated: menu.popup(root, 0, root.height)
    }
}
