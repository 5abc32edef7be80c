import QtQuick

// Values compared with the largest shown: one bar row per item, each growing
// in a little after the one above.
Column {
    id: root

    property var items: []
    property QtObject actions: null
    property real labelWidth: 150
    property bool dark: true
    property bool grown: false

    spacing: 4
    Component.onCompleted: grown = true

    Repeater {
        model: root.items
        BarRow {
            objectName: "barRow_" + index
            width: root.width
            item: modelData
            actions: root.actions
            labelWidth: root.labelWidth
            position: index
            grown: root.grown
            dark: root.dark
        }
    }
}
