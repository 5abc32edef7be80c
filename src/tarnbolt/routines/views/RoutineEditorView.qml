import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The routine form: name, request, repeat with its days or day of the
// month, time, and whether to ask before each run, over a private copy;
// Save writes it (Ctrl+Return too), Cancel and the close button drop it,
// Delete (a stored routine only) removes it. `editor` is its presenter.
Item {
    id: root

    required property QtObject editor
    property bool dark: true
    readonly property color hairline: theme.hairline

    Theme { id: theme; isDark: root.dark }

    implicitWidth: 310
    implicitHeight: 520

    component SectionLabel: Text {
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: theme.textSecondary
    }
    component FieldBackground: Rectangle {
        radius: 8
        color: theme.fieldFill
        border.width: 1
        border.color: Brand.tint(root.dark ? Brand.white : Brand.black, 0.1)
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.visible && root.editor.canSave
        onActivated: root.editor.save()
    }

    // Header.
    Item {
        id: header
        width: parent.width
        height: 18 + 24 + 12
        Text {
            objectName: "editorTitle"
            x: 16
            anchors.verticalCenter: closeButton.verticalCenter
            text: root.editor.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: theme.foreground
        }
        TBIconButton {
            id: closeButton
            objectName: "editorClose"
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: 18
            systemName: "xmark"
            help: qsTr("Cancel")
            size: 24
            foreground: theme.foreground
            onAction: root.editor.cancel()
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: root.hairline }
    }

    ScrollView {
        id: scroll
        anchors.top: header.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentWidth: width
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Column {
            id: form
            x: 16
            y: 16
            width: scroll.width - 32
            spacing: 14

            Column {
                width: parent.width
                spacing: 6
                SectionLabel { text: qsTr("Name") }
                Item {
                    width: parent.width
                    height: 30
                    FieldBackground { anchors.fill: parent }
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        anchors.fill: parent
                        leftPadding: 10
                        rightPadding: 10
                        background: null
                        font.pixelSize: 13
                        color: theme.foreground
                        placeholderText: qsTr("Tidy Desktop")
                        placeholderTextColor: theme.textSecondary
                        selectByMouse: true
                        text: root.editor.name
                        onTextEdited: root.editor.name = text
                        KeyNavigation.tab: promptField
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                SectionLabel { text: qsTr("What should Tarnbolt do?") }
                Item {
                    readonly property real line: 17
                    width: parent.width
                    height: Math.max(3 * line + 20, Math.min(6 * line + 20, promptField.implicitHeight))
                    FieldBackground { anchors.fill: parent }
                    ScrollView {
                        anchors.fill: parent
                        TextArea {
                            id: promptField
                            objectName: "routinePromptField"
                            padding: 10
                            background: null
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 13
                            color: theme.foreground
                            placeholderText: qsTr("Move screenshots on my Desktop into a Screenshots folder")
                            placeholderTextColor: theme.textSecondary
                            selectByMouse: true
                            text: root.editor.prompt
                            onTextChanged: if (text !== root.editor.prompt) root.editor.prompt = text
                            // Tab goes on to the next control (the Repeat picker).
                            Keys.priority: Keys.BeforeItem
                            Keys.onPressed: (event) => FocusChain.moveOnTab(promptField, event)
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                SectionLabel { text: qsTr("Repeat") }
                Column {
                    spacing: 10
                    RoutineMenuPicker {
                        objectName: "repeatPicker"
                        dark: root.dark
                        accessibleName: qsTr("Repeat")
                        labels: root.editor.repeatLabels
                        currentIndex: root.editor.kindIndex
                        onChosen: (index) => root.editor.kindIndex = index
                    }
                    Row {
                        objectName: "dayChips"
                        visible: root.editor.weekly
                        spacing: 5
                        Repeater {
                            model: root.editor.dayChips
                            Rectangle {
                                objectName: "dayChip_" + modelData.day
                                width: 26
                                height: 26
                                radius: 13
                                color: modelData.on ? Brand.violet : theme.fillSubtle
                                Accessible.role: Accessible.CheckBox
                                Accessible.name: modelData.tooltip
                                Accessible.checkable: true
                                Accessible.checked: modelData.on
                                Accessible.onToggleAction: root.editor.toggleDay(modelData.day)
                                Text {
                                    anchors.centerIn: parent
                                    text: modelData.letter
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: modelData.on ? Brand.white : theme.foreground
                                }
                                MouseArea {
                                    id: chipMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: root.editor.toggleDay(modelData.day)
                                }
                                TBFocusable { controlRadius: 13; onActivated: root.editor.toggleDay(modelData.day) }
                                TBToolTip {
                                    shown: chipMouse.containsMouse
                                    text: modelData.tooltip
                                }
                            }
                        }
                    }
                    RoutineMenuPicker {
                        objectName: "dayOfMonthPicker"
                        visible: root.editor.monthly
                        dark: root.dark
                        accessibleName: qsTr("Day")
                        labels: root.editor.dayOfMonthLabels
                        currentIndex: root.editor.dayOfMonth - 1
                        onChosen: (index) => root.editor.dayOfMonth = index + 1
                    }
                    Row {
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("At")
                            font.pixelSize: 12
                            color: theme.textSecondary
                        }
                        RoutineTimeField {
                            id: timeField
                            objectName: "timeField"
                            editor: root.editor
                            dark: root.dark
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4
                Row {
                    spacing: 8
                    RoutineSwitch {
                        objectName: "askFirstSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        dark: root.dark
                        help: qsTr("Ask me before each run")
                        checked: root.editor.askFirst
                        onToggled: (on) => root.editor.askFirst = on
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Ask me before each run")
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: theme.foreground
                    }
                }
                Text {
                    objectName: "askFirstHelp"
                    width: parent.width
                    text: root.editor.askFirstHelp
                    font.pixelSize: 11
                    color: theme.textSecondary
                    wrapMode: Text.Wrap
                }
            }

            Text {
                objectName: "scheduleSummary"
                width: parent.width
                text: root.editor.summary
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Brand.violet
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 2 }
        }
    }

    // Footer.
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 12 + 30 + 12
        Rectangle { width: parent.width; height: 1; color: root.hairline }
        Rectangle {
            objectName: "deleteRoutine"
            visible: !root.editor.isNew
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            radius: 15
            color: Brand.tint(theme.foreground, 0.06)
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Delete routine")
            Accessible.onPressAction: root.editor.remove()
            Symbol {
                anchors.centerIn: parent
                name: "trash"
                pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.red
            }
            MouseArea {
                id: deleteMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.editor.remove()
            }
            TBFocusable { controlRadius: 15; onActivated: root.editor.remove() }
            TBToolTip {
                shown: deleteMouse.containsMouse
                text: qsTr("Delete routine")
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                objectName: "cancelButton"
                width: cancelText.implicitWidth + 16
                height: 30
                Accessible.role: Accessible.Button
                Accessible.name: cancelText.text
                Accessible.onPressAction: root.editor.cancel()
                Text {
                    id: cancelText
                    anchors.centerIn: parent
                    text: qsTr("Cancel")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: theme.textSecondary
                }
                MouseArea { anchors.fill: parent; onClicked: root.editor.cancel() }
                TBFocusable { controlRadius: 15; onActivated: root.editor.cancel() }
            }
            Item {
                objectName: "saveButton"
                width: saveText.implicitWidth + 28
                height: 30
                enabled: root.editor.canSave
                Accessible.role: Accessible.Button
                Accessible.name: saveText.text
                Accessible.onPressAction: root.editor.save()
                GradientFill {
                    anchors.fill: parent
                    visible: root.editor.canSave
                    radius: height / 2
                    colors: Brand.runGradient
                }
                Rectangle {
                    anchors.fill: parent
                    visible: !root.editor.canSave
                    radius: height / 2
                    color: Brand.tint("gray", 0.4)
                }
                Text {
                    id: saveText
                    anchors.centerIn: parent
                    text: root.editor.saveTitle
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Brand.white
                }
                MouseArea { anchors.fill: parent; onClicked: root.editor.save() }
                TBFocusable { controlRadius: 15; onActivated: root.editor.save() }
            }
        }
    }
}
