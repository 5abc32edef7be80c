import QtQuick
import Tarnbolt.DesignKit

// The coloured status word at the head of the result area.
Item {
    id: root

    property string text
    property color color: "gray"

    implicitWidth: 9 + row.implicitWidth + 9
    implicitHeight: row.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(root.color, 0.12)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: root.color }
        Text {
            objectName: "statusPillText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: 11
            font.weight: Font.Bold
            color: root.color
        }
    }
}
