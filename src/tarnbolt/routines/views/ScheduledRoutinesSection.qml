import QtQuick
import Tarnbolt.DesignKit

// The routines of the menu-bar popover's Active Routines page, one row each
// (the popover is always dark). `state` is a routine rows presenter;
// `actions` the popover's own actions (Run now opens the prompt panel
// first; Edit opens it by itself with the routines drawer).
Item {
    id: root

    required property QtObject state
    property QtObject actions: null

    implicitHeight: root.state.hasRoutines ? list.implicitHeight : empty.implicitHeight

    Column {
        id: list
        visible: root.state.hasRoutines
        width: parent.width
        spacing: 6
        Repeater {
            model: root.state.rows.length
            RoutineRow {
                required property int index
                objectName: "popoverRoutine_" + index
                width: list.width
                row: root.state.rows[index] || ({})
                actions: root.state
                dark: true
                onRunNowRequested: if (root.actions && typeof root.actions.openPanel === "function") root.actions.openPanel()
            }
        }
    }
    Text {
        id: empty
        objectName: "noRoutines"
        visible: !root.state.hasRoutines
        x: 4
        width: parent.width - 8
        text: qsTr("None yet. Have Tarnbolt do something every day or week, like tidying Downloads on Fridays.")
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        color: Brand.tint(Brand.white, 0.6)
    }
}
