import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The "All shortcuts" page: the user's own shortcuts, then every built-in
// quick action that is not hidden.
Column {
    id: root

    // The height the popover has for the page, and the one it asks for:
    // where it is shorter, the header stays and the list below it gives up
    // the difference.
    property real availableHeight: Infinity
    readonly property real naturalHeight: pageHeader.height + 400

    required property QtObject presenter
    readonly property real columnWidth: (width - 28 - 10) / 2

    PageHeader {
        id: pageHeader
        width: parent.width
        title: qsTr("All shortcuts")
        onBack: root.presenter.showPage("home")
    }
    ScrollView {
        width: parent.width
        height: Math.min(400, Math.max(96, root.availableHeight - pageHeader.height))
        contentWidth: width
        // Told, not guessed: the view holds more than one item.
        contentHeight: allGrid.implicitHeight + 28
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        Grid {
            id: allGrid
            objectName: "allShortcutsGrid"
            x: 14
            y: 14
            columns: 2
            columnSpacing: 10
            rowSpacing: 10
            Repeater {
                model: root.presenter.allShortcutTiles
                ShortcutTile {
                    required property var modelData
                    objectName: "allShortcut_" + modelData.title
                    width: root.columnWidth
                    symbol: modelData.symbol
                    tint: Brand.color(modelData.tint)
                    title: modelData.title
                    help: modelData.help
                    onTapped: root.presenter.tapTile(modelData.kind, modelData.value)
                }
            }
        }
        Item { width: 1; height: 0 }
    }
}
