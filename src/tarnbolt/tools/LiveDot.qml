import QtQuick
import Tarnbolt.DesignKit

// A small dot with a halo that grows out of it and fades, every 1.4 s.
Item {
    id: root

    property color color: "green"

    implicitWidth: 7
    implicitHeight: 7

    Rectangle {
        id: halo
        anchors.fill: parent
        radius: width / 2
        color: Brand.tint(root.color, 0.45)
        SequentialAnimation on scale {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 2.4; duration: 1400; easing.type: Easing.OutQuad }
        }
        SequentialAnimation on opacity {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0; duration: 1400; easing.type: Easing.OutQuad }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.color
    }
}
