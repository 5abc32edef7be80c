import QtQuick
import QtQuick.Layouts
import Tarnbolt.DesignKit

// "Control from Telegram": link a Telegram account, watch the link being
// made, switch the remote on and off, open the bot's chat and unlink.
// Everything it shows and does goes through `state` (a TelegramSection); its
// place tells the state when it comes on screen (`appeared()`).
Item {
    id: root

    required property QtObject state
    // The place's actions (unused: the section acts through its state).
    property var actions: null
    // Drawn for a dark surface unless the embedding page says otherwise.
    property bool dark: true

    Theme {
        id: theme
        isDark: root.dark
    }

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    // The section's three text styles.
    component Note: Text {
        Layout.fillWidth: true
        font.pixelSize: 12
        color: theme.textSecondary
        wrapMode: Text.Wrap
    }
    component Pill: Rectangle {
        id: pill
        property string title
        property bool prominent: false
        signal tapped()
        implicitWidth: pillLabel.implicitWidth + 24
        implicitHeight: 24
        radius: 12
        color: pill.prominent ? Brand.violet : Brand.tint(Brand.violet, 0.1)
        Text {
            id: pillLabel
            anchors.centerIn: parent
            text: pill.title
            font.pixelSize: 12
            font.weight: Font.Medium
            color: pill.prominent ? Brand.white : Brand.violet
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: pill.tapped()
        }
        TBFocusable {
            controlRadius: pill.radius
            onActivated: pill.tapped()
        }
        Accessible.role: Accessible.Button
        Accessible.name: pill.title
        Accessible.onPressAction: pill.tapped()
    }
    component LinkText: Text {
        id: link
        signal tapped()
        font.pixelSize: 12
        font.weight: Font.Medium
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: link.tapped()
        }
        TBFocusable {
            controlRadius: 4
            onActivated: link.tapped()
        }
        Accessible.role: Accessible.Button
        Accessible.name: link.text
        Accessible.onPressAction: link.tapped()
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            TBIconTile {
                symbol: "paperplane.fill"
                tint: Brand.blue
                size: 22
                filled: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    text: "Control from Telegram"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: theme.foreground
                }
                Text {
                    objectName: "telegramSubtitle"
                    Layout.fillWidth: true
                    text: root.state.subtitle
                    font.pixelSize: 11
                    color: theme.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            // A small switch in the brand's violet.
            Rectangle {
                objectName: "telegramSwitch"
                visible: root.state.linked
                implicitWidth: 30
                implicitHeight: 18
                radius: 9
                color: root.state.enabled ? Brand.violet : theme.stroke
                Rectangle {
                    y: 2
                    x: root.state.enabled ? parent.width - width - 2 : 2
                    width: 14
                    height: 14
                    radius: 7
                    color: Brand.white
                    Behavior on x {
                        NumberAnimation {
                            duration: 120
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.state.enabled = !root.state.enabled
                }
                TBFocusable {
                    controlRadius: 9
                    onActivated: root.state.enabled = !root.state.enabled
                }
                Accessible.role: Accessible.CheckBox
                Accessible.name: "Control from Telegram"
                Accessible.checkable: true
                Accessible.checked: root.state.enabled
                Accessible.onToggleAction: root.state.enabled = !root.state.enabled
                Accessible.onPressAction: root.state.enabled = !root.state.enabled
            }
        }

        // Not connected.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: !root.state.linked && !root.state.linking
            Note {
                text: "Message Tarnbolt on Telegram and it does it on this computer. Only your Telegram account can control it."
            }
            Pill {
                objectName: "telegramConnect"
                title: "Connect Telegram"
                prominent: true
                onTapped: root.state.connectAccount()
            }
        }

        // Linking.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: !root.state.linked && root.state.linking
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                TBSpinner {
                    size: 12
                    lineWidth: 1.5
                    color: theme.textSecondary
                }
                Note {
                    text: "In Telegram, tap Start to finish connecting."
                }
            }
            RowLayout {
                spacing: 12
                Pill {
                    title: "Open Telegram again"
                    onTapped: root.state.connectAccount()
                }
                LinkText {
                    objectName: "telegramCancel"
                    text: "Cancel"
                    color: theme.textSecondary
                    onTapped: root.state.cancelLinking()
                }
            }
        }

        // Connected.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: root.state.linked
            Note {
                objectName: "telegramConnected"
                text: root.state.connectedText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Pill {
                    visible: root.state.showsOpenChat
                    title: "Open chat"
                    onTapped: root.state.openChat()
                }
                Item {
                    Layout.fillWidth: true
                }
                LinkText {
                    objectName: "telegramDisconnect"
                    text: root.state.disconnectLabel
                    color: Brand.tint(Brand.red, 0.85)
                    onTapped: root.state.tapDisconnect()
                }
            }
        }

        Note {
            objectName: "telegramError"
            visible: root.state.errorText !== ""
            text: root.state.errorText
            color: Brand.tint(Brand.red, 0.85)
        }
    }
}
