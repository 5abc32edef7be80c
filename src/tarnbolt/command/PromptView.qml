import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The prompt panel: the shortcut drawer on the left while it is open, and
// the main column in the classic layout (header, composer, quick actions,
// key tips, clipboard history, footer) or in the glow layout. `presenter` is the prompt
// presenter; `classicSection` and `glowSection` are the quick-actions
// section presenters of the two layouts (grid and capsules); `drawer` is the
// shortcut drawer presenter.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    required property QtObject appModel
    required property QtObject classicSection
    required property QtObject glowSection
    required property QtObject drawer
    // The notes store, for the header's Notes pill; none hides the pill.
    property QtObject notesStore: null
    // The clipboard history's section (below the key tips); none leaves it out.
    property QtObject clipboardSection: null
    // The routines drawer's presenter: the drawer beside the panel and the
    // routines pill; none leaves both out.
    property QtObject routines: null
    readonly property bool dark: presenter.darkScheme
    readonly property bool glow: presenter.glowLayout
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary
    readonly property color hairline: theme.hairline
    readonly property real mainHeight: glow ? glowPanel.height : classicPanel.height
    readonly property bool drawerOpen: appModel.showShortcutDrawer

    // The host attaches a document, and stops the voice input.
    signal attachRequested()
    signal voiceCancelRequested()

    implicitWidth: body.implicitWidth + (glow ? 36 : 0)
    implicitHeight: body.implicitHeight + (glow ? 36 : 0)

    // Where the screen's free area is lower than the panel (a small screen
    // at a large scale, a start-up notice), the window is as high as that
    // area and the panel scrolls; Tab scrolls each control it reaches into
    // sight. Otherwise nothing scrolls, and a press on the background moves
    // the window.
    Flickable {
        id: scroller
        objectName: "panelScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.implicitHeight
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            topPadding: root.glow ? 24 : 18
            bottomPadding: root.glow ? 24 : 18
        }
        Row {
            id: body
            x: root.glow ? 18 : 0
            y: root.glow ? 18 : 0
            spacing: root.glow ? 12 : 0

            ShortcutDrawer {
                objectName: "shortcutDrawer"
                visible: root.drawerOpen
                height: root.mainHeight > 0 ? root.mainHeight : implicitHeight
                presenter: root.drawer
                dark: root.dark
            }

            Loader {
                objectName: "routinesDrawer"
                active: root.routines !== null
                visible: active && root.appModel.showRoutinesDrawer
                // As high as the panel, or as its own content needs when that
                // is more (the editor's fields, whole suggestion cards).
                height: Math.max(root.mainHeight, item ? item.implicitHeight : 0)
                Component.onCompleted: setSource("qrc:/tarnbolt/routines/views/RoutinesDrawerView.qml",
                                                 { "presenter": root.routines })
                onLoaded: {
                    item.dark = Qt.binding(() => root.dark || root.glow)
                    item.glow = Qt.binding(() => root.glow)
                    item.height = Qt.binding(() => height)
                }
            }

            // --- The classic layout -------------------------------------------
            Item {
                id: classicPanel
                objectName: "classicPanel"
                visible: !root.glow
                width: visible ? 440 : 0
                height: visible ? classicColumn.implicitHeight : 0

                // Rounded on the right, and on the left unless a side panel joins it.
                Item {
                    anchors.fill: parent
                    clip: true
                    Rectangle {
                        x: root.presenter.sidePanelVisible ? -20 : 0
                        width: parent.width - x
                        height: parent.height
                        radius: 20
                        color: Brand.tint(theme.panelSurface, 0.97)
                        border.width: 0.5
                        border.color: Brand.tint(root.fg, root.dark ? 0.14 : 0.1)
                    }
                }

                Column {
                    id: classicColumn
                    width: parent.width

                    // Header.
                    Item {
                        width: parent.width
                        height: 16 + 36 + 14
                        LogoBadge {
                            id: badge
                            objectName: "logoBadge"
                            x: 18
                            y: 16
                            width: 36
                            height: 36
                        }
                        Column {
                            anchors.left: badge.right
                            anchors.leftMargin: 10
                            anchors.right: headerButtons.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: badge.verticalCenter
                            spacing: 1
                            Text {
                                objectName: "title"
                                text: qsTr("Tarnbolt")
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: root.fg
                            }
                            Text {
                                objectName: "subtitle"
                                width: parent.width
                                text: qsTr("The agentic interface for Linux")
                                font.pixelSize: 12
                                // One line, shrunk to 85 % at most, then cut.
                                maximumLineCount: 1
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: Math.ceil(font.pixelSize * 0.85)
                                elide: Text.ElideRight
                                color: root.secondary
                            }
                        }
                        Row {
                            id: headerButtons
                            anchors.right: parent.right
                            anchors.rightMargin: 18
                            anchors.verticalCenter: badge.verticalCenter
                            spacing: 4
                            Loader {
                                objectName: "notesToggle"
                                active: root.notesStore !== null
                                anchors.verticalCenter: parent.verticalCenter
                                source: "qrc:/tarnbolt/notes/views/NotesToggleButton.qml"
                                onLoaded: {
                                    item.store = Qt.binding(() => root.notesStore)
                                    item.foreground = Qt.binding(() => root.fg)
                                }
                            }
                            TBIconButton {
                                objectName: "appearanceButton"
                                systemName: root.presenter.appearanceSymbol
                                help: root.presenter.appearanceTooltip
                                size: 26
                                foreground: root.fg
                                onAction: root.presenter.toggleAppearance()
                            }
                            TBIconButton {
                                objectName: "shortcutsToggle"
                                systemName: root.presenter.shortcutsToggleSymbol
                                help: root.presenter.shortcutsToggleTooltip
                                size: 26
                                foreground: root.fg
                                onAction: root.presenter.toggleShortcutsCollapsed()
                            }
                            TBIconButton {
                                objectName: "settingsButton"
                                systemName: root.presenter.settingsSymbol
                                help: root.presenter.settingsTooltip
                                size: 26
                                foreground: root.fg
                                onAction: root.presenter.toggleSettings()
                            }
                            TBIconButton {
                                objectName: "closeButton"
                                systemName: "minus"
                                help: qsTr("Close panel")
                                size: 26
                                foreground: root.fg
                                onAction: root.presenter.closePanel()
                            }
                            TBIconButton {
                                objectName: "hideBubbleButton"
                                systemName: "xmark"
                                help: qsTr("Hide the Tarnbolt bubble")
                                size: 26
                                foreground: root.fg
                                onAction: root.presenter.hideBubble()
                            }
                        }
                    }

                    StartupNoticeLine {
                        x: 16
                        width: parent.width - 32
                        appModel: root.appModel
                        foreground: root.fg
                        onServerWanted: root.presenter.openServerSettings()
                    }

                    ComposerView {
                        id: composer
                        objectName: "composer"
                        x: 16
                        width: parent.width - 32
                        visible: !root.glow
                        presenter: root.presenter
                        appModel: root.appModel
                        dark: root.dark
                        onAttachRequested: root.attachRequested()
                        onVoiceCancelRequested: root.voiceCancelRequested()
                    }

                    QuickActionsSection {
                        objectName: "quickActions"
                        visible: root.presenter.quickActionsVisible
                        width: parent.width
                        height: visible ? implicitHeight : 0
                        presenter: root.classicSection
                        routines: root.routines
                        dark: root.dark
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
                            foreground: root.fg
                            onPillClicked: (id) => root.presenter.keyTipClicked(id)
                        }
                    }
                    // Hidden with the quick actions (collapsed, or voice input running).
                    Loader {
                        objectName: "clipboardSection"
                        active: root.clipboardSection !== null && !root.glow
                        visible: root.presenter.quickActionsVisible
                        width: parent.width
                        height: visible && item ? item.implicitHeight : 0
                        source: "qrc:/tarnbolt/notes/views/ClipboardSection.qml"
                        onLoaded: {
                            item.section = Qt.binding(() => root.clipboardSection)
                            item.isDark = Qt.binding(() => root.dark)
                        }
                    }
                    Item {
                        width: 1
                        height: root.presenter.quickActionsVisible ? 0 : 12
                    }

                    // Footer.
                    Item {
                        objectName: "footer"
                        visible: root.presenter.footerVisible
                        width: parent.width
                        height: visible ? 12 + 20 + 12 : 0
                        Rectangle { width: parent.width; height: 1; color: root.hairline }
                        Row {
                            id: hint
                            x: 18
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 7
                            TBShortcutKeys {
                                objectName: "hotKey"
                                anchors.verticalCenter: parent.verticalCenter
                                display: root.presenter.commandShortcutName
                                prominent: false
                                foreground: root.fg
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Command bar")
                                font.pixelSize: 12
                                color: root.secondary
                            }
                        }
                        MouseArea {
                            id: hintMouse
                            anchors.fill: hint
                            hoverEnabled: true
                            onClicked: root.presenter.openCommandBar()
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Command bar")
                            Accessible.onPressAction: root.presenter.openCommandBar()
                            TBFocusable {
                                controlRadius: 6
                                onActivated: root.presenter.openCommandBar()
                            }
                            TBToolTip {
                                shown: hintMouse.containsMouse
                                text: qsTr("Open the Tarnbolt command bar from any app")
                            }
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.rightMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: Brand.color(root.presenter.statusDotColor)
                            }
                            Text {
                                objectName: "statusText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.presenter.statusText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: root.secondary
                            }
                            StopRequestButton {
                                objectName: "stopButton"
                                visible: root.presenter.runWorking
                                anchors.verticalCenter: parent.verticalCenter
                                onAction: root.presenter.stopClicked()
                            }
                        }
                    }
                }
            }

            // --- The glow layout ----------------------------------------------
            GlowPillPanel {
                id: glowPanel
                objectName: "glowPanel"
                visible: root.glow
                width: visible ? 460 : 0
                height: visible ? implicitHeight : 0
                presenter: root.presenter
                appModel: root.appModel
                section: root.glowSection
                clipboardSection: root.clipboardSection
                routines: root.routines
                onAttachRequested: root.attachRequested()
                onVoiceCancelRequested: root.voiceCancelRequested()
            }
        }
    }
}
