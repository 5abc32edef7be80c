import QtQuick
import Tarnbolt.DesignKit

// The island's window content: the black plate hanging from the top edge,
// centred in the panel (the panel keeps 30 of margin left, right and below
// for the plate's growth), and the host of what the island shows.
Item {
    id: root

    // The island's state (NotchState), its controller and the central model.
    property QtObject island
    property QtObject controller
    property QtObject model

    readonly property string phase: island ? island.phase : "closed"

    Rectangle {
        id: plate
        objectName: "notchPlate"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.island ? root.island.islandWidth : 0
        height: root.island ? root.island.islandHeight : 0
        color: Brand.black
        // Rounded below; the top corners meet the screen's edge square.
        radius: root.phase === "closed" ? 8 : 22
        clip: true

        Rectangle {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: parent.radius
            color: Brand.black
        }

        Behavior on width { SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.5 } }
        Behavior on height { SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.5 } }

        // What the island shows; the island's views take this place.
        Loader {
            id: contentHost
            objectName: "notchContent"
            anchors.fill: parent
            anchors.topMargin: root.island ? root.island.notchHeight : 0
            active: root.phase !== "closed"
            source: "NotchIslandContent.qml"
            onLoaded: {
                item.island = Qt.binding(() => root.island)
                item.controller = Qt.binding(() => root.controller)
                item.model = Qt.binding(() => root.model)
            }
        }
    }
}
