import QtQuick
import Tarnbolt.DesignKit

// A result's output as classified lines: a symbol in its colour, then the line.
Column {
    id: root

    property var lines: []
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    spacing: 4

    Repeater {
        model: root.lines
        Item {
            objectName: "resultLine_" + index
            width: root.width
            height: Math.max(16, lineText.implicitHeight)
            Symbol {
                id: icon
                width: 16
                anchors.top: parent.top
                name: modelData.icon
                pixelSize: 12
                color: modelData.color
            }
            Text {
                id: lineText
                anchors.left: icon.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                text: modelData.text
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Brand.tint(root.fg, 0.85)
            }
        }
    }
}
