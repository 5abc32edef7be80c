import QtQuick
import QtQml.Models
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// The gesture editor: the letter, what drawing it does, and the user's own
// drawings of the letter. `editor` is the GestureEditor.
Item {
    id: root

    required property QtObject editor
    property bool dark: false
    property bool reduceMotion: false

    Theme { id: theme; isDark: root.dark }
    implicitWidth: 540
    // As high as the sections and the footer want: the window takes this
    // height, as far as the screen's free area allows, and scrolls beyond.
    implicitHeight: body.y + body.implicitHeight + footer.height

    // Brings `item` whole into the scrolling area's view (the recording line
    // after a warning has pushed it down).
    function reveal(item) {
        const flick = scroll.contentItem
        const top = item.mapToItem(body, 0, 0).y + body.y
        const bottom = top + item.height + 12
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.max(0, bottom - flick.height)
        else if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 12)
    }

    Rectangle { anchors.fill: parent; color: theme.panelSurface }

    ScrollView {
        id: scroll
        objectName: "editorScroll"
        anchors.top: parent.top
        anchors.bottom: footer.top
        width: parent.width
        contentWidth: availableWidth
        clip: true
        // A window grown to hold everything shows it from the top again.
        onHeightChanged: {
            const flick = scroll.contentItem
            flick.contentY = Math.max(0, Math.min(flick.contentY, flick.contentHeight - flick.height))
        }
        // The sections are laid out after a change: reveal the recording
        // line once their height is known.
        Connections {
            target: scroll.contentItem
            function onContentHeightChanged() {
                if (recordingLine.visible)
                    Qt.callLater(root.reveal, recordingLine)
            }
        }

        Column {
            id: body
            x: 24
            y: 24
            width: scroll.availableWidth - 48
            spacing: 22
            bottomPadding: 24

            Text {
                text: root.editor.isNew ? qsTr("New gesture") : qsTr("Edit gesture")
                font.pixelSize: 18 * 1.2
                font.weight: Font.DemiBold
                color: theme.foreground
            }

            // Letter
            Column {
                width: parent.width
                spacing: 10
                SectionTitle { title: qsTr("Letter"); detail: qsTr("What you’ll draw."); dark: root.dark }
                Grid {
                    objectName: "letterGrid"
                    columns: 9
                    columnSpacing: 8
                    rowSpacing: 8
                    Repeater {
                        model: root.editor.letterKeys
                        Item {
                            id: key
                            required property var modelData
                            readonly property bool selected: root.editor.letter === modelData.letter
                            objectName: "letter_" + modelData.letter
                            width: 42
                            height: 38
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.letter
                            Accessible.onPressAction: root.editor.chooseLetter(modelData.letter)
                            GradientFill {
                                anchors.fill: parent
                                visible: key.selected
                                radius: 9
                                vertical: true
                                colors: [Qt.lighter(Brand.violet, 1.12), Brand.violet]
                            }
                            Rectangle {
                                anchors.fill: parent
                                visible: !key.selected
                                radius: 9
                                color: keyMouse.containsMouse ? theme.fillHover : theme.fillSubtle
                            }
                            Text {
                                anchors.centerIn: parent
                                text: key.modelData.letter
                                font.pixelSize: 15 * 1.2
                                font.weight: Font.DemiBold
                                color: key.selected ? "white" : key.modelData.taken ? theme.textSecondary : theme.foreground
                            }
                            Rectangle {
                                visible: key.modelData.taken
                                width: 5
                                height: 5
                                radius: 2.5
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 5
                                color: Brand.tint(theme.textSecondary, 0.7 * 0.55)
                            }
                            MouseArea {
                                id: keyMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: root.editor.chooseLetter(key.modelData.letter)
                            }
                            TBToolTip {
                                shown: keyMouse.containsMouse
                                text: key.modelData.tooltip
                            }
                        }
                    }
                }
                Text {
                    width: parent.width
                    text: qsTr("Tip: letters you can draw without lifting your finger work best, like C, L, M, N, O, S, U, V, W or Z.")
                    wrapMode: Text.Wrap
                    font.pixelSize: 11.5 * 1.2
                    color: theme.textSecondary
                }
                WarningLine {
                    objectName: "conflictLine"
                    visible: root.editor.conflictText !== ""
                    width: parent.width
                    symbol: "exclamationmark.triangle.fill"
                    text: root.editor.conflictText
                }
            }

            // What it does
            Column {
                width: parent.width
                spacing: 10
                SectionTitle { title: qsTr("When you draw it"); dark: root.dark }
                Row {
                    objectName: "kindPicker"
                    spacing: 0
                    Repeater {
                        model: [{ kind: "app", title: qsTr("Open an app") }, { kind: "command", title: qsTr("Run a request") }]
                        Item {
                            required property var modelData
                            required property int index
                            readonly property bool selected: root.editor.kind === modelData.kind
                            objectName: "kind_" + modelData.kind
                            width: segmentLabel.implicitWidth + 28
                            height: 28
                            Rectangle {
                                anchors.fill: parent
                                radius: 7
                                color: parent.selected ? Brand.violet : theme.fillSubtle
                                border.width: 1
                                border.color: parent.selected ? Brand.violet : theme.stroke
                            }
                            Text {
                                id: segmentLabel
                                anchors.centerIn: parent
                                text: parent.modelData.title
                                font.pixelSize: 12.5 * 1.2
                                font.weight: Font.Medium
                                color: parent.selected ? "white" : theme.foreground
                            }
                            MouseArea { anchors.fill: parent; onClicked: root.editor.kind = parent.modelData.kind }
                        }
                    }
                }
                // The applications
                Item {
                    objectName: "appBox"
                    visible: root.editor.kind === "app"
                    width: parent.width
                    height: appColumn.implicitHeight + 24
                    Rectangle { anchors.fill: parent; radius: 12; color: theme.fillSubtle }
                    Column {
                        id: appColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 0
                        Repeater {
                            model: root.editor.apps
                            Item {
                                required property var modelData
                                objectName: "chosen_" + modelData.bundleID
                                width: appColumn.width
                                height: 40
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 10
                                    AppIcon {
                                        visible: modelData.installed
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 28
                                        height: 28
                                        identifier: modelData.bundleID
                                    }
                                    TBIconTile {
                                        visible: !modelData.installed
                                        anchors.verticalCenter: parent.verticalCenter
                                        symbol: "app.dashed"; tint: theme.textSecondary; size: 28; filled: false
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: modelData.installed ? modelData.name : modelData.name + qsTr(" (not installed)")
                                        font.pixelSize: 13.5 * 1.2
                                        font.weight: modelData.installed ? Font.Medium : Font.Normal
                                        color: modelData.installed ? theme.foreground : theme.textSecondary
                                    }
                                }
                                Symbol {
                                    objectName: "removeApp"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "xmark.circle.fill"
                                    pixelSize: 14 * 1.2
                                    color: Brand.tint(theme.foreground, 0.3)
                                    MouseArea {
                                        id: removeMouse
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        onClicked: root.editor.removeApp(modelData.bundleID, modelData.name)
                                    }
                                    TBToolTip {
                                        shown: removeMouse.containsMouse
                                        text: qsTr("Remove ") + modelData.name
                                    }
                                }
                            }
                        }
                        Item {
                            width: appColumn.width
                            height: 40
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                TBIconTile {
                                    visible: root.editor.apps.length === 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "app.dashed"; tint: theme.textSecondary; size: 28; filled: false
                                }
                                Text {
                                    visible: root.editor.apps.length === 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: qsTr("No app chosen")
                                    font.pixelSize: 13.5 * 1.2
                                    color: theme.textSecondary
                                }
                                QuietButton {
                                    id: chooseButton
                                    objectName: "chooseApp"
                                    anchors.verticalCenter: parent.verticalCenter
                                    title: (root.editor.apps.length === 0 ? qsTr("Choose app") : qsTr("Add another app")) + "  ▾"
                                    dark: root.dark
                                    onClicked: {
                                        root.editor.refreshApps()
                                        appMenu.popup(chooseButton, 0, chooseButton.height + 2)
                                    }
                                }
                            }
                            Menu {
                                id: appMenu
                                objectName: "appMenu"
                                MenuItem {
                                    visible: root.editor.offeredApps.length > 0
                                    height: visible ? implicitHeight : 0
                                    enabled: false
                                    text: qsTr("Open now")
                                }
                                Instantiator {
                                    model: root.editor.offeredApps
                                    delegate: MenuItem {
                                        required property var modelData
                                        text: modelData.name
                                        onTriggered: root.editor.chooseApp(modelData.bundleID, modelData.name)
                                    }
                                    onObjectAdded: (index, object) => appMenu.insertItem(index + 1, object)
                                    onObjectRemoved: (index, object) => appMenu.removeItem(object)
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "otherApp"
                                    text: qsTr("Other app…")
                                    onTriggered: otherApps.open()
                                }
                            }
                        }
                        Column {
                            visible: root.editor.apps.length >= 2
                            width: appColumn.width
                            topPadding: 6
                            spacing: 4
                            TextField {
                                objectName: "groupName"
                                width: parent.width
                                placeholderText: qsTr("Name them, e.g. Work apps")
                                text: root.editor.groupName
                                onTextEdited: root.editor.groupName = text
                            }
                            Text {
                                text: qsTr("Opens all %1 at once.").arg(root.editor.apps.length)
                                font.pixelSize: 11.5 * 1.2
                                color: theme.textSecondary
                            }
                        }
                    }
                }
                // The request
                Column {
                    visible: root.editor.kind === "command"
                    width: parent.width
                    spacing: 8
                    Item {
                        width: parent.width
                        height: Math.min(Math.max(request.contentHeight, 2 * 20), 4 * 20) + 20
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: root.dark ? Brand.tint(Brand.white, 0.055) : Brand.white
                            border.width: 1
                            border.color: root.dark ? Brand.tint(Brand.white, 0.1) : Brand.tint(Brand.black, 0.1)
                        }
                        // Scrolls the request only once it outgrows its four
                        // lines; until then the wheel goes on to the editor.
                        Flickable {
                            id: requestScroll
                            anchors.fill: parent
                            anchors.margins: 10
                            clip: true
                            interactive: contentHeight > height + 1
                            boundsBehavior: Flickable.StopAtBounds
                            TextArea.flickable: TextArea {
                                id: request
                                objectName: "requestText"
                                padding: 0
                                background: null
                                wrapMode: TextEdit.Wrap
                                placeholderText: qsTr("e.g. Tidy my Desktop into folders")
                                font.pixelSize: 13.5 * 1.2
                                color: theme.foreground
                                text: root.editor.command
                                onTextChanged: if (text !== root.editor.command) root.editor.command = text
                            }
                        }
                    }
                    Row {
                        spacing: 6
                        width: parent.width
                        Symbol { name: "checkmark.shield.fill"; pixelSize: 11.5 * 1.2; color: theme.textSecondary }
                        Text {
                            width: parent.width - 24
                            text: qsTr("Tarnbolt shows each step, asks before moving any files, and never deletes anything.")
                            wrapMode: Text.Wrap
                            font.pixelSize: 11.5 * 1.2
                            color: theme.textSecondary
                        }
                    }
                }
            }

            // Your drawings
            Column {
                width: parent.width
                spacing: 10
                SectionTitle {
                    title: qsTr("Your way of drawing it")
                    detail: qsTr("Optional. Draw it a few times so Tarnbolt learns your handwriting.")
                    dark: root.dark
                }
                Row {
                    objectName: "drawingTiles"
                    spacing: 10
                    Column {
                        visible: root.editor.builtinPoints.length > 0
                        spacing: 4
                        LetterGlyph {
                            letter: root.editor.letter
                            points: root.editor.builtinPoints
                            size: 56
                            tint: theme.textSecondary
                            progress: 1
                            showsLetter: false
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: qsTr("Built in")
                            font.pixelSize: 10.5 * 1.2
                            color: theme.textSecondary
                        }
                    }
                    Repeater {
                        model: root.editor.drawings
                        Column {
                            required property var modelData
                            required property int index
                            objectName: "drawing_" + index
                            spacing: 4
                            LetterGlyph {
                                letter: root.editor.letter
                                points: modelData
                                size: 56
                                tint: Brand.violet
                                progress: 1
                                showsLetter: false
                                Item {
                                    x: parent.width - 12 + 5
                                    y: -5 - 2
                                    width: 16
                                    height: 16
                                    Rectangle { anchors.centerIn: parent; width: 14; height: 14; radius: 7; color: Brand.tint(Brand.black, 0.55) }
                                    Symbol { anchors.centerIn: parent; name: "xmark"; pixelSize: 8 * 1.2; font.weight: Font.Bold; color: "white" }
                                    MouseArea {
                                        id: removeDrawingMouse
                                        objectName: "removeDrawing"
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        onClicked: root.editor.removeDrawing(index)
                                    }
                                    TBToolTip {
                                        shown: removeDrawingMouse.containsMouse
                                        text: qsTr("Remove this drawing")
                                    }
                                }
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: qsTr("Yours")
                                font.pixelSize: 10.5 * 1.2
                                color: theme.textSecondary
                            }
                        }
                    }
                }
                WarningLine {
                    objectName: "drawingWarning"
                    visible: root.editor.drawingWarning !== ""
                    width: parent.width
                    symbol: "exclamationmark.triangle.fill"
                    text: root.editor.drawingWarning
                }
                Item {
                    id: recordingLine
                    objectName: "recordingLine"
                    visible: root.editor.isRecording && root.editor.letter !== ""
                    width: parent.width
                    height: 46
                    // A warning above it or the line itself appearing may
                    // push it under the footer: bring it into view.
                    onVisibleChanged: if (visible) Qt.callLater(root.reveal, recordingLine)
                    onYChanged: if (visible) Qt.callLater(root.reveal, recordingLine)
                    Rectangle { anchors.fill: parent; radius: 10; color: Brand.tint(Brand.violet, 0.1) }
                    Row {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        RecordingDot { anchors.verticalCenter: parent.verticalCenter; reduceMotion: root.reduceMotion }
                        Text {
                            objectName: "recordingText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.editor.recordingLine
                            font.pixelSize: 12.5 * 1.2
                            font.weight: Font.Medium
                            color: theme.foreground
                        }
                    }
                    QuietButton {
                        objectName: "recordingDone"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        title: qsTr("Done")
                        dark: root.dark
                        onClicked: root.editor.stopRecording()
                    }
                }
                QuietButton {
                    objectName: "recordButton"
                    visible: !(root.editor.isRecording && root.editor.letter !== "")
                    enabled: root.editor.canRecord
                    symbol: "pencil.and.scribble"
                    title: root.editor.drawings.length === 0 ? qsTr("Draw it now") : qsTr("Draw it again")
                    help: root.editor.isTrusted ? qsTr("Hold the gesture key and draw the letter anywhere on screen")
                                                : qsTr("Gestures can’t watch the pointer on this display")
                    dark: root.dark
                    onClicked: root.editor.startRecording()
                }
            }
        }
    }

    // Footer
    Item {
        id: footer
        objectName: "editorFooter"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 14 + 28 + 14
        Rectangle { width: parent.width; height: 1; color: theme.hairline }
        WarningLine {
            objectName: "saveError"
            visible: root.editor.saveError !== ""
            x: 24
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 48 - buttons.width - 12
            symbol: "exclamationmark.circle.fill"
            text: root.editor.saveError
            maximumLineCount: 2
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            QuietButton {
                objectName: "cancelButton"
                anchors.verticalCenter: parent.verticalCenter
                title: qsTr("Cancel")
                dark: root.dark
                onClicked: root.editor.cancel()
            }
            CardButton {
                objectName: "saveButton"
                anchors.verticalCenter: parent.verticalCenter
                enabled: root.editor.canSave
                opacity: enabled ? 1 : 0.45
                implicitHeight: 28
                pixelSize: 12.5
                title: root.editor.isNew ? qsTr("Add gesture") : qsTr("Save")
                onClicked: if (root.editor.canSave) root.editor.save()
            }
        }
    }

    Shortcut { sequence: "Escape"; onActivated: root.editor.cancel() }
    Shortcut { sequences: ["Return", "Enter"]; enabled: root.editor.canSave && !request.activeFocus; onActivated: root.editor.save() }

    // "Other app…": the installed applications, filtered as the user types.
    Popup {
        id: otherApps
        objectName: "otherApps"
        modal: true
        anchors.centerIn: parent
        width: Math.min(360, root.width - 40)
        height: Math.min(420, root.height - 60)
        onAboutToShow: root.editor.refreshApps()
        onOpened: { filter.text = ""; filter.forceActiveFocus() }
        background: Rectangle { radius: 12; color: theme.panelSurface; border.width: 1; border.color: theme.stroke }
        Column {
            anchors.fill: parent
            spacing: 8
            TextField {
                id: filter
                objectName: "otherAppsFilter"
                width: parent.width
                placeholderText: qsTr("Search apps")
            }
            ListView {
                id: list
                width: parent.width
                height: parent.height - filter.height - 8
                clip: true
                model: root.editor.otherApps.filter(a => a.name.toLowerCase().indexOf(filter.text.toLowerCase()) >= 0)
                delegate: Item {
                    required property var modelData
                    width: list.width
                    height: 36
                    Rectangle { anchors.fill: parent; radius: 8; color: pickMouse.containsMouse ? theme.fillHover : "transparent" }
                    Row {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        AppIcon { width: 24; height: 24; anchors.verticalCenter: parent.verticalCenter; identifier: modelData.bundleID }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: modelData.name; font.pixelSize: 13 * 1.2; color: theme.foreground }
                    }
                    MouseArea {
                        id: pickMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: { root.editor.chooseApp(modelData.bundleID, modelData.name); otherApps.close() }
                    }
                }
            }
        }
    }
}
