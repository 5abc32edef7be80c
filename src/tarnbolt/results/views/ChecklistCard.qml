import QtQuick
import Tarnbolt.DesignKit

// Items that each carry a status; the rows light up one after another,
// 180 ms apart, from the moment the card appears.
Column {
    id: root

    property var items: []
    property bool dark: true
    property int shown: 0
    readonly property color fg: dark ? "white" : "black"

    spacing: 4

    Timer {
        interval: 180
        repeat: true
        running: root.shown < root.items.length
        onTriggered: root.shown += 1
    }

    Repeater {
        model: root.items
        Item {
            id: row
            objectName: "checklistRow_" + index
            readonly property bool lit: index < root.shown
            width: root.width
            height: 20
            opacity: lit ? 1 : 0.35
            Item {
                id: iconBox
                width: 16
                height: 20
                Symbol {
                    objectName: "statusIcon"
                    anchors.centerIn: parent
                    name: {
                        switch (modelData.status) {
                        case "ok": return "checkmark.circle.fill"
                        case "warn": return "exclamationmark.triangle.fill"
                        case "fail": return "xmark.circle.fill"
                        default: return "circle.fill"
                        }
                    }
                    pixelSize: modelData.status === "none" ? 6 : 13
                    color: {
                        switch (modelData.status) {
                        case "ok": return Brand.green
                        case "warn": return Brand.yellow
                        case "fail": return Brand.red
                        default: return Brand.tint(root.fg, 0.55)
                        }
                    }
                    scale: row.lit ? 1 : 0.3
                    opacity: row.lit ? 1 : 0
                    Behavior on scale { SpringAnimation { spring: 4; damping: 0.25; epsilon: 0.01 } }
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
            }
            Text {
                anchors.left: iconBox.right
                anchors.leftMargin: 8
                anchors.right: detail.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.Medium
                color: root.fg
            }
            Text {
                id: detail
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.detail
                maximumLineCount: 1
                font.pixelSize: 12
                color: Brand.tint(root.fg, 0.55)
            }
        }
    }
}
