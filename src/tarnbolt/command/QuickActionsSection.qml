import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The quick actions of the prompt panel: a header with the Gestures,
// Create/Done and All shortcuts buttons, then the pinned actions (capsules
// in the glow layout, a two-column grid in the classic one) or, in manage
// mode, the form and list of the user's own shortcuts.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    property bool dark: true
    // The routines drawer's presenter, for the routines pill; none hides the pill.
    property QtObject routines: null
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary

    implicitHeight: column.implicitHeight + 16 + 14

    component HeaderButton: Item {
        id: button
        property string symbol
        property string text
        property bool symbolFirst: true
        property color tint: root.fg
        property real tintOpacity: 0.8
        property color fill: Brand.tint(root.fg, 0.07)
        property string help
        signal tap()
        implicitWidth: 10 + content.implicitWidth + 10
        implicitHeight: 24
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.description: button.help
        Accessible.onPressAction: button.tap()
        Rectangle { anchors.fill: parent; radius: height / 2; color: button.fill }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4
            layoutDirection: button.symbolFirst ? Qt.LeftToRight : Qt.RightToLeft
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: button.symbol; pixelSize: 10; font.weight: Font.Bold; color: button.tint; opacity: button.tintOpacity }
            Text {
                objectName: "text"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 12
                font.weight: Font.Medium
                color: button.tint
                opacity: button.tintOpacity
            }
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.tap() }
        TBFocusable {
            controlRadius: height / 2
            onActivated: button.tap()
        }
        TBToolTip {
            shown: mouse.containsMouse
            text: button.help
        }
    }

    component FieldBackground: Rectangle {
        radius: 8
        color: theme.fieldFill
        border.width: 1
        border.color: theme.stroke
    }

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 10

        Item {
            width: parent.width
            height: headerButtons.height
            Loader {
                objectName: "routinesPill"
                active: root.routines !== null
                anchors.verticalCenter: headerButtons.verticalCenter
                Component.onCompleted: setSource("qrc:/tarnbolt/routines/views/RoutinesPill.qml",
                                                 { "presenter": root.routines })
            }
            Row {
                id: headerButtons
                anchors.right: parent.right
                spacing: 6
                HeaderButton {
                    objectName: "gesturesButton"
                    symbol: "scribble.variable"
                    text: qsTr("Gestures")
                    help: qsTr("Draw a letter to open an app or have Tarnbolt do something")
                    onTap: root.presenter.openGestures()
                }
                HeaderButton {
                    objectName: "createButton"
                    symbol: root.presenter.createButtonSymbol
                    text: root.presenter.createButtonText
                    help: root.presenter.createButtonTooltip
                    onTap: root.presenter.toggleManageMode()
                }
                HeaderButton {
                    objectName: "allShortcutsButton"
                    symbol: root.presenter.drawerButtonSymbol
                    symbolFirst: false
                    text: qsTr("All shortcuts")
                    tint: Brand.violet
                    tintOpacity: 1
                    fill: Brand.tint(Brand.violet, 0.1)
                    help: root.presenter.drawerButtonTooltip
                    onTap: root.presenter.toggleDrawer()
                }
            }
        }

        // The pinned chips.
        Flow {
            objectName: "capsuleChips"
            visible: !root.presenter.manageMode && root.presenter.capsules && root.presenter.pinnedActions.length > 0
            width: parent.width
            spacing: 8
            Repeater {
                model: root.presenter.capsules ? root.presenter.pinnedActions : []
                CapsuleQuickActionChip {
                    objectName: "chip_" + modelData.label
                    action: ({ symbolName: modelData.symbol, tint: modelData.tint, shortLabel: modelData.shortLabel,
                               label: modelData.label })
                    foreground: root.fg
                    onTap: root.presenter.tapChip(index)
                }
            }
        }
        Grid {
            objectName: "compactChips"
            visible: !root.presenter.manageMode && !root.presenter.capsules && root.presenter.pinnedActions.length > 0
            width: parent.width
            columns: 2
            columnSpacing: 8
            rowSpacing: 8
            Repeater {
                model: root.presenter.capsules ? [] : root.presenter.pinnedActions
                CompactQuickActionChip {
                    objectName: "chip_" + modelData.label
                    width: (column.width - 8) / 2
                    action: modelData
                    dark: root.dark
                    onTap: root.presenter.tapChip(index)
                }
            }
        }

        // Manage mode: the form and the user's shortcuts.
        Rectangle {
            objectName: "manageView"
            visible: root.presenter.manageMode
            width: parent.width
            height: manage.implicitHeight + 24
            radius: 12
            color: theme.fillSubtle

            Column {
                id: manage
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                Text {
                    objectName: "formTitle"
                    text: root.presenter.formTitle
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: root.secondary
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Item {
                        width: 44
                        height: 30
                        FieldBackground { anchors.fill: parent }
                        Row {
                            anchors.centerIn: parent
                            spacing: 3
                            Text {
                                objectName: "formEmoji"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.presenter.shownEmoji
                                font.family: DesignKit.emojiFontFamily
                                font.pixelSize: 14
                            }
                            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.down"; pixelSize: 9; color: root.secondary }
                        }
                        MouseArea {
                            id: emojiMouse
                            objectName: "emojiPicker"
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: emojiMenu.open()
                        }
                        TBToolTip {
                            shown: emojiMouse.containsMouse && !emojiMenu.visible
                            text: qsTr("Choose an icon")
                        }
                        // The twenty emoji as a grid of buttons, five to a
                        // row: as a list they would run past the panel's
                        // window and be cut off.
                        Popup {
                            id: emojiMenu
                            objectName: "emojiMenu"
                            y: parent.height + 2
                            margins: 6
                            padding: 4
                            background: Rectangle {
                                radius: 8
                                color: DesignKit.popupSurface
                                border.width: 1
                                border.color: DesignKit.popupBorder
                            }
                            contentItem: Grid {
                                columns: 5
                                spacing: 2
                                Repeater {
                                    model: root.presenter.emojiOptions
                                    Rectangle {
                                        objectName: "emojiOption_" + index
                                        width: 32
                                        height: 32
                                        radius: 5
                                        color: optionMouse.containsMouse ? DesignKit.popupHighlight : "transparent"
                                        Text {
                                            anchors.centerIn: parent
                                            text: modelData
                                            font.family: DesignKit.emojiFontFamily
                                            font.pixelSize: 18
                                        }
                                        MouseArea {
                                            id: optionMouse
                                            anchors.fill: parent
                                            hoverEnabled: true
                                            onClicked: {
                                                root.presenter.formEmoji = modelData
                                                emojiMenu.close()
                                            }
                                        }
                                        Accessible.role: Accessible.Button
                                        Accessible.name: modelData
                                    }
                                }
                            }
                        }
                    }
                    Item {
                        width: parent.width - 44 - 6
                        height: 30
                        FieldBackground { anchors.fill: parent }
                        TextField {
                            objectName: "formLabel"
                            anchors.fill: parent
                            leftPadding: 8
                            rightPadding: 8
                            background: null
                            font.pixelSize: 13
                            color: root.fg
                            placeholderText: qsTr("Shortcut name")
                            placeholderTextColor: root.secondary
                            text: root.presenter.formLabel
                            onTextEdited: root.presenter.formLabel = text
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: Math.max(2 * 17 + 16, Math.min(4 * 17 + 16, promptField.implicitHeight))
                    FieldBackground { anchors.fill: parent }
                    TextArea {
                        id: promptField
                        objectName: "formPrompt"
                        anchors.fill: parent
                        padding: 8
                        background: null
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: root.fg
                        placeholderText: qsTr("Prompt to run when tapped")
                        placeholderTextColor: root.secondary
                        text: root.presenter.formPrompt
                        onTextChanged: if (text !== root.presenter.formPrompt) root.presenter.formPrompt = text
                    }
                }
                Row {
                    spacing: 10
                    Item {
                        width: saveText.implicitWidth + 28
                        height: 28
                        Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.violet }
                        Text {
                            id: saveText
                            objectName: "saveButton"
                            anchors.centerIn: parent
                            text: root.presenter.saveButtonText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                        MouseArea { anchors.fill: parent; onClicked: root.presenter.saveForm() }
                    }
                    Text {
                        objectName: "cancelButton"
                        visible: root.presenter.cancelVisible
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Cancel")
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: root.secondary
                        MouseArea { anchors.fill: parent; onClicked: root.presenter.clearForm() }
                    }
                }
                Rectangle {
                    visible: root.presenter.shortcutRows.length > 0
                    width: parent.width
                    height: 1
                    color: theme.hairline
                }
                Repeater {
                    model: root.presenter.shortcutRows
                    Item {
                        objectName: "shortcutRow_" + modelData.label
                        width: manage.width
                        height: 17 + 4
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text {
                                objectName: "emoji"
                                text: modelData.emoji
                                font.family: DesignKit.emojiFontFamily
                                font.pixelSize: 13
                            }
                            Text { text: modelData.label; font.pixelSize: 13; color: root.fg; elide: Text.ElideRight; width: Math.min(implicitWidth, manage.width - 100) }
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Symbol {
                                name: "pencil"; pixelSize: 13; color: root.secondary
                                MouseArea { id: editMouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.presenter.editShortcut(index) }
                                TBToolTip {
                                    shown: editMouse.containsMouse
                                    delay: 0
                                    text: qsTr("Edit")
                                }
                            }
                            Symbol {
                                name: "trash"; pixelSize: 13; color: Brand.tint(Brand.alertRed, 0.8)
                                MouseArea { id: deleteMouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.presenter.deleteShortcut(index) }
                                TBToolTip {
                                    shown: deleteMouse.containsMouse
                                    delay: 0
                                    text: qsTr("Delete")
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
