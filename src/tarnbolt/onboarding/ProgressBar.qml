import QtQuick
import Tarnbolt.DesignKit

// A slowly filling track: 5 % when it comes on screen, full half a minute later.
Item {
    id: root

    property real fill: 0.05

    Component.onCompleted: filling.start()
    NumberAnimation { id: filling; target: root; property: "fill"; to: 1; duration: 30000 }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(Brand.white, 0.15)
    }
    Rectangle {
        width: parent.width * root.fill
        height: parent.height
        radius: height / 2
        color: Brand.white
    }
}
