import QtQuick

// An agent card as a stacked bar, a bar list or a checklist. `card` is the
// map the result rows give (kind, unit, items, already cut to the rows the
// host has room for); `narrow` picks the narrow layout. No frame, padding or
// title of its own.
Item {
    id: root

    property var card: ({})
    // Opens and reveals files (FileActions): a bar naming a file reveals it.
    property QtObject actions: null
    property bool narrow: false
    property bool dark: true

    implicitWidth: 280
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: root.width
        sourceComponent: {
            switch (root.card.kind) {
            case "stackedBar": return stacked
            case "barList": return bars
            case "checklist": return checklist
            default: return null
            }
        }
    }
    Component {
        id: stacked
        StackedBarCard { objectName: "stackedBarCard"; items: root.card.items || []; columns: root.narrow ? 2 : 3; dark: root.dark }
    }
    Component {
        id: bars
        BarListCard { objectName: "barListCard"; items: root.card.items || []; actions: root.actions; labelWidth: root.narrow ? 110 : 150; dark: root.dark }
    }
    Component {
        id: checklist
        ChecklistCard { objectName: "checklistCard"; items: root.card.items || []; dark: root.dark }
    }
}
