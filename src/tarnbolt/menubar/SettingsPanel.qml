import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The prompt panel's settings panel: eleven settings in one card (the last
// the server's address with "Test connection"), the phone
// remote, the prompt shortcuts (hide, restore, delete), the saved form
// answers and a footer with the version, the welcome tour and Quit. Every
// control acts at once through `controls` (SettingsControls). On a screen
// too short for it the panel is given less than its height and scrolls (the
// wheel, the scroll bar, and Tab: the focused control is kept in view).
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject controls
    required property QtObject sections
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary
    readonly property real lineOpacity: dark ? 0.08 : 0.07

    // The Server row scrolled into view with its field taking the keyboard
    // (the start-up's notice sends the user there).
    function revealServer() {
        serverRow.takeKeyboard()
    }

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: root.dark ? Brand.tint(Brand.white, 0.055) : Brand.tint(Brand.white, 0.6)
        border.width: 1
        border.color: Brand.tint(root.fg, root.lineOpacity)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        z: -1
        color: theme.panelSurface
    }

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 28
        clip: true
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

        Column {
            id: column
            x: 14
            y: 14
            width: root.width - 28
            spacing: 12

            // The settings card.
            Rectangle {
                objectName: "settingsCard"
                width: parent.width
                height: card.implicitHeight
                radius: 12
                color: Brand.tint(root.fg, root.dark ? 0.05 : 0.035)
                Column {
                    id: card
                    width: parent.width
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "circle.lefthalf.filled"; tint: Brand.violet; title: qsTr("Appearance")
                        SegmentedPicker {
                            objectName: "appearancePicker"
                            foreground: root.fg
                            labels: [qsTr("System"), qsTr("Light"), qsTr("Dark")]
                            values: ["system", "light", "dark"]
                            current: root.controls.appearance
                            onChosen: (value) => root.controls.setAppearance(value)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "circle.dashed.inset.filled"; tint: Brand.blue; title: qsTr("Floating bubble")
                        SegmentedPicker {
                            objectName: "bubbleStylePicker"
                            foreground: root.fg
                            labels: [qsTr("Black"), qsTr("Glass"), qsTr("Glow")]
                            values: ["black", "glass", "glow"]
                            current: root.controls.bubbleStyle
                            onChosen: (value) => root.controls.setBubbleStyle(value)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "command"; tint: Brand.orange; title: qsTr("Command bar shortcut")
                        MenuPicker {
                            objectName: "commandShortcutPicker"
                            foreground: root.fg
                            options: root.controls.commandShortcutOptions
                            currentIndex: root.controls.commandShortcutIndex
                            onChosen: (id) => root.controls.setCommandShortcutID(id)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "power"; tint: Brand.green; title: qsTr("Start at login")
                        SmallSwitch {
                            objectName: "launchAtLoginSwitch"
                            foreground: root.fg
                            help: qsTr("Open Tarnbolt when you log in, so routines run on time")
                            checked: root.controls.launchAtLogin
                            onToggled: (on) => root.controls.setLaunchAtLogin(on)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "rectangle.topthird.inset.filled"; tint: Brand.teal; title: qsTr("Open from the top of the screen")
                        SmallSwitch {
                            objectName: "notchSwitch"
                            foreground: root.fg
                            help: qsTr("Rest the pointer at the top centre of the screen to open Tarnbolt, and see running tasks there")
                            checked: root.controls.notchEnabled
                            onToggled: (on) => root.controls.setNotchEnabled(on)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "scribble.variable"; tint: Brand.violet; title: qsTr("Draw-a-letter gestures")
                        help: qsTr("Hold %1 and draw a letter to open an app or run a request").arg(root.controls.gestureTriggerKey)
                        Rectangle {
                            objectName: "gesturesSetUp"
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Set up gestures")
                            Accessible.onPressAction: root.controls.showGestures()
                            width: setUp.implicitWidth + 20
                            height: 22
                            radius: 11
                            color: Brand.tint(Brand.violet, 0.1)
                            Text { id: setUp; anchors.centerIn: parent; text: qsTr("Set up…"); font.pixelSize: 12; font.weight: Font.Medium; color: Brand.violet }
                            MouseArea { anchors.fill: parent; onClicked: root.controls.showGestures() }
                            TBFocusable { controlRadius: 11; onActivated: root.controls.showGestures() }
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "note.text"; tint: Brand.yellow; title: qsTr("Notes on screen edge")
                        SmallSwitch {
                            objectName: "notesSwitch"
                            foreground: root.fg
                            help: qsTr("Show your notes as tabs on the right edge of the screen")
                            checked: root.controls.notesVisible
                            onToggled: (on) => root.controls.setNotesVisible(on)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "doc.on.clipboard"; tint: Brand.green; title: qsTr("Clipboard history")
                        SmallSwitch {
                            objectName: "clipboardHistorySwitch"
                            foreground: root.fg
                            help: qsTr("Keep the last 30 things you copy under the shortcuts, for up to 7 days. Stays on this computer; password manager copies are skipped. Turning it off clears it.")
                            checked: root.controls.clipboardHistory
                            onToggled: (on) => root.controls.setClipboardHistory(on)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "cursorarrow.click.2"; tint: Brand.pink; title: qsTr("Let Tarnbolt use your screen")
                        SmallSwitch {
                            objectName: "screenControlSwitch"
                            foreground: root.fg
                            help: qsTr("For apps Tarnbolt can't control any other way, it can look at the screen and click and type for you. Screenshots go to the AI only while it works; press Esc to stop it.")
                            checked: root.controls.screenControl
                            onToggled: (on) => root.controls.setScreenControl(on)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    SettingsRow {
                        width: parent.width; foreground: root.fg; tileSize: 24; titleSize: 13; verticalPadding: 8
                        symbol: "ladybug"; tint: Brand.red; title: qsTr("Share error reports")
                        SmallSwitch {
                            objectName: "shareErrorReportsSwitch"
                            foreground: root.fg
                            help: qsTr("When something fails or Tarnbolt crashes, send a short report of what broke, with your next request. Never your text, screen or files.")
                            checked: root.controls.shareErrorReports
                            onToggled: (on) => root.controls.setShareErrorReports(on)
                        }
                    }
                    RowDivider { indent: 44; foreground: root.fg; lineOpacity: root.lineOpacity }
                    // The backend's address, and what "Test connection" found there.
                    ServerRow {
                        id: serverRow
                        width: parent.width
                        server: root.controls.server
                        foreground: root.fg; secondary: root.secondary; fieldFill: theme.fieldFill
                        lineOpacity: root.lineOpacity
                        tileSize: 24; titleSize: 13; verticalPadding: 8
                    }
                }
            }

            // The phone remote, while its relay is there.
            Rectangle {
                objectName: "telegramSection"
                visible: telegram.shown
                width: parent.width
                height: visible ? telegram.height + 24 : 0
                radius: 12
                color: Brand.tint(root.fg, root.dark ? 0.05 : 0.035)
                SectionSlot {
                    id: telegram
                    x: 12
                    y: 12
                    width: parent.width - 24
                    sections: root.sections
                    place: "telegram"
                    actions: root.controls
                    // The panel's window comes and goes while its view stays:
                    // each showing counts (the phone's state is asked again).
                    onScreen: root.visible && root.Window.visibility !== Window.Hidden
                }
            }

            // The prompt shortcuts.
            Column {
                objectName: "promptShortcuts"
                width: parent.width
                spacing: 6
                Item {
                    width: parent.width
                    height: 20
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Prompt shortcuts")
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: root.fg
                    }
                    Text {
                        objectName: "restoreButton"
                        visible: root.controls.restoreTitle.length > 0
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.controls.restoreTitle
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Brand.violet
                        MouseArea { anchors.fill: parent; onClicked: root.controls.restoreHidden() }
                        TBFocusable { controlRadius: 4; onActivated: root.controls.restoreHidden() }
                    }
                }
                ScrollView {
                    width: parent.width
                    height: 150
                    contentWidth: width
                    clip: true
                    Column {
                        x: 2
                        width: root.width - 28 - 4
                        spacing: 2
                        Repeater {
                            model: root.controls.customShortcutRows
                            Item {
                                required property var modelData
                                width: parent.width
                                height: 30
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 10
                                    Text { width: 22; text: modelData.emoji; font.pixelSize: 13; font.family: DesignKit.emojiFontFamily; horizontalAlignment: Text.AlignHCenter }
                                    Text { text: modelData.label; font.pixelSize: 13; color: root.fg; elide: Text.ElideRight }
                                    Rectangle {
                                        width: badge.implicitWidth + 12
                                        height: badge.implicitHeight + 4
                                        radius: height / 2
                                        color: Brand.tint(Brand.violet, 0.13)
                                        Text { id: badge; anchors.centerIn: parent; text: qsTr("Custom"); font.pixelSize: 10; font.weight: Font.DemiBold; color: Brand.violet }
                                    }
                                }
                                TBIconButton {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 22
                                    systemName: "trash"
                                    help: qsTr("Delete this shortcut")
                                    foreground: Brand.tint(Brand.red, 0.8)
                                    onAction: root.controls.deleteShortcut(modelData.id)
                                }
                            }
                        }
                        Repeater {
                            model: root.controls.builtinRows
                            Item {
                                required property var modelData
                                width: parent.width
                                height: 30
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 10
                                    TBIconTile { symbol: modelData.symbol; tint: Brand.color(modelData.tint); size: 22 }
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: modelData.label; font.pixelSize: 13; color: root.fg }
                                }
                                TBIconButton {
                                    objectName: "remove_" + modelData.label
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 22
                                    systemName: "minus.circle"
                                    help: qsTr("Remove from shortcuts")
                                    foreground: root.fg
                                    onAction: root.controls.hideBuiltin(modelData.label)
                                }
                            }
                        }
                    }
                }
            }

            SectionSlot {
                objectName: "savedFormAnswers"
                width: parent.width
                sections: root.sections
                place: "savedFormAnswers"
                actions: root.controls
            }

            Rectangle { width: parent.width; height: 1; color: Brand.tint(root.fg, root.lineOpacity) }

            // The footer.
            Item {
                width: parent.width
                height: 20
                Text {
                    objectName: "version"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.controls.version
                    font.pixelSize: 12
                    color: root.secondary
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 14
                    Text {
                        objectName: "welcomeTour"
                        text: qsTr("Welcome tour")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: root.controls.showWelcomeTour()
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Brand.violet
                        MouseArea { anchors.fill: parent; onClicked: root.controls.showWelcomeTour() }
                        TBFocusable { controlRadius: 4; onActivated: root.controls.showWelcomeTour() }
                    }
                    Text {
                        objectName: "quit"
                        text: qsTr("Quit Tarnbolt")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: root.controls.quit()
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Brand.tint(Brand.red, 0.85)
                        MouseArea { anchors.fill: parent; onClicked: root.controls.quit() }
                        TBFocusable { controlRadius: 4; onActivated: root.controls.quit() }
                    }
                }
            }
        }
    }
}
