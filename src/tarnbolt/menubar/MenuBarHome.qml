import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import "qrc:/tarnbolt/command"

// The popover's home page: the greeting with the AI-mode picker and the More
// menu, the prompt bar, the running request's card or the library of
// one-tap requests, and the footer. Where the popover is shorter than the
// page (a small screen, a start-up notice), the greeting and the footer stay
// and what lies between them scrolls.
Item {
    id: root

    required property QtObject presenter
    required property QtObject model
    required property QtObject results
    readonly property color secondary: Brand.tint(Brand.white, 0.6)
    readonly property color hairline: Brand.tint(Brand.white, 0.08)
    // The height the popover has for the page, and the one it asks for.
    property real availableHeight: Infinity
    readonly property real naturalHeight: header.height + middleColumn.implicitHeight + footer.height

    // The start-up's notice was clicked: Settings › Server.
    signal serverWanted()

    implicitHeight: Math.min(naturalHeight, Math.max(availableHeight, header.height + 96 + footer.height))

    // --- Header -----------------------------------------------------------
    Item {
        id: header
        objectName: "header"
        width: parent.width
        height: 16 + Math.max(32, greeting.implicitHeight) + 14
        LogoBadge {
            id: badge
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
        }
        Column {
            id: greeting
            anchors.left: badge.right
            anchors.leftMargin: 10
            anchors.right: headerControls.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "greetingTitle"
                width: parent.width
                text: root.presenter.greetingTitle
                font.pixelSize: 15
                font.weight: Font.DemiBold
                // Beside the AI Mode picker there is room for little more
                // than the greeting word: the name goes to a second line
                // rather than being cut; only a very long name elides.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "white"
            }
            Text {
                objectName: "greetingQuip"
                width: parent.width
                text: root.presenter.greetingQuip
                font.pixelSize: 11
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: root.secondary
            }
        }
        Row {
            id: headerControls
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ModelChoicePicker {
                objectName: "modelPicker"
                picker: root.presenter.modelPicker
                pickerHeight: 26
            }
            Item {
                id: moreButton
                objectName: "moreMenu"
                width: 26
                height: 26
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("More")
                Accessible.onPressAction: moreMenu.popup(moreButton, 0, moreButton.height)
                Rectangle { anchors.fill: parent; radius: 13; color: Brand.tint(Brand.white, moreMouse.containsMouse ? 0.1 : 0.06) }
                Symbol { anchors.centerIn: parent; name: "ellipsis"; pixelSize: 11 * 1.2; font.weight: Font.Bold; color: root.secondary }
                MouseArea { id: moreMouse; anchors.fill: parent; hoverEnabled: true; onClicked: moreMenu.popup(moreButton, 0, moreButton.height) }
                TBFocusable { controlRadius: 13; onActivated: moreMenu.popup(moreButton, 0, moreButton.height) }
                TBToolTip {
                    shown: moreMouse.containsMouse && !moreMenu.visible
                    text: qsTr("More")
                }
                TBMenu {
                    id: moreMenu
                    objectName: "moreMenuItems"
                    TBMenuItem { text: qsTr("Open Full Panel"); onTriggered: root.presenter.openPanel() }
                    TBMenuItem { text: qsTr("Active Routines"); onTriggered: root.presenter.showPage("active") }
                    TBMenuItem { text: qsTr("Settings…"); onTriggered: root.presenter.showPage("settings") }
                    MenuSeparator {}
                    TBMenuItem { objectName: "bubbleItem"; text: root.presenter.bubbleMenuTitle; onTriggered: root.presenter.toggleBubble() }
                    MenuSeparator {}
                    TBMenuItem { text: qsTr("Welcome Tour…"); onTriggered: root.presenter.showWelcomeTour() }
                    TBMenuItem { text: qsTr("Tarnbolt Help"); onTriggered: root.presenter.showHelp() }
                    MenuSeparator {}
                    TBMenuItem { text: qsTr("Quit Tarnbolt"); onTriggered: root.presenter.quit() }
                }
            }
        }
    }

    Flickable {
        id: middle
        objectName: "homeScroller"
        y: header.height
        width: parent.width
        height: Math.max(0, root.height - header.height - footer.height)
        contentWidth: width
        contentHeight: middleColumn.implicitHeight
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: middle.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Column {
            id: middleColumn
            width: parent.width

            // --- The start-up's notice (no server, settings set aside, root) -
            StartupNoticeLine {
                x: 16
                width: parent.width - 32
                appModel: root.model
                foreground: "white"
                onServerWanted: root.serverWanted()
            }

            // --- Prompt bar --------------------------------------------------
            Item {
                objectName: "promptBar"
                x: 16
                width: parent.width - 32
                height: 11 + Math.max(30, field.height + 5) + 11
                GlowBackground {
                    anchors.fill: parent
                    cornerRadius: 16
                    secondsPerTurn: root.model.isWorking ? 1.8 : 7
                    intensity: field.activeFocus ? 0.6 : 0.3
                    Behavior on intensity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                }
                Symbol {
                    id: sparkles
                    x: 14
                    y: 11 + 7
                    name: "sparkles"
                    pixelSize: 14 * 1.2
                    font.weight: Font.DemiBold
                    color: Brand.violet
                }
                Item {
                    id: fieldArea
                    anchors.left: sparkles.right
                    anchors.leftMargin: 10
                    anchors.right: run.left
                    anchors.rightMargin: 10
                    y: 11 + 5
                    height: field.height
                    MouseArea { anchors.fill: parent; onClicked: field.forceActiveFocus() }
                    Row {
                        objectName: "placeholder"
                        visible: root.presenter.promptExactlyEmpty
                        width: parent.width
                        height: 20
                        clip: true
                        spacing: 3
                        BlinkingCursor {
                            visible: !field.activeFocus
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "placeholderText"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 10
                            text: root.presenter.placeholderText
                            font.pixelSize: 14
                            elide: Text.ElideRight
                            color: root.secondary
                        }
                    }
                    TextArea {
                        id: field
                        objectName: "promptField"
                        width: parent.width
                        height: Math.min(contentHeight, 5 * lineMetrics.height) + topPadding + bottomPadding
                        padding: 0
                        background: null
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 14
                        color: "white"
                        selectionColor: Brand.tint(Brand.violet, 0.5)
                        text: root.model.prompt
                        onTextChanged: if (text !== root.model.prompt) root.model.prompt = text
                        FontMetrics { id: lineMetrics; font: field.font }
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Request")
                        Keys.onPressed: (event) => {
                            if (FocusChain.moveOnTab(field, event))
                                return
                            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                return
                            if (event.modifiers & (Qt.ShiftModifier | Qt.AltModifier))
                                return
                            event.accepted = true
                            root.presenter.submit()
                        }
                    }
                }
                GoButton {
                    id: run
                    objectName: "runButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    y: 11
                    title: qsTr("Run")
                    isDisabled: root.presenter.isWorking || root.presenter.promptIsEmpty
                    isWorking: root.presenter.isWorking
                    onRun: if (!isDisabled) root.presenter.submit()
                }
                Connections {
                    target: root.presenter
                    function onFocusPrompt() {
                        field.forceActiveFocus()
                        if (root.model.promptKept)
                            field.selectAll()
                    }
                }
                // The text of a request that ended stays selected: typing replaces it.
                Connections {
                    target: root.model
                    function onPromptKeptChanged() { if (root.model.promptKept) field.selectAll() }
                }
            }

            // --- The running request, or the library -------------------------
            // The card comes in with a fade and a slide from the bottom, the library
            // with a fade, each in 0.2 s.
            Item {
                objectName: "taskCard"
                visible: root.presenter.showsTask
                width: parent.width
                height: visible ? 16 + 340 + 16 : 0
                onVisibleChanged: if (visible) cardEnters.restart()
                ParallelAnimation {
                    id: cardEnters
                    NumberAnimation { target: cardFrame; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: cardSlide; property: "y"; from: 24; to: 0; duration: 200; easing.type: Easing.InOutQuad }
                }
                Rectangle {
                    id: cardFrame
                    transform: Translate { id: cardSlide }
                    x: 16
                    y: 16
                    width: parent.width - 32
                    height: 340
                    radius: 14
                    color: Brand.tint(Brand.white, 0.05)
                    clip: true
                    SectionSlot {
                        width: parent.width
                        sections: root.presenter.sections
                        place: "taskCard"
                        actions: root.presenter
                        standIn: Component {
                            Flickable {
                                implicitHeight: 340
                                height: 340
                                contentHeight: resultArea.implicitHeight + 28
                                clip: true
                                ResultAreaView {
                                    id: resultArea
                                    x: 14
                                    y: 14
                                    width: parent.width - 28
                                    presenter: root.results
                                    dark: true
                                }
                            }
                        }
                    }
                    // The card's edge, over its content.
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: "transparent"
                        border.width: 1
                        border.color: root.hairline
                    }
                }
            }
            MenuBarLibraryView {
                id: library
                objectName: "library"
                visible: !root.presenter.showsTask
                onVisibleChanged: if (visible) libraryEnters.restart()
                NumberAnimation { id: libraryEnters; target: library; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
                width: parent.width
                height: visible ? implicitHeight : 0
                presenter: root.presenter
            }

            // --- The session's earlier requests, each with its own Undo ------
            EarlierRequests {
                objectName: "earlierRequests"
                width: parent.width
                height: implicitHeight
                presenter: root.presenter
            }
        }
    }

    // --- Footer -----------------------------------------------------------
    Item {
        id: footer
        objectName: "footer"
        y: middle.y + middle.height
        width: parent.width
        height: 12 + 24 + 12
        Rectangle { width: parent.width; height: 1; color: root.hairline }
        FooterLink {
            objectName: "activeLink"
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            symbol: "calendar.badge.clock"
            title: root.presenter.scheduledTitle
            help: qsTr("Reminders on right now, and routines on a schedule")
            onAction: root.presenter.showPage("active")
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                objectName: "bubbleSwitch"
                width: bubbleRow.implicitWidth + 8
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                TBToolTip {
                    shown: bubbleMouse.containsMouse
                    text: root.presenter.bubbleHelp
                }
                MouseArea { id: bubbleMouse; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
                Row {
                    id: bubbleRow
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    Symbol { anchors.verticalCenter: parent.verticalCenter; name: "circle.dashed.inset.filled"; pixelSize: 10 * 1.2; font.weight: Font.DemiBold; color: root.secondary }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Bubble UI"); font.pixelSize: 11; font.weight: Font.Medium; color: root.secondary }
                    SmallSwitch {
                        anchors.verticalCenter: parent.verticalCenter
                        name: qsTr("Bubble UI")
                        help: root.presenter.bubbleHelp
                        checked: root.presenter.bubbleVisible
                        onToggled: root.presenter.toggleBubble()
                    }
                }
            }
            TBIconButton {
                objectName: "settingsButton"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "gearshape.fill"
                help: qsTr("Settings")
                size: 24
                onAction: root.presenter.showPage("settings")
            }
        }
    }
}
