import QtQuick
import Tarnbolt.DesignKit

// A small stand-in for the results views' confirmation card: the waiting
// step, its exact command, and "Cancel" and "Allow".
Item {
    id: root

    property string description
    property string command
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    signal decide(bool allow)

    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Brand.tint(Brand.orange, 0.08)
        border.width: 1
        border.color: Brand.tint(Brand.orange, 0.3)
    }
    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        Text {
            objectName: "confirmationDescription"
            width: parent.width
            text: root.description
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.fg
        }
        Text {
            objectName: "confirmationCommand"
            visible: text.length > 0
            width: parent.width
            text: root.command
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 12
            color: Brand.tint(root.fg, 0.75)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Repeater {
                model: [{ text: qsTr("Cancel"), allow: false }, { text: qsTr("Allow"), allow: true }]
                Item {
                    objectName: modelData.allow ? "allowButton" : "cancelButton"
                    width: label.implicitWidth + 28
                    height: 28
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: modelData.allow ? Brand.orange : Brand.tint(root.fg, 0.08)
                    }
                    Text {
                        id: label
                        objectName: "text"
                        anchors.centerIn: parent
                        text: modelData.text
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: modelData.allow ? "white" : root.fg
                    }
                    MouseArea { anchors.fill: parent; onClicked: root.decide(modelData.allow) }
                }
            }
        }
    }
}
