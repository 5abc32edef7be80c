import QtQuick
import Tarnbolt.DesignKit

// The answers the agent offered with its question, as chips that wrap onto
// more lines; the first is the suggested one. Nothing at all without options.
Flow {
    id: root

    property var options: []
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    signal pick(string option)

    visible: options.length > 0
    height: visible ? implicitHeight : 0
    spacing: 6

    Repeater {
        model: root.options
        Item {
            id: chip
            objectName: "answerChip_" + index
            readonly property bool first: index === 0
            width: Math.min(label.implicitWidth + 28, root.width)
            height: 30
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: chip.first ? Brand.blue : Brand.tint(root.fg, mouse.containsMouse ? 0.12 : 0.08)
            }
            Text {
                id: label
                objectName: "text"
                x: 14
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: chip.first ? Font.DemiBold : Font.Medium
                color: chip.first ? "white" : root.fg
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.pick(modelData)
            }
        }
    }
}
