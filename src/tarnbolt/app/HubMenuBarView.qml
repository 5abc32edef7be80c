import QtQuick
import Tarnbolt.DesignKit
import "qrc:/tarnbolt/tools"

// The menu-bar panel's stand-in view until the popover arrives: open the
// prompt panel, show or hide the bubble, and the running background jobs.
Item {
    id: root

    required property QtObject hub
    required property QtObject model
    required property QtObject jobs

    property bool bubbleVisible: root.hub.bubbleVisible

    // Called by the hub at every opening and after the bubble switch.
    function refresh() {
        root.bubbleVisible = root.hub.bubbleVisible
    }

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: DesignKit.menuBarSurface
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.08)
    }

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        Text {
            text: "Tarnbolt"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "white"
        }

        Row {
            spacing: 8
            Rectangle {
                objectName: "openPanelButton"
                width: 150
                height: 30
                radius: 15
                color: Brand.tint(Brand.blue, 0.25)
                Text {
                    anchors.centerIn: parent
                    text: qsTr("Open Tarnbolt")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.hub.menuBarOpenPanel()
                }
            }
            Rectangle {
                objectName: "bubbleSwitch"
                width: 150
                height: 30
                radius: 15
                color: Brand.tint(Brand.white, 0.08)
                Text {
                    anchors.centerIn: parent
                    text: root.bubbleVisible ? qsTr("Hide Bubble") : qsTr("Show Bubble")
                    font.pixelSize: 12
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.hub.menuBarToggleBubble()
                }
            }
        }

        BackgroundJobsSection {
            objectName: "jobsSection"
            width: parent.width
            state: root.jobs
        }
    }
}
