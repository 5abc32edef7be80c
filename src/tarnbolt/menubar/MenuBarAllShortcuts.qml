import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The "All shortcuts" page: the user's own shortcuts, then every built-in
// quick action that is not hidden.
Column {
    id: root

    required property QtObject presenter
    readonly property real columnWidth: (width - 28 - 10) / 2

    PageHeader {
        width: parent.width
        title: qsTr("All shortcuts")
        onBack: root.presenter.showPage("home")
    }
    ScrollView {
        width: parent.width
        height: 400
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
