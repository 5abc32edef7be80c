import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The attached profile document: its kind's icon, its name and note, and a
// remove button. Texts, symbol and tint come from the prompt presenter.
Item {
    id: root

    property string name
    property string note
    property string symbol: "doc.fill"
    property string tint: "violet"
    property string tooltip
    property string removeTooltip
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    signal remove()

    implicitWidth: Math.min(300, 5 + row.implicitWidth + 8)
    implicitHeight: row.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Brand.tint(root.fg, root.dark ? 0.08 : 0.05)
        border.width: 1
        border.color: Brand.tint(root.fg, 0.08)
    }
    Row {
        id: row
        x: 5
        y: 5
        spacing: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 6
            color: Brand.color(root.tint)
            Symbol { anchors.centerIn: parent; name: root.symbol; pixelSize: 14; font.weight: Font.DemiBold; color: "white" }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(Math.max(nameText.implicitWidth, noteText.implicitWidth), 300 - 13 - 26 - 16 - 16)
            Text {
                id: nameText
                objectName: "attachmentName"
                width: parent.width
                text: root.name
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                color: root.fg
            }
            Text {
                id: noteText
                objectName: "attachmentNote"
                text: root.note
                font.pixelSize: 10
                color: Brand.tint(root.fg, 0.55)
            }
        }
        Symbol {
            id: removeButton
            anchors.verticalCenter: parent.verticalCenter
            name: "xmark.circle.fill"
            pixelSize: 15
            color: removeMouse.containsMouse ? Brand.tint(root.fg, 0.7)
                                             : Brand.tint(root.fg, 0.33)
            MouseArea {
                id: removeMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.remove()
            }
            TBToolTip {
                shown: removeMouse.containsMouse
                text: root.removeTooltip
            }
        }
    }
    HoverHandler { id: chipHover }
    TBToolTip {
        shown: chipHover.hovered && !removeMouse.containsMouse
        text: root.tooltip
    }
}
