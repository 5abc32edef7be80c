import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The classic prompt panel's composer card: the request row with its
// rotating placeholder, the selected files and their suggestions, the
// attached document, the schedule tag, and the bottom bar (attach, model,
// example, voice cancel, run). `presenter` is the prompt presenter.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    required property QtObject appModel
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary
    readonly property bool focused: field.activeFocus
    property bool dropTargeted: false

    signal attachRequested()
    signal voiceCancelRequested()

    function focusField() { field.forceActiveFocus() }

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

    // Focus halo, card, border and the drop outline.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 16
        color: Brand.tint(Brand.violet, root.focused ? 0.12 : 0)
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: theme.fieldFill
        border.width: root.focused ? 1.5 : 1
        border.color: root.focused ? Brand.tint(Brand.violet, 0.6)
                                   : theme.stroke
    }
    Canvas {
        id: dropOutline
        anchors.fill: parent
        opacity: root.dropTargeted ? 1 : 0
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Brand.violet
            ctx.lineWidth = 2
            ctx.setLineDash([3, 2])
            ctx.beginPath()
            ctx.roundedRect(1, 1, width - 2, height - 2, 13, 13)
            ctx.stroke()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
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
        id: column
        width: parent.width

        // Row 1: the request.
        Item {
            width: parent.width
            height: 14 + Math.max(field.implicitHeight, 22) + 8
            MouseArea { anchors.fill: parent; onClicked: field.forceActiveFocus() }
            Item {
                id: icon
                x: 14
                y: 14 + 2
                width: 20
                height: 20
                scale: root.presenter.voiceIconScale
                Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                Symbol {
                    anchors.centerIn: parent
                    name: root.presenter.requestIcon
                    pixelSize: 17
                    font.weight: Font.DemiBold
                    color: root.presenter.voiceActive ? Brand.violet : Brand.red
                }
            }
            Item {
                x: 14 + 20 + 10
                y: 14
                width: parent.width - x - 14
                height: parent.height - 14 - 8
                Row {
                    objectName: "placeholder"
                    visible: root.presenter.placeholderVisible
                    width: parent.width
                    spacing: 3
                    BlinkingCursor {
                        visible: !field.activeFocus
                        y: 3
                    }
                    Text {
                        objectName: "placeholderText"
                        width: parent.width - 5
                        text: root.presenter.placeholderText
                        font.pixelSize: 15
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: root.secondary
                    }
                }
                TextArea {
                    id: field
                    objectName: "promptField"
                    Accessible.name: qsTr("Request")
                    width: parent.width
                    padding: 0
                    background: null
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 15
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
        }

        // Row 2: the selected files and their suggestions.
        Column {
            objectName: "selectedFilesRow"
            visible: root.presenter.selectedFilesVisible
            x: 12
            width: parent.width - 24
            bottomPadding: 6
            spacing: 8
            SelectedFilesChip {
                objectName: "selectedFilesChip"
                title: root.presenter.selectedFilesTitle
                subtitle: root.presenter.selectedFilesSubtitle
                tooltip: root.presenter.selectedFilesTooltip
                icons: root.presenter.selectedFileIcons
                iconStackWidth: root.presenter.selectedFilesIconStackWidth
                dark: root.dark
                onRemove: root.presenter.removeSelectedFiles()
            }
            FileSuggestionRow {
                objectName: "fileSuggestions"
                visible: root.presenter.fileSuggestionsVisible
                width: parent.width
                suggestions: root.presenter.fileSuggestions
                onPicked: (index) => root.presenter.pickSuggestion(index)
            }
        }

        // Row 3: the attached document.
        Item {
            visible: root.presenter.attachmentVisible
            x: 12
            width: parent.width - 24
            height: visible ? chip.implicitHeight + 6 : 0
            AttachmentChip {
                id: chip
                objectName: "attachmentChip"
                width: Math.min(implicitWidth, parent.width)
                height: implicitHeight
                name: root.presenter.attachmentName
                note: root.presenter.attachmentNote
                symbol: root.presenter.attachmentSymbol
                tint: root.presenter.attachmentTint
                tooltip: root.presenter.attachmentTooltip
                removeTooltip: root.presenter.attachmentRemoveTooltip
                dark: root.dark
                onRemove: root.presenter.removeAttachment()
            }
        }

        // Row 4: the schedule tag.
        Item {
            visible: root.presenter.scheduleDetected
            x: 12
            width: parent.width - 24
            height: visible ? 24 + 6 : 0
            RoutineTag {
                objectName: "routineTag"
                note: root.presenter.routineTagNote
                dark: root.dark
            }
        }

        // Row 5: "Try an example" on a line of its own, when it does not
        // fit in the bottom bar between the model picker and Run (a long
        // mode label, the voice cancel button beside Run).
        Item {
            visible: root.presenter.showTryIt && !bar.tryItFits
            width: parent.width
            height: visible ? 30 + 6 : 0
            Loader {
                x: 10
                active: parent.visible
                sourceComponent: tryItComponent
            }
        }

        // Row 6: the bottom bar.
        Item {
            id: bar
            width: parent.width
            height: 30 + 10
            // Room for the chip between the picker and the right-hand row.
            readonly property bool tryItFits: leftRow.x + leftRow.widthWithoutTryIt + leftRow.spacing
                                              + tryItWidth.implicitWidth + 8 <= rightRow.x
            Row {
                id: leftRow
                readonly property real widthWithoutTryIt: attachButton.width + spacing + modelPicker.width
                x: 10
                spacing: 8
                AttachButton {
                    id: attachButton
                    objectName: "attachButton"
                    fill: root.fg
                    foreground: root.secondary
                    help: root.presenter.attachTooltip
                    onAction: root.attachRequested()
                }
                ModelChoicePicker {
                    id: modelPicker
                    objectName: "modelPicker"
                    width: implicitWidth
                    picker: root.presenter.modelPicker
                    pickerHeight: 30
                    foreground: root.fg
                }
                Loader {
                    active: root.presenter.showTryIt && bar.tryItFits
                    visible: active
                    sourceComponent: tryItComponent
                }
            }
            Row {
                id: rightRow
                anchors.right: parent.right
                anchors.rightMargin: 10
                spacing: 8
                VoiceCancelButton {
                    objectName: "voiceCancelButton"
                    visible: root.presenter.voiceActive
                    foreground: root.fg
                    onAction: root.voiceCancelRequested()
                }
                GoButton {
                    objectName: "goButton"
                    isDisabled: root.presenter.runDisabled
                    isWorking: root.presenter.runWorking
                    title: root.presenter.runTitle
                    foreground: root.fg
                    onRun: root.presenter.runClicked()
                }
            }
            // Measures the chip wherever it stands (it is made in one place only).
            TryItButton { id: tryItWidth; visible: false }
        }
    }

    Component {
        id: tryItComponent
        TryItButton {
            objectName: "tryItButton"
            foreground: root.fg
            onAction: root.presenter.fillExample()
        }
    }
}
