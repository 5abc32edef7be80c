import QtQuick
import QtQuick.Window
import Tarnbolt.DesignKit

// Every running background job with its Stop button, under a live dot; or,
// with no jobs, the empty-state row when the caller gave a text for it.
// The section counts as one watcher of the store while it shows something.
Item {
    id: root

    // A BackgroundJobsSectionState.
    required property QtObject state

    readonly property bool hasJobs: root.state.jobs.length > 0

    implicitWidth: 320
    implicitHeight: hasJobs ? list.implicitHeight : (root.state.hasEmptyText ? empty.implicitHeight : 0)

    // On screen while the section is visible in a window that shows: a panel
    // that is only hidden keeps its view, which must not keep watching.
    readonly property bool onScreen: root.visible && root.Window.window !== null && root.Window.window.visible
    onOnScreenChanged: root.state.onScreen = root.onScreen
    Component.onCompleted: root.state.onScreen = root.onScreen
    Component.onDestruction: root.state.onScreen = false

    Column {
        id: list
        width: root.width
        spacing: 8
        visible: root.hasJobs

        Row {
            x: 4
            spacing: 6
            LiveDot {
                anchors.verticalCenter: parent.verticalCenter
                color: Brand.green
            }
            Text {
                text: qsTr("On right now")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.tint(Brand.white, 0.6)
            }
        }
        Repeater {
            model: root.state.jobs
            delegate: ActiveJobCard {
                required property var modelData
                width: list.width
                job: modelData
                onStopped: root.state.stop(modelData.pid)
            }
        }
        Text {
            x: 4
            text: qsTr("They switch off if your computer restarts.")
            font.pixelSize: 11
            color: Brand.tint(Brand.white, 0.4)
        }
    }

    Rectangle {
        id: empty
        width: root.width
        visible: !root.hasJobs && root.state.hasEmptyText
        implicitHeight: emptyRow.implicitHeight + 24
        radius: 14
        color: Brand.tint(Brand.violet, 0.08)

        Row {
            id: emptyRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10
            TBIconTile {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "bell.slash.fill"
                tint: Brand.violet
                size: 30
                filled: false
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40
                text: root.state.emptyText
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                color: Brand.tint(Brand.white, 0.6)
            }
        }
    }
}
