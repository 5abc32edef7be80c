import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One running background job: its icon, title, what it does and since when,
// and a Stop button. The card never changes the store itself: Stop calls
// `stopped`, and the section decides.
Item {
    id: root
    objectName: "jobCard"

    // A job as BackgroundJobsSectionState hands it out.
    required property var job
    signal stopped()

    property bool hovering: stopArea.containsMouse

    implicitWidth: 320
    implicitHeight: row.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Brand.tint(root.job.tint, 0.18) }
            GradientStop { position: 1.0; color: Brand.tint(root.job.tint, 0.05) }
        }
        border.width: 1
        border.color: Brand.tint(root.job.tint, 0.28)
    }

    Row {
        id: row
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        TBIconTile {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.job.symbol
            tint: root.job.tint
            size: 36
            filled: true
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 36 - stop.width - 2 * row.spacing
            spacing: 3
            Text {
                objectName: "jobTitle"
                width: parent.width
                text: root.job.title
                font.pixelSize: 14 // 13.5, rounded to whole pixels
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
            }
            Text {
                objectName: "jobDetail"
                width: parent.width
                text: root.job.detail
                font.pixelSize: 12 // 11.5, rounded to whole pixels
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Brand.tint(Brand.white, 0.6)
            }
        }
        Item {
            id: stop
            objectName: "stopButton"
            anchors.verticalCenter: parent.verticalCenter
            width: stopLabel.implicitWidth + 28
            height: 26

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                visible: !root.hovering
                color: Brand.tint(Brand.red, 0.14)
            }
            GradientFill {
                anchors.fill: parent
                radius: height / 2
                visible: root.hovering
                vertical: true
                colors: [Qt.lighter(Brand.red, 1.12), Brand.red]
            }
            Text {
                id: stopLabel
                anchors.centerIn: parent
                text: qsTr("Stop")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: root.hovering ? "white" : Brand.red
            }
            MouseArea {
                id: stopArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.stopped()
            }
            TBFocusable {
                controlRadius: stop.height / 2
                onActivated: root.stopped()
            }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Stop")
            Accessible.description: root.job.stopTooltip
            Accessible.onPressAction: root.stopped()
            TBToolTip {
                shown: stopArea.containsMouse
                text: root.job.stopTooltip
            }
        }
    }
}
