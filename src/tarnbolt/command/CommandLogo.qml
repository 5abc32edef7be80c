import QtQuick
import Tarnbolt.DesignKit

// A small stand-in for the program's logo badge: the four brand bars on a
// dark rounded tile.
Rectangle {
    id: root

    property real size: 32

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    radius: size * 0.26
    color: Qt.rgba(0.09, 0.09, 0.11, 1)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)

    Row {
        anchors.centerIn: parent
        spacing: root.size * 0.07
        Repeater {
            model: Brand.barColors
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: root.size * 0.1
                height: root.size * [0.36, 0.52, 0.44, 0.3][index]
                radius: width / 2
                color: modelData
            }
        }
    }
}
