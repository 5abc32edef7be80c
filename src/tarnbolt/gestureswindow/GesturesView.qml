import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// The Gestures window's page: the header with the gestures switch, the
// cards, the voice card, the list of gestures with the add button and the
// suggestions, and the footer with the trigger key and practice. `page` is
// the GesturesPage.
Item {
    id: root

    required property QtObject page
    property bool dark: false
    property bool reduceMotion: false

    readonly property QtObject controller: page.controller
    readonly property QtObject voice: page.voice
    readonly property bool trusted: controller.isTrusted

    Theme { id: theme; isDark: root.dark }
    implicitWidth: 580
    implicitHeight: 640

    Rectangle { anchors.fill: parent; color: theme.panelSurface }

    // Header
    Item {
        id: header
        width: parent.width
        height: headerRow.implicitHeight + 34 + 16
        Row {
            id: headerRow
            x: 22
            y: 34
            width: parent.width - 44
            spacing: 14
            TBIconTile { symbol: "scribble.variable"; tint: Brand.violet; size: 42; filled: true }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 42 - headerSwitch.width - 28
                spacing: 2
                Text {
                    text: qsTr("Gestures")
                    font.pixelSize: 20 * 1.2
                    font.weight: Font.DemiBold
                    color: theme.foreground
                }
                Text {
                    objectName: "headerHint"
                    width: parent.width
                    text: root.page.headerHint
                    elide: Text.ElideRight
                    font.pixelSize: 12.5 * 1.2
                    color: theme.textSecondary
                }
            }
            GestureSwitch {
                id: headerSwitch
                objectName: "gesturesSwitch"
                anchors.verticalCenter: parent.verticalCenter
                enabled: root.trusted
                checked: root.controller.isEnabled
                foreground: theme.foreground
                help: root.controller.isEnabled ? qsTr("Turn gestures off") : qsTr("Turn gestures on")
                onToggled: (value) => { root.controller.isEnabled = value }
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: theme.hairline }
    }

    ScrollView {
        id: scroll
        objectName: "gesturesScroll"
        anchors.top: header.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        clip: true

        Column {
            id: body
            x: 22
            y: 16
            width: scroll.availableWidth - 44
            spacing: 14
            bottomPadding: 32

            PermissionCard {
                visible: !root.trusted
                width: parent.width
                dark: root.dark
                text: root.page.permissionText
                onAllow: root.page.requestAccess()
            }
            IntroCard {
                visible: root.trusted && !root.controller.isEnabled
                width: parent.width
                dark: root.dark
                text: root.page.introText
                points: root.page.introPoints
                reduceMotion: root.reduceMotion
                onTurnOn: root.page.turnOn()
            }
            // Practice banner
            Item {
                objectName: "practiceBanner"
                visible: root.controller.isPracticing
                width: parent.width
                height: 44
                Rectangle { anchors.fill: parent; radius: 12; color: Brand.tint(Brand.violet, 0.1) }
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24
                    spacing: 10
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "pencil.and.scribble"
                        pixelSize: 14 * 1.2
                        font.weight: Font.DemiBold
                        color: Brand.violet
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 30 - doneButton.width - 20
                        text: qsTr("Practice: draw any letter to see what Tarnbolt recognizes. Nothing runs.")
                        wrapMode: Text.Wrap
                        font.pixelSize: 12.5 * 1.2
                        color: theme.foreground
                    }
                    QuietButton {
                        id: doneButton
                        anchors.verticalCenter: parent.verticalCenter
                        title: qsTr("Done")
                        dark: root.dark
                        onClicked: root.page.setPracticing(false)
                    }
                }
            }
            // Voice card
            Item {
                objectName: "voiceCard"
                visible: root.trusted && root.voice !== null
                width: parent.width
                height: voiceRow.implicitHeight + 24
                Rectangle { anchors.fill: parent; radius: 12; color: theme.fillSubtle }
                Row {
                    id: voiceRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 12
                    TBIconTile { anchors.verticalCenter: parent.verticalCenter; symbol: "mic.fill"; tint: Brand.pink; size: 34; filled: true }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 34 - voiceSwitch.width - 24
                        spacing: 2
                        Row {
                            spacing: 6
                            ComboBox {
                                id: voicePicker
                                objectName: "voiceKeyPicker"
                                anchors.verticalCenter: parent.verticalCenter
                                model: root.page.voiceKeys
                                textRole: "label"
                                valueRole: "id"
                                implicitContentWidthPolicy: ComboBox.WidestText
                                font.pixelSize: 13.5 * 1.2
                                font.weight: Font.DemiBold
                                currentIndex: root.voice ? root.page.voiceKeys.findIndex(k => k.id === root.voice.key) : -1
                                onActivated: if (root.voice) root.voice.key = currentValue
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("to talk")
                                font.pixelSize: 13.5 * 1.2
                                font.weight: Font.DemiBold
                                color: theme.foreground
                            }
                        }
                        Text {
                            width: parent.width
                            text: qsTr("Say “fill this form” or anything you’d type. Tarnbolt sends it when you pause.")
                            wrapMode: Text.Wrap
                            font.pixelSize: 12 * 1.2
                            color: theme.textSecondary
                        }
                    }
                    GestureSwitch {
                        id: voiceSwitch
                        objectName: "voiceSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        scale: 0.85
                        checked: root.voice ? root.voice.isEnabled : false
                        foreground: theme.foreground
                        help: checked ? qsTr("Turn talking off") : qsTr("Turn talking on")
                        onToggled: (value) => { if (root.voice) root.voice.isEnabled = value }
                    }
                }
            }
            // The gestures
            Column {
                objectName: "gestureList"
                width: parent.width
                spacing: 8
                Column {
                    objectName: "emptyList"
                    visible: root.page.rows.length === 0
                    width: parent.width
                    topPadding: 26
                    bottomPadding: 26
                    spacing: 6
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("No gestures yet")
                        font.pixelSize: 14 * 1.2
                        font.weight: Font.DemiBold
                        color: theme.foreground
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Add one to open an app or run a request with a letter.")
                        wrapMode: Text.Wrap
                        font.pixelSize: 12.5 * 1.2
                        color: theme.textSecondary
                    }
                }
                Repeater {
                    model: root.page.rows
                    GestureRow {
                        required property var modelData
                        width: parent.width
                        row: modelData
                        dark: root.dark
                        onToggled: (value) => root.page.toggle(modelData.id, value)
                        onTest: root.page.test(modelData.id)
                        onEdit: root.page.edit(modelData.id)
                        onRemove: root.page.askDelete(modelData.id)
                    }
                }
                Item { width: 1; height: 4 }
                Item {
                    objectName: "addGesture"
                    width: parent.width
                    height: 44
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Add a gesture")
                    Accessible.onPressAction: root.page.addGesture()
                    DashedOutline { anchors.fill: parent; color: Brand.tint(Brand.violet, 0.45) }
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; pixelSize: 13 * 1.2; font.weight: Font.Medium; color: Brand.violet }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Add a gesture")
                            font.pixelSize: 13 * 1.2
                            font.weight: Font.Medium
                            color: Brand.violet
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: root.page.addGesture() }
                    TBFocusable { controlRadius: 10; onActivated: root.page.addGesture() }
                }
                Column {
                    objectName: "suggestions"
                    visible: root.page.suggestions.length > 0
                    width: parent.width
                    topPadding: 14
                    spacing: 8
                    Text {
                        text: qsTr("Suggested for you")
                        font.pixelSize: 13 * 1.2
                        font.weight: Font.DemiBold
                        color: theme.foreground
                    }
                    Grid {
                        width: parent.width
                        columns: 2
                        columnSpacing: 10
                        rowSpacing: 10
                        Repeater {
                            model: root.page.suggestions
                            SuggestionTile {
                                required property var modelData
                                width: (body.width - 10) / 2
                                suggestion: modelData
                                dark: root.dark
                                onAdd: root.page.addSuggestion(modelData.letter)
                            }
                        }
                    }
                }
            }
        }
    }

    // Footer
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(triggerPicker.implicitHeight, practice.implicitHeight) + 24
        Rectangle { width: parent.width; height: 1; color: theme.hairline }
        Row {
            x: 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Draw while holding")
                font.pixelSize: 12 * 1.2
                color: theme.textSecondary
            }
            ComboBox {
                id: triggerPicker
                objectName: "triggerPicker"
                anchors.verticalCenter: parent.verticalCenter
                model: root.page.triggerKeys
                textRole: "label"
                valueRole: "id"
                implicitContentWidthPolicy: ComboBox.WidestText
                currentIndex: root.page.triggerKeys.findIndex(k => k.id === root.controller.trigger)
                onActivated: root.controller.trigger = currentValue
            }
        }
        QuietButton {
            id: practice
            objectName: "practiceButton"
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.trusted
            symbol: "pencil.and.scribble"
            title: root.controller.isPracticing ? qsTr("Stop practicing") : qsTr("Practice")
            help: qsTr("Draw letters to see what Tarnbolt recognizes, without running anything")
            dark: root.dark
            onClicked: root.page.setPracticing(!root.controller.isPracticing)
        }
    }

    // Delete confirmation
    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        readonly property var deleting: root.page.deleting
        visible: deleting.id !== undefined
        modal: true
        anchors.centerIn: parent
        width: Math.min(380, root.width - 40)
        padding: 20
        closePolicy: Popup.CloseOnEscape
        onClosed: if (root.page.deleting.id !== undefined) root.page.cancelDelete()
        background: Rectangle { radius: 14; color: theme.panelSurface; border.width: 1; border.color: theme.stroke }
        contentItem: Column {
            width: deleteDialog.availableWidth
            spacing: 8
            Text {
                width: parent.width
                text: deleteDialog.deleting.title !== undefined ? deleteDialog.deleting.title : ""
                wrapMode: Text.Wrap
                font.pixelSize: 15 * 1.2
                font.weight: Font.DemiBold
                color: theme.foreground
            }
            Text {
                width: parent.width
                text: deleteDialog.deleting.message !== undefined ? deleteDialog.deleting.message : ""
                wrapMode: Text.Wrap
                font.pixelSize: 12.5 * 1.2
                color: theme.textSecondary
            }
            Item { width: 1; height: 8 }
            Row {
                anchors.right: parent.right
                spacing: 8
                QuietButton {
                    objectName: "deleteCancel"
                    anchors.verticalCenter: parent.verticalCenter
                    title: qsTr("Cancel")
                    dark: root.dark
                    onClicked: root.page.cancelDelete()
                }
                CardButton {
                    objectName: "deleteConfirm"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 28
                    pixelSize: 12.5
                    title: qsTr("Delete")
                    tint: Brand.alertRed
                    onClicked: root.page.confirmDelete()
                }
            }
        }
    }
}
