import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The prompt panel's main column in the glow style: the glowing pill (the
// attachments, the request row with the gear menu, the bottom bar) and,
// below it, the drawer card with the quick actions, the key tips and the
// clipboard history.
// Always drawn dark.
Item {
    id: root

    required property QtObject presenter
    required property QtObject appModel
    required property QtObject section
    // The clipboard history's section; none leaves it out.
    property QtObject clipboardSection: null
    // The routines drawer's presenter, for the routines pill.
    property QtObject routines: null
    property bool dropTargeted: false
    readonly property color fg: "white"
    readonly property color secondary: Brand.tint(Brand.white, 0.55)

    signal attachRequested()
    signal voiceCancelRequested()
    signal keyTipClicked(string id)

    width: 460
    implicitWidth: 460
    implicitHeight: column.implicitHeight

    Connections {
        target: root.presenter
        function onFocusRequested() {
            field.forceActiveFocus()
            if (root.appModel.promptKept)
                field.selectAll()
            else
                field.cursorPosition = field.length
        }
    }
    // The text of a request that ended stays selected: typing replaces it.
    Connections {
        target: root.appModel
        function onPromptKeptChanged() { if (root.appModel.promptKept) field.selectAll() }
    }

    Column {
        id: column
        width: parent.width
        spacing: 12

        StartupNoticeLine {
            width: parent.width
            appModel: root.appModel
            foreground: "white"
            onServerWanted: root.presenter.openServerSettings()
        }

        GlowBackground {
            id: pill
            objectName: "glowPill"
            width: parent.width
            height: pillContent.implicitHeight + 24
            cornerRadius: 24
            secondsPerTurn: root.appModel.isWorking ? 1.8 : 7
            intensity: root.dropTargeted ? 1.0 : (field.activeFocus ? 0.6 : 0.3)

            Item {
                anchors.fill: parent
                implicitHeight: pillContent.implicitHeight + 24

                DropArea {
                    anchors.fill: parent
                    keys: ["text/uri-list"]
                    onEntered: root.dropTargeted = true
                    onExited: root.dropTargeted = false
                    onDropped: (drop) => {
                        root.dropTargeted = false
                        if (drop.hasUrls && root.presenter.dropFiles(drop.urls))
                            drop.acceptProposedAction()
                    }
                }

                Column {
                    id: pillContent
                    x: 14
                    y: 12
                    width: parent.width - 14 - 12
                    spacing: 10

                    // Row 1: attachments.
                    Column {
                        objectName: "attachmentsRow"
                        visible: root.presenter.selectedFilesVisible || root.presenter.attachmentVisible
                                 || root.presenter.scheduleDetected
                        width: parent.width
                        spacing: 8
                        SelectedFilesChip {
                            objectName: "selectedFilesChip"
                            visible: root.presenter.selectedFilesVisible
                            title: root.presenter.selectedFilesTitle
                            subtitle: root.presenter.selectedFilesSubtitle
                            tooltip: root.presenter.selectedFilesTooltip
                            icons: root.presenter.selectedFileIcons
                            iconStackWidth: root.presenter.selectedFilesIconStackWidth
                            dark: true
                            onRemove: root.presenter.removeSelectedFiles()
                        }
                        FileSuggestionRow {
                            objectName: "fileSuggestions"
                            visible: root.presenter.fileSuggestionsVisible
                            width: parent.width
                            suggestions: root.presenter.fileSuggestions
                            onPicked: (index) => root.presenter.pickSuggestion(index)
                        }
                        AttachmentChip {
                            objectName: "attachmentChip"
                            visible: root.presenter.attachmentVisible
                            width: Math.min(implicitWidth, parent.width)
                            height: implicitHeight
                            name: root.presenter.attachmentName
                            note: root.presenter.attachmentNote
                            symbol: root.presenter.attachmentSymbol
                            tint: root.presenter.attachmentTint
                            tooltip: root.presenter.attachmentTooltip
                            removeTooltip: root.presenter.attachmentRemoveTooltip
                            dark: true
                            onRemove: root.presenter.removeAttachment()
                        }
                        RoutineTag {
                            objectName: "routineTag"
                            visible: root.presenter.scheduleDetected
                            note: root.presenter.routineTagNote
                            dark: true
                        }
                    }

                    // Row 2: the request.
                    Item {
                        width: parent.width
                        height: Math.max(28, field.implicitHeight + 3)
                        Item {
                            id: icon
                            width: 26
                            height: 26
                            LogoBadge {
                                objectName: "logoBadge"
                                visible: !root.presenter.voiceActive
                                anchors.fill: parent
                            }
                            GradientFill {
                                visible: root.presenter.voiceActive
                                anchors.fill: parent
                                radius: 7
                                vertical: true
                                colors: [Qt.lighter(Brand.violet, 1.12), Brand.violet]
                                scale: root.presenter.glowVoiceIconScale
                                Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                                Symbol { anchors.centerIn: parent; name: "mic.fill"; pixelSize: 15; font.weight: Font.DemiBold; color: "white" }
                            }
                        }
                        Item {
                            id: fieldArea
                            anchors.left: icon.right
                            anchors.leftMargin: 12
                            anchors.right: buttons.left
                            anchors.rightMargin: 12
                            height: parent.height
                            MouseArea { anchors.fill: parent; onClicked: field.forceActiveFocus() }
                            Text {
                                objectName: "placeholderText"
                                visible: root.presenter.placeholderVisible
                                y: 3
                                width: parent.width
                                text: root.presenter.placeholderText
                                font.pixelSize: 16
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                clip: true
                                color: root.secondary
                            }
                            TextArea {
                                id: field
                                objectName: "promptField"
                                Accessible.name: qsTr("Request")
                                y: 3
                                width: parent.width
                                padding: 0
                                background: null
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 16
                                color: root.fg
                                text: root.appModel.prompt
                                onTextChanged: if (text !== root.appModel.prompt) root.appModel.prompt = text
                                activeFocusOnTab: true
                                Keys.onPressed: (event) => {
                                    if (FocusChain.moveOnTab(field, event))
                                        return
                                    event.accepted = root.presenter.keyPressed(event.key, event.modifiers, event.isAutoRepeat)
                                }
                            }
                        }
                        Row {
                            id: buttons
                            anchors.right: parent.right
                            spacing: 4
                            TBIconButton {
                                objectName: "shortcutsToggle"
                                systemName: root.presenter.shortcutsToggleSymbol
                                help: root.presenter.shortcutsToggleTooltip
                                size: 28
                                onAction: root.presenter.toggleShortcutsCollapsed()
                            }
                            GlowGearMenu {
                                objectName: "gearMenu"
                                presenter: root.presenter
                            }
                            TBIconButton {
                                objectName: "closeButton"
                                systemName: "minus"
                                help: qsTr("Close panel")
                                size: 28
                                onAction: root.presenter.closePanel()
                            }
                        }
                    }

                    // Row 3: the bottom bar.
                    Item {
                        width: parent.width
                        height: 30
                        Row {
                            spacing: 8
                            AttachButton {
                                objectName: "attachButton"
                                foreground: root.secondary
                                help: root.presenter.attachTooltip
                                onAction: root.attachRequested()
                            }
                            ModelChoicePicker {
                                objectName: "modelPicker"
                                picker: root.presenter.modelPicker
                                pickerHeight: 30
                            }
                            Row {
                                objectName: "glowStatus"
                                visible: root.presenter.glowStatusVisible
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 7; height: 7; radius: 3.5; color: Brand.color(root.presenter.statusDotColor) }
                                Text {
                                    objectName: "glowStatusText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.presenter.statusText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: root.secondary
                                }
                            }
                        }
                        Row {
                            anchors.right: parent.right
                            spacing: 8
                            TryItButton {
                                objectName: "tryItButton"
                                visible: root.presenter.showTryIt
                                onAction: root.presenter.fillExample()
                            }
                            StopRequestButton {
                                objectName: "stopButton"
                                visible: root.presenter.runWorking
                                anchors.verticalCenter: parent.verticalCenter
                                onAction: root.presenter.stopClicked()
                            }
                            VoiceCancelButton {
                                objectName: "voiceCancelButton"
                                visible: root.presenter.voiceActive
                                onAction: root.voiceCancelRequested()
                            }
                            GoButton {
                                objectName: "goButton"
                                visible: root.presenter.glowRunVisible
                                isDisabled: root.presenter.runDisabled
                                isWorking: root.presenter.runWorking
                                title: root.presenter.runTitle
                                onRun: root.presenter.runClicked()
                            }
                        }
                    }
                }
            }
        }

        // The drawer card.
        Item {
            objectName: "drawerCard"
            visible: root.presenter.quickActionsVisible
            width: parent.width
            height: drawerColumn.implicitHeight
            GlowCardBackground { anchors.fill: parent }
            Column {
                id: drawerColumn
                width: parent.width
                QuickActionsSection {
                    objectName: "quickActions"
                    width: parent.width
                    presenter: root.section
                    routines: root.routines
                    dark: true
                }
                Item {
                    visible: root.presenter.keyTipsVisible
                    width: parent.width
                    height: visible ? tips.implicitHeight + 10 : 0
                    KeyTips {
                        id: tips
                        objectName: "keyTips"
                        x: 16
                        width: parent.width - 32
                        pills: root.presenter.keyTips
                        onPillClicked: (id) => root.presenter.keyTipClicked(id)
                    }
                }
                Loader {
                    objectName: "clipboardSection"
                    active: root.clipboardSection !== null && root.visible
                    width: parent.width
                    height: item ? item.implicitHeight : 0
                    source: "qrc:/tarnbolt/notes/views/ClipboardSection.qml"
                    onLoaded: {
                        item.section = Qt.binding(() => root.clipboardSection)
                        item.isDark = true
                    }
                }
            }
        }
    }
}
