import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One routine in a list: its tile, name, schedule and next run, the latest
// run and the on/off switch; under the pointer or expanded (a click on the
// header) the Run now, Edit and Delete strip; expanded, the five newest runs,
// where the newest can be reviewed or undone. A secondary click opens the
// same actions as a menu. `row` is one map of the rows presenter's `rows`;
// `actions` is the rows presenter.
Item {
    id: root

    required property var row
    required property QtObject actions
    property bool dark: true
    readonly property bool expanded: row.expanded === true
    // Read safely: a row about to go may briefly be shown an empty map.
    readonly property var history: row.history || []
    function text(key) { return root.row[key] || "" }
    // Anything under the pointer that takes clicks keeps the hover from the
    // items below it: the card is hovered while any of its own areas is.
    readonly property bool hovering: cardHover.hovered || headerMouse.containsMouse || toggle.hovered
                                     || runNowButton.hovered || editButton.hovered || deleteButton.hovered
    readonly property bool stripShown: hovering || expanded

    // Before Run now and Edit act: a host that shows the rows elsewhere than
    // the prompt panel opens it.
    signal runNowRequested()
    signal editRequested()

    Theme { id: theme; isDark: root.dark }

    // While the row shows on screen its relative times ("in 9 minutes",
    // "2 minutes ago") are reckoned afresh.
    readonly property bool timesOnScreen: visible && Window.window !== null && Window.visibility !== Window.Hidden
    onTimesOnScreenChanged: if (root.actions) root.actions.setTimesShownIn(root, root.timesOnScreen)
    Component.onCompleted: if (root.timesOnScreen && root.actions) root.actions.setTimesShownIn(root, true)

    implicitWidth: 286
    implicitHeight: column.implicitHeight + 20

    function runNow() { root.runNowRequested(); root.actions.runNow(root.row.id) }
    function edit() { root.editRequested(); root.actions.edit(root.row.id) }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.hovering ? theme.fillHover : theme.fillSubtle
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }
    // The secondary click anywhere on the card.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => menu.popup()
    }

    component RowButton: Item {
        id: button
        property string title
        property string symbol
        property color tint: theme.textSecondary
        readonly property bool hovered: buttonMouse.containsMouse
        signal action()
        implicitWidth: content.implicitWidth + 16
        implicitHeight: 22
        Accessible.role: Accessible.Button
        Accessible.name: button.title
        Accessible.onPressAction: button.action()
        Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(theme.foreground, 0.07) }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: button.symbol; pixelSize: 9; font.weight: Font.Bold; color: button.tint }
            Text { anchors.verticalCenter: parent.verticalCenter; text: button.title; font.pixelSize: 11; font.weight: Font.Medium; color: button.tint }
        }
        MouseArea { id: buttonMouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.action() }
        TBFocusable { controlRadius: height / 2; onActivated: button.action() }
    }

    component LinkButton: Text {
        id: link
        signal action()
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: Brand.violet
        Accessible.role: Accessible.Button
        Accessible.name: link.text
        Accessible.onPressAction: link.action()
        MouseArea { anchors.fill: parent; anchors.margins: -3; cursorShape: Qt.PointingHandCursor; onClicked: link.action() }
        TBFocusable { controlRadius: 3; onActivated: link.action() }
    }

    Column {
        id: column
        x: 10
        y: 10
        width: parent.width - 20

        // Header: a click outside the switch expands or collapses the row.
        Item {
            objectName: "rowHeader"
            width: parent.width
            height: Math.max(tile.height, texts.implicitHeight)
            MouseArea {
                id: headerMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.actions.toggleExpanded(root.row.id)
            }
            TBFocusable {
                anchors.rightMargin: toggle.width + 6
                controlRadius: 8
                onActivated: root.actions.toggleExpanded(root.row.id)
            }
            TBIconTile {
                id: tile
                symbol: root.text("symbol")
                tint: root.row.tint || Brand.violet
                size: 28
                opacity: (root.row.enabled === true) ? 1 : 0.5
            }
            Column {
                id: texts
                x: tile.width + 10
                width: parent.width - x - 4 - 10 - toggle.width
                spacing: 2
                Text {
                    objectName: "routineName"
                    width: parent.width
                    text: root.text("name")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: theme.foreground
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "scheduleLine"
                    width: parent.width
                    text: root.text("scheduleLine")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: theme.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    objectName: "latestRun"
                    visible: (root.row.hasLatest === true)
                    width: parent.width
                    spacing: 4
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.text("latestSymbol")
                        pixelSize: 9
                        color: Brand.color(root.row.latestColour || "violet")
                    }
                    Text {
                        objectName: "latestText"
                        width: parent.width - 13
                        text: root.text("latestText")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: theme.textSecondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            RoutineSwitch {
                id: toggle
                objectName: "enabledSwitch"
                anchors.right: parent.right
                y: 2
                dark: root.dark
                checked: (root.row.enabled === true)
                help: root.text("switchTooltip")
                onToggled: (on) => root.actions.setEnabled(root.row.id, on)
            }
        }

        // The action strip.
        Item {
            objectName: "actionStrip"
            width: parent.width
            height: root.stripShown ? 8 + 22 : 0
            opacity: root.stripShown ? 1 : 0
            visible: opacity > 0
            clip: true
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            Row {
                y: 8
                spacing: 6
                RowButton {
                    id: runNowButton
                    objectName: "runNowButton"
                    title: qsTr("Run now")
                    symbol: "play.fill"
                    onAction: root.runNow()
                }
                RowButton {
                    id: editButton
                    objectName: "editButton"
                    title: qsTr("Edit")
                    symbol: "pencil"
                    onAction: root.edit()
                }
            }
            RowButton {
                id: deleteButton
                objectName: "deleteButton"
                anchors.right: parent.right
                y: 8
                title: qsTr("Delete")
                symbol: "trash"
                tint: Brand.red
                onAction: root.actions.remove(root.row.id)
            }
        }

        // The history.
        Column {
            objectName: "history"
            visible: root.expanded
            width: parent.width
            topPadding: 8
            spacing: 6
            Text {
                objectName: "noRuns"
                visible: root.history.length === 0
                text: qsTr("No runs yet.")
                font.pixelSize: 11
                color: theme.textSecondary
            }
            Text {
                objectName: "historyTitle"
                visible: root.history.length > 0
                text: qsTr("History")
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: theme.textSecondary
            }
            Repeater {
                model: root.history
                Column {
                    objectName: "historyEntry_" + index
                    width: parent.width
                    spacing: 2
                    Row {
                        spacing: 6
                        Text {
                            width: 70
                            text: modelData.when
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: theme.textSecondary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "entrySummary"
                            width: column.width - 76
                            text: modelData.summary
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: theme.foreground
                            wrapMode: Text.Wrap
                        }
                    }
                    Row {
                        visible: modelData.waiting.length > 0
                        x: 76
                        spacing: 6
                        Text {
                            objectName: "waiting"
                            width: Math.min(implicitWidth, column.width - 76 - (review.visible ? review.implicitWidth + 6 : 0))
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.waiting
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Brand.violet
                            wrapMode: Text.Wrap
                        }
                        LinkButton {
                            id: review
                            objectName: "reviewButton"
                            visible: modelData.canReview
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Review")
                            onAction: root.runNow()
                        }
                    }
                    LinkButton {
                        objectName: "undoRunButton"
                        visible: modelData.canUndo
                        x: 76
                        text: qsTr("Undo this run")
                        onAction: root.actions.undoRun(root.row.id, modelData.id)
                    }
                }
            }
        }
    }

    // The pointer anywhere over the card, its controls too. A handler, not
    // an area over everything: that one kept the hover from the controls
    // under it (the switch never showed its tooltip).
    HoverHandler { id: cardHover }

    TBMenu {
        id: menu
        objectName: "rowMenu"
        TBMenuItem { text: qsTr("Run now"); onTriggered: root.runNow() }
        TBMenuItem { text: qsTr("Edit"); onTriggered: root.edit() }
        TBMenuItem {
            text: root.text("pauseTitle")
            onTriggered: root.actions.setEnabled(root.row.id, !(root.row.enabled === true))
        }
        MenuSeparator {
            contentItem: Rectangle { implicitHeight: 1; color: DesignKit.popupBorder }
        }
        TBMenuItem { text: qsTr("Delete"); onTriggered: root.actions.remove(root.row.id) }
    }
}
