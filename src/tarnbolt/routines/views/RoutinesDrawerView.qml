import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import "qrc:/tarnbolt/tools"

// The routines drawer beside the prompt panel: the editor while a routine is
// edited; otherwise the header with New and close, then the running
// background jobs, the start-at-login question, the routines (or the empty
// state) and the suggestions not yet added, and for a few seconds after a
// deletion the undo banner. `presenter` is the drawer's presenter.
Item {
    id: root

    required property QtObject presenter
    property bool dark: true
    // In the glow layout the drawer stands apart from the panel: rounded all
    // round, with a faint outline instead of the joining hairline.
    property bool glow: false
    readonly property color hairline: theme.hairline
    readonly property QtObject rows: presenter.rows

    Theme { id: theme; isDark: root.dark }

    // The rows' relative times ("in 9 minutes") are reckoned afresh each
    // time the drawer comes on screen.
    onVisibleChanged: if (visible) root.rows.appeared()
    Component.onCompleted: if (visible) root.rows.appeared()

    width: 310
    implicitWidth: 310
    implicitHeight: root.presenter.editing ? Math.max(460, editorView.implicitHeight) : 460

    // Rounded on the left, square on the right, where it meets the panel.
    Item {
        anchors.fill: parent
        clip: true
        Rectangle {
            width: parent.width + (root.glow ? 0 : 20)
            height: parent.height
            radius: 20
            color: theme.drawerSurface
        }
        GradientFill {
            width: parent.width + (root.glow ? 0 : 20)
            height: parent.height
            radius: 20
            colors: theme.sidePanelGradient
            opacity: 0.92
        }
        Rectangle {
            visible: root.glow
            anchors.fill: parent
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: Brand.tint(Brand.white, 0.07)
        }
    }

    // Made once and hidden while the list shows.
    RoutineEditorView {
        id: editorView
        objectName: "routineEditor"
        anchors.fill: parent
        visible: root.presenter.editing
        editor: root.presenter.editor
        dark: root.dark
    }

    Item {
        objectName: "routineList"
        anchors.fill: parent
        visible: !root.presenter.editing

        // Header.
        Item {
            id: header
            width: parent.width
            height: 18 + 24 + 12
            Text {
                objectName: "drawerTitle"
                x: 16
                anchors.verticalCenter: closeButton.verticalCenter
                text: qsTr("Active Routines")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: theme.foreground
            }
            Item {
                objectName: "newRoutine"
                anchors.right: closeButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: closeButton.verticalCenter
                width: newRow.implicitWidth + 20
                height: 24
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("New")
                Accessible.onPressAction: root.presenter.newRoutine()
                Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(Brand.violet, 0.1) }
                Row {
                    id: newRow
                    anchors.centerIn: parent
                    spacing: 4
                    Symbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; pixelSize: 10; font.weight: Font.Bold; color: Brand.violet }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("New"); font.pixelSize: 12; font.weight: Font.Medium; color: Brand.violet }
                }
                TBFocusable {
                    controlRadius: height / 2
                    onActivated: root.presenter.newRoutine()
                }
                MouseArea {
                    id: newMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.presenter.newRoutine()
                }
                TBToolTip {
                    shown: newMouse.containsMouse
                    text: qsTr("Create a routine")
                }
            }
            TBIconButton {
                id: closeButton
                objectName: "drawerClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 18
                systemName: "xmark"
                help: qsTr("Close routines")
                size: 24
                foreground: theme.foreground
                onAction: root.presenter.close()
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: root.hairline }
        }

        ScrollView {
            id: scroll
            objectName: "drawerScroll"
            anchors.top: header.bottom
            anchors.bottom: banner.top
            width: parent.width
            contentWidth: width
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            Column {
                id: column
                x: 12
                y: 12
                width: scroll.width - 24
                spacing: 12

                BackgroundJobsSection {
                    objectName: "jobsSection"
                    width: parent.width
                    state: root.presenter.jobs
                    visible: implicitHeight > 0
                }

                // The start-at-login question.
                Item {
                    objectName: "loginBanner"
                    visible: root.presenter.loginBannerShown
                    width: parent.width
                    height: bannerColumn.implicitHeight + 24
                    Rectangle { anchors.fill: parent; radius: 12; color: Brand.tint(Brand.violet, 0.08) }
                    Column {
                        id: bannerColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Row {
                            spacing: 6
                            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "power"; pixelSize: 11; font.weight: Font.Bold; color: Brand.violet }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Routines run while Tarnbolt is open")
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: theme.foreground
                            }
                        }
                        Text {
                            width: parent.width
                            text: qsTr("Start Tarnbolt when you log in, so routines never miss a run?")
                            font.pixelSize: 12
                            color: theme.textSecondary
                            wrapMode: Text.Wrap
                        }
                        Row {
                            spacing: 8
                            Item {
                                objectName: "startAtLogin"
                                width: startText.implicitWidth + 20
                                height: 24
                                Accessible.role: Accessible.Button
                                Accessible.name: startText.text
                                Accessible.onPressAction: root.presenter.startAtLogin()
                                Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.violet }
                                Text {
                                    id: startText
                                    anchors.centerIn: parent
                                    text: qsTr("Start at login")
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Brand.white
                                }
                                MouseArea { anchors.fill: parent; onClicked: root.presenter.startAtLogin() }
                            }
                            Text {
                                objectName: "notNow"
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Not now")
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: theme.textSecondary
                                Accessible.role: Accessible.Button
                                Accessible.name: text
                                Accessible.onPressAction: root.presenter.notNow()
                                MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: root.presenter.notNow() }
                            }
                        }
                    }
                }

                // The empty state.
                Column {
                    objectName: "emptyState"
                    visible: !root.presenter.hasRoutines
                    x: 4
                    width: parent.width - 8
                    spacing: 4
                    Text {
                        text: qsTr("Let Tarnbolt do it on its own")
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: theme.foreground
                    }
                    Text {
                        width: parent.width
                        text: qsTr("Pick a time and Tarnbolt handles the task for you, like tidying Downloads every Friday. It always asks before deleting or sending anything.")
                        font.pixelSize: 12
                        color: theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }

                // The routines.
                Column {
                    objectName: "routineSection"
                    visible: root.presenter.hasRoutines
                    width: parent.width
                    spacing: 6
                    Text {
                        x: 4
                        text: qsTr("On a schedule")
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: theme.textSecondary
                    }
                    // By position, so that a change of a routine redraws its
                    // row in place instead of making every row anew.
                    Repeater {
                        model: root.rows.rows.length
                        RoutineRow {
                            required property int index
                            objectName: "routineRow_" + index
                            width: column.width
                            row: root.rows.rows[index] || ({})
                            actions: root.rows
                            dark: root.dark
                        }
                    }
                }

                // The suggestions not yet added.
                Column {
                    objectName: "suggestionSection"
                    visible: root.presenter.suggestions.length > 0
                    width: parent.width
                    spacing: 12
                    Text {
                        objectName: "suggestionsCaption"
                        x: 4
                        topPadding: 4
                        text: root.presenter.suggestionsCaption
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: theme.textSecondary
                    }
                    Grid {
                        id: grid
                        width: parent.width
                        columns: 2
                        columnSpacing: 8
                        rowSpacing: 8
                        Repeater {
                            model: root.presenter.suggestions.length
                            RoutineSuggestionCard {
                                required property int index
                                objectName: "suggestion_" + suggestion.id
                                width: (grid.width - grid.columnSpacing) / 2
                                suggestion: root.presenter.suggestions[index] || ({})
                                dark: root.dark
                                onAdd: root.presenter.addSuggestion(suggestion.id)
                            }
                        }
                    }
                }
                Item { width: 1; height: 1 }
            }
        }

        // The undo banner of a deletion, sliding in from the bottom.
        Item {
            id: banner
            objectName: "undoBanner"
            anchors.bottom: parent.bottom
            width: parent.width
            height: root.presenter.hasRecentlyDeleted ? 10 + 20 + 10 : 0
            clip: true
            Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Item {
                width: parent.width
                height: 40
                opacity: root.presenter.hasRecentlyDeleted ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Rectangle { width: parent.width; height: 1; color: root.hairline }
                Text {
                    objectName: "deletedText"
                    x: 16
                    width: parent.width - 32 - 8 - undoText.implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.presenter.deletedText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: theme.foreground
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: undoText
                    objectName: "undoDelete"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Undo")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Brand.violet
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: root.presenter.undoDelete()
                    MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: root.presenter.undoDelete() }
                }
            }
        }
    }

    // The hairline where the drawer meets the panel.
    Rectangle {
        visible: !root.glow
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: root.hairline
    }
}
