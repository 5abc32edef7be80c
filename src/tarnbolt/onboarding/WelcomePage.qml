import QtQuick
import Tarnbolt.DesignKit

// The first page: the logo assembles itself and floats, and the greeting
// fades in and rises into place beneath it.
Item {
    id: root

    property bool appeared: false
    Component.onCompleted: root.appeared = true

    Column {
        anchors.centerIn: parent
        spacing: 30

        AnimatedLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 128
        }
        Column {
            id: greeting
            objectName: "greeting"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 14
            opacity: 0
            property real drop: 12
            transform: Translate { y: greeting.drop }

            SequentialAnimation {
                running: root.appeared
                PauseAnimation { duration: 450 }
                ParallelAnimation {
                    NumberAnimation { target: greeting; property: "opacity"; to: 1; duration: 600; easing.type: Easing.OutQuad }
                    NumberAnimation { target: greeting; property: "drop"; to: 0; duration: 600; easing.type: Easing.OutQuad }
                }
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Welcome to Tarnbolt"
                font.pixelSize: 44
                font.weight: Font.Bold
                color: Brand.white
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: "The agentic interface for your computer.\nJust say what you need — Tarnbolt takes care of the rest."
                font.pixelSize: 18
                lineHeightMode: Text.FixedHeight
                lineHeight: 25
                color: Brand.tint(Brand.white, 0.75)
            }
        }
    }
}
