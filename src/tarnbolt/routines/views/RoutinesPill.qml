import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The capsule in the quick actions that opens and closes the routines
// drawer, with the number of routines switched on. `presenter` is the
// routines drawer's presenter.
Item {
    id: root

    required property QtObject presenter
    readonly property bool open: presenter.drawerShown
    readonly property color content: open ? Brand.white : Brand.violet

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Routines")
    Accessible.onPressAction: root.presenter.togglePill()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.open ? Brand.violet : Brand.tint(Brand.violet, 0.1)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "calendar.badge.clock"
            pixelSize: 10
            font.weight: Font.Bold
            color: root.content
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Routines")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.content
        }
        Rectangle {
            objectName: "routinesBadge"
            visible: root.presenter.activeCount >= 1
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(16, count.implicitWidth + 10)
            height: 16
            radius: height / 2
            color: Brand.violet
            Text {
                id: count
                objectName: "routinesCount"
                anchors.centerIn: parent
                text: root.presenter.activeCount
                font.pixelSize: 10
                font.weight: Font.Bold
                color: Brand.white
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.presenter.togglePill()
    }
    TBToolTip {
        shown: mouse.containsMouse
        text: qsTr("Routines: requests that run on a schedule")
    }

    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.presenter.togglePill()
    }
}
