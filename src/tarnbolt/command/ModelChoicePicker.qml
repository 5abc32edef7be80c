import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A small stand-in for the model picker: a capsule with the chosen model
// that opens a menu of the three choices.
Item {
    id: root

    property string choice: "auto"
    property real pickerHeight: 30
    property color foreground: "white"
    readonly property var choices: ["best", "auto", "efficient"]

    signal chosen(string choice)

    implicitWidth: 12 + row.implicitWidth + 12
    implicitHeight: pickerHeight

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(root.foreground, mouse.containsMouse ? 0.1 : 0.06)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "cpu"; pixelSize: 12; color: root.foreground; opacity: 0.7 }
        Text {
            objectName: "modelChoice"
            anchors.verticalCenter: parent.verticalCenter
            text: root.choice.length > 0 ? root.choice.charAt(0).toUpperCase() + root.choice.slice(1) : ""
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.foreground
        }
        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.down"; pixelSize: 9; color: root.foreground; opacity: 0.6 }
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: menu.open() }
    TBMenu {
        id: menu
        y: root.height
        Repeater {
            model: root.choices
            TBMenuItem {
                text: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                checkable: true
                checked: modelData === root.choice
                onTriggered: root.chosen(modelData)
            }
        }
    }
}
