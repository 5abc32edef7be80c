import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The home page's library: the Gestures, Routines and Shortcuts tabs and the
// selected tab's content.
Column {
    id: root

    required property QtObject presenter
    readonly property string tab: presenter.tab
    readonly property real columnWidth: (width - 32 - 10) / 2

    spacing: 0

    Item { width: 1; height: 16 }
    // The tab bar.
    Rectangle {
        objectName: "tabBar"
        x: 16
        width: root.width - 32
        height: 28 + 4
        radius: height / 2
        color: Brand.tint(Brand.white, 0.05)
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.08)
        Row {
            x: 2
            y: 2
            spacing: 2
            Repeater {
                model: [
                    { tab: "gestures", title: qsTr("Gestures"), symbol: "scribble.variable" },
                    { tab: "routines", title: qsTr("Routines"), symbol: "square.stack.3d.up.fill" },
                    { tab: "shortcuts", title: qsTr("Shortcuts"), symbol: "bolt.fill" }
                ]
                Item {
                    id: segment
                    required property var modelData
                    readonly property bool selected: root.tab === modelData.tab
                    objectName: "tab_" + modelData.tab
                    width: (root.width - 32 - 4 - 4) / 3
                    height: 28
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.title
                    Accessible.selected: segment.selected
                    Accessible.onPressAction: root.presenter.setTab(segment.modelData.tab)
                    GradientFill {
                        anchors.fill: parent
                        visible: segment.selected
                        radius: height / 2
                        colors: [Qt.lighter(Brand.violet, 1.12), Brand.violet]
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: 5
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: segment.modelData.symbol
                            pixelSize: 10 * 1.2
                            font.weight: Font.Bold
                            color: segment.selected ? "white" : Brand.tint(Brand.white, 0.6)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.modelData.title
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: segment.selected ? "white" : Brand.tint(Brand.white, 0.6)
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: root.presenter.setTab(segment.modelData.tab) }
                    TBFocusable {
                        controlRadius: segment.height / 2
                        onActivated: root.presenter.setTab(segment.modelData.tab)
                        // The arrow keys choose the tab beside.
                        Keys.onLeftPressed: root.presenter.stepTab(-1)
                        Keys.onRightPressed: root.presenter.stepTab(1)
                    }
                }
            }
        }
    }
    Item { width: 1; height: 12 }

    // Gestures: the gestures panel, or the link to the Gestures window.
    SectionSlot {
        objectName: "gesturesTab"
        visible: root.tab === "gestures"
        x: 16
        width: root.width - 32
        sections: root.presenter.sections
        place: "gestures"
        actions: root.presenter
        standIn: Component {
            Item {
                implicitHeight: 34
                Rectangle {
                    id: pill
                    objectName: "manageGestures"
                    width: pillRow.implicitWidth + 24
                    height: 30
                    radius: 15
                    color: Brand.tint(Brand.violet, pillMouse.containsMouse ? 0.22 : 0.14)
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.forward.app"; pixelSize: 12; color: Brand.violet }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Manage gestures"); font.pixelSize: 12; font.weight: Font.Medium; color: "white" }
                    }
                    MouseArea { id: pillMouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.presenter.showGestures() }
                    TBFocusable { controlRadius: 15; onActivated: root.presenter.showGestures() }
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Manage gestures")
                    Accessible.onPressAction: root.presenter.showGestures()
                    TBToolTip {
                        shown: pillMouse.containsMouse
                        text: qsTr("Add, edit and teach your gestures")
                    }
                }
            }
        }
    }

    // Routines: ten ready-made routine cards.
    Grid {
        objectName: "routinesGrid"
        visible: root.tab === "routines"
        x: 16
        columns: 2
        columnSpacing: 10
        rowSpacing: 10
        Repeater {
            model: root.presenter.routineTiles
            RoutineCard {
                required property var modelData
                objectName: "routine_" + modelData.title
                width: root.columnWidth
                item: modelData
                onTapped: root.presenter.tapTile(modelData.kind, modelData.value)
            }
        }
    }

    // Shortcuts: the pinned quick actions, the shortcuts and "More shortcuts".
    Column {
        visible: root.tab === "shortcuts"
        x: 16
        width: root.width - 32
        spacing: 10
        Grid {
            objectName: "shortcutsGrid"
            columns: 2
            columnSpacing: 10
            rowSpacing: 10
            Repeater {
                model: root.presenter.shortcutTiles
                ShortcutTile {
                    required property var modelData
                    objectName: "shortcut_" + modelData.title
                    width: root.columnWidth
                    symbol: modelData.symbol
                    tint: Brand.color(modelData.tint)
                    title: modelData.title
                    help: modelData.help
                    onTapped: root.presenter.tapTile(modelData.kind, modelData.value)
                }
            }
        }
        ShortcutTile {
            objectName: "moreShortcuts"
            width: root.columnWidth
            symbol: "square.grid.2x2.fill"
            tint: Brand.tint(Brand.white, 0.55)
            title: qsTr("More shortcuts")
            help: qsTr("Clean up, convert, organise files and more")
            onTapped: root.presenter.showPage("allShortcuts")
        }
    }
    Item { width: 1; height: 16 }
}
