import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The popover's settings page: General, where Tarnbolt shows up, Privacy,
// the Server row (shared with the settings panel), the phone remote and the saved form answers; the version, Help and Quit.
// Every control acts at once through `controls` (SettingsControls).
Column {
    id: root

    // The height the popover has for the page, and the one it asks for:
    // where it is shorter, the header and footer stay and the list between
    // them gives up the difference.
    property real availableHeight: Infinity
    readonly property real naturalHeight: pageHeader.height + 400 + pageFooter.height

    required property QtObject controls
    required property QtObject sections
    property bool bubbleVisible: true

    signal back()
    signal toggleBubble()

    // The Server row scrolled into view with its field taking the keyboard.
    function revealServer() {
        serverRow.takeKeyboard()
    }

    PageHeader {
        id: pageHeader
        width: parent.width
        title: qsTr("Settings")
        onBack: root.back()
    }
    ScrollView {
        id: scroll
        width: parent.width
        height: Math.min(400, Math.max(96, root.availableHeight - pageHeader.height - pageFooter.height))
        contentWidth: width
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        Column {
            x: 14
            y: 14
            width: root.width - 28
            spacing: 16

            SettingsGroup {
                width: parent.width
                title: qsTr("General")
                SettingsRow {
                    width: parent.width
                    symbol: "circle.lefthalf.filled"; tint: Brand.violet; title: qsTr("Appearance")
                    SegmentedPicker {
                        objectName: "appearancePicker"
                        labels: [qsTr("System"), qsTr("Light"), qsTr("Dark")]
                        values: ["system", "light", "dark"]
                        current: root.controls.appearance
                        onChosen: (value) => root.controls.setAppearance(value)
                    }
                }
                RowDivider {}
                SettingsRow {
                    width: parent.width
                    symbol: "command"; tint: Brand.orange; title: qsTr("Command bar")
                    MenuPicker {
                        objectName: "commandShortcutPicker"
                        options: root.controls.commandShortcutOptions
                        currentIndex: root.controls.commandShortcutIndex
                        onChosen: (id) => root.controls.setCommandShortcutID(id)
                    }
                }
                RowDivider {}
                SettingsRow {
                    width: parent.width
                    symbol: "power"; tint: Brand.green; title: qsTr("Start at login"); detail: qsTr("So routines run on time")
                    SmallSwitch {
                        objectName: "launchAtLoginSwitch"
                        checked: root.controls.launchAtLogin
                        onToggled: (on) => root.controls.setLaunchAtLogin(on)
                    }
                }
            }

            SettingsGroup {
                width: parent.width
                title: qsTr("Where Tarnbolt shows up")
                SettingsRow {
                    width: parent.width
                    symbol: "circle.dashed.inset.filled"; tint: Brand.blue; title: qsTr("Floating bubble")
                    SmallSwitch {
                        objectName: "bubbleSwitch"
                        checked: root.bubbleVisible
                        onToggled: root.toggleBubble()
                    }
                }
                RowDivider { visible: root.bubbleVisible }
                SettingsRow {
                    objectName: "bubbleStyleRow"
                    visible: root.bubbleVisible
                    width: parent.width
                    symbol: "paintpalette.fill"; tint: Brand.pink; title: qsTr("Bubble style")
                    SegmentedPicker {
                        objectName: "bubbleStylePicker"
                        labels: [qsTr("Black"), qsTr("Glass"), qsTr("Glow")]
                        values: ["black", "glass", "glow"]
                        current: root.controls.bubbleStyle
                        onChosen: (value) => root.controls.setBubbleStyle(value)
                    }
                }
                RowDivider {}
                SettingsRow {
                    width: parent.width
                    symbol: "rectangle.topthird.inset.filled"; tint: Brand.teal; title: qsTr("Top of the screen"); detail: qsTr("Hover there to open Tarnbolt")
                    SmallSwitch {
                        objectName: "notchSwitch"
                        checked: root.controls.notchEnabled
                        onToggled: (on) => root.controls.setNotchEnabled(on)
                    }
                }
                RowDivider {}
                SettingsRow {
                    width: parent.width
                    symbol: "note.text"; tint: Brand.yellow; title: qsTr("Notes on screen edge")
                    SmallSwitch {
                        objectName: "notesSwitch"
                        checked: root.controls.notesVisible
                        onToggled: (on) => root.controls.setNotesVisible(on)
                    }
                }
            }

            SettingsGroup {
                width: parent.width
                title: qsTr("Privacy")
                SettingsRow {
                    width: parent.width
                    symbol: "cursorarrow.click.2"; tint: Brand.pink; title: qsTr("Let Tarnbolt use your screen")
                    detail: qsTr("Clicks and types in apps it can’t control otherwise")
                    SmallSwitch {
                        objectName: "screenControlSwitch"
                        checked: root.controls.screenControl
                        onToggled: (on) => root.controls.setScreenControl(on)
                    }
                }
                RowDivider {}
                SettingsRow {
                    width: parent.width
                    symbol: "ladybug.fill"; tint: Brand.red; title: qsTr("Share error reports"); detail: qsTr("Never your text, screen or files")
                    SmallSwitch {
                        objectName: "shareErrorReportsSwitch"
                        checked: root.controls.shareErrorReports
                        onToggled: (on) => root.controls.setShareErrorReports(on)
                    }
                }
            }

            SettingsGroup {
                width: parent.width
                title: qsTr("Server")
                ServerRow {
                    id: serverRow
                    width: parent.width
                    // Narrower than the settings panel's: the title stays whole.
                    fieldWidth: 130
                    server: root.controls.server
                }
            }

            SettingsGroup {
                objectName: "phoneGroup"
                width: parent.width
                visible: phone.shown
                title: qsTr("Phone")
                Item {
                    width: parent.width
                    height: phone.height + 18
                    SectionSlot {
                        id: phone
                        x: 10
                        y: 9
                        width: parent.width - 20
                        sections: root.sections
                        place: "telegram"
                        actions: root.controls
                        onScreen: root.visible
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
            Item { width: 1; height: 2 }
        }
    }
    Item {
        id: pageFooter
        width: parent.width
        height: 10 + 24 + 10
        Rectangle { width: parent.width; height: 1; color: Brand.tint(Brand.white, 0.08) }
        Text {
            objectName: "version"
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            text: root.controls.version
            font.pixelSize: 11
            color: Brand.tint(Brand.white, 0.6)
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            FooterLink { objectName: "helpLink"; symbol: "questionmark.circle"; title: qsTr("Help"); onAction: root.controls.showHelp() }
            FooterLink { objectName: "quitLink"; symbol: "power"; title: qsTr("Quit"); onAction: root.controls.quit() }
        }
    }
}
