import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// The menu-bar popover's gestures section: whether gestures work and the
// one action that changes that, the gestures as tiles that run on a click,
// up to four suggestions, and "Manage gestures". `state` is the
// MenuBarGesturesPanel, `actions` the popover's (its `showGestures()`).
Column {
    id: root

    required property QtObject state
    property QtObject actions: null
    property bool reduceMotion: false
    // Lives as long as the panel: an off card that comes back finds it at 1.
    property real demoProgress: 0

    readonly property QtObject controller: state.controller

    Theme { id: theme; isDark: true }
    spacing: 12
    objectName: "gesturesPanel"

    // Status: the permission card, the off card or the on row.
    Item {
        objectName: "permissionStatus"
        visible: root.state.status === "permission"
        width: root.width
        height: visible ? permissionRow.implicitHeight + 24 : 0
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Brand.tint(Brand.orange, 0.12)
            border.width: 1
            border.color: Brand.tint(Brand.orange, 0.25)
        }
        Row {
            id: permissionRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12
            TBIconTile { anchors.verticalCenter: parent.verticalCenter; symbol: "hand.raised.fill"; tint: Brand.orange; size: 34; filled: true }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 34 - allowPill.width - 24 - 4
                spacing: 3
                Text { text: qsTr("One permission to go"); font.pixelSize: 13.5 * 1.2; font.weight: Font.DemiBold; color: theme.foreground }
                Text { width: parent.width; text: root.state.permissionText; wrapMode: Text.Wrap; font.pixelSize: 11.5 * 1.2; color: theme.textSecondary }
            }
            Pill { id: allowPill; anchors.verticalCenter: parent.verticalCenter; title: qsTr("Check"); tint: Brand.orange; onClicked: root.state.requestAccess() }
        }
    }
    Item {
        objectName: "offStatus"
        visible: root.state.status === "off"
        width: root.width
        height: visible ? 56 + 24 : 0
        // An off card that comes back within the same panel shows the letter whole and still.
        onVisibleChanged: {
            if (visible) {
                root.startDemo()
            } else if (demo.running) {
                demo.stop()
                root.demoProgress = 1
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Brand.tint(Brand.violet, 0.12)
            border.width: 1
            border.color: Brand.tint(Brand.violet, 0.25)
        }
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24
            spacing: 14
            LetterGlyph {
                objectName: "demoGlyph"
                anchors.verticalCenter: parent.verticalCenter
                letter: "W"
                points: root.state.demoPoints
                size: 56
                tint: Brand.violet
                progress: root.reduceMotion ? 1 : root.demoProgress
                showsLetter: false
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 56 - turnOnPill.width - 28 - 4
                spacing: 3
                Text { text: qsTr("Just gesture it"); font.pixelSize: 14 * 1.2; font.weight: Font.DemiBold; color: theme.foreground }
                Text { width: parent.width; text: root.state.offText; wrapMode: Text.Wrap; font.pixelSize: 11.5 * 1.2; color: theme.textSecondary }
            }
            Pill { id: turnOnPill; objectName: "turnOn"; anchors.verticalCenter: parent.verticalCenter; title: qsTr("Turn on"); tint: Brand.violet; onClicked: root.state.setEnabled(true) }
        }
    }
    Item {
        objectName: "onStatus"
        visible: root.state.status === "on"
        width: root.width
        height: visible ? Math.max(keys.implicitHeight, 20) : 0
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            TBShortcutKeys { id: keys; anchors.verticalCenter: parent.verticalCenter; display: root.state.triggerSymbol; prominent: true }
            Text { anchors.verticalCenter: parent.verticalCenter; text: root.state.onText; font.pixelSize: 12 * 1.2; color: theme.textSecondary }
        }
        GestureSwitch {
            objectName: "gesturesOff"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            scale: 0.75
            checked: true
            foreground: theme.foreground
            help: qsTr("Turn gestures off")
            onToggled: (value) => root.state.setEnabled(value)
        }
    }

    // The gestures
    Grid {
        objectName: "tileGrid"
        visible: root.state.tiles.length > 0
        width: root.width
        columns: 2
        columnSpacing: 10
        rowSpacing: 10
        Repeater {
            model: root.state.tiles
            MenuGestureTile {
                required property var modelData
                width: (root.width - 10) / 2
                tile: modelData
                onRun: root.state.run(modelData.id)
            }
        }
    }

    // Suggestions
    Column {
        objectName: "panelSuggestions"
        visible: root.state.suggestions.length > 0
        width: root.width
        spacing: 8
        Text {
            topPadding: 2
            text: qsTr("Suggested for you")
            font.pixelSize: 11.5 * 1.2
            font.weight: Font.DemiBold
            color: theme.textSecondary
        }
        Grid {
            width: root.width
            columns: 2
            columnSpacing: 10
            rowSpacing: 10
            Repeater {
                model: root.state.suggestions
                SuggestionTile {
                    required property var modelData
                    width: (root.width - 10) / 2
                    suggestion: modelData
                    dark: true
                    onAdd: root.state.addSuggestion(modelData.letter)
                }
            }
        }
    }

    // Manage gestures
    Item {
        width: root.width
        height: 26
        Item {
            objectName: "manageGestures"
            anchors.horizontalCenter: parent.horizontalCenter
            width: manageRow.implicitWidth + 20
            height: 26
            Rectangle { anchors.fill: parent; radius: 13; color: Brand.tint(Brand.violet, manageMouse.containsMouse ? 0.2 : 0.12) }
            Row {
                id: manageRow
                anchors.centerIn: parent
                spacing: 5
                Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Manage gestures"); font.pixelSize: 12 * 1.2; font.weight: Font.Medium; color: Brand.violet }
                Symbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.forward.app"; pixelSize: 12 * 1.2; color: Brand.violet }
            }
            MouseArea { id: manageMouse; anchors.fill: parent; hoverEnabled: true; onClicked: if (root.actions) root.actions.showGestures() }
            TBFocusable { controlRadius: 13; onActivated: if (root.actions) root.actions.showGestures() }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Manage gestures")
            Accessible.onPressAction: if (root.actions) root.actions.showGestures()
            TBToolTip {
                shown: manageMouse.containsMouse
                text: qsTr("Add, edit and teach your gestures")
            }
        }
    }

    // Draws the W from nothing to whole, again and again, from 0.2 s on.
    SequentialAnimation {
        id: demo
        loops: Animation.Infinite
        PropertyAction { target: root; property: "demoProgress"; value: 0 }
        PauseAnimation { duration: 200 }
        NumberAnimation { target: root; property: "demoProgress"; from: 0; to: 1; duration: 1600; easing.type: Easing.InOutQuad }
    }
    function startDemo() {
        if (!root.reduceMotion && root.demoProgress < 1 && !demo.running)
            demo.start()
    }
    Component.onCompleted: if (root.state.status === "off") root.startDemo()
}
