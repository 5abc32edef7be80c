import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// One gesture of the list: its drawn letter, what it does, the test, edit
// and delete buttons and its switch. `row` is one of the page's rows.
Item {
    id: root

    required property var row
    property bool dark: false

    signal toggled(bool on)
    signal test()
    signal edit()
    signal remove()

    Theme { id: theme; isDark: root.dark }
    readonly property bool on: root.row.isEnabled
    readonly property bool hovering: hover.hovered

    implicitHeight: content.implicitHeight + 20
    objectName: "gestureRow_" + root.row.letter

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.hovering ? theme.fillHover : theme.fillSubtle
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onDoubleTapped: root.edit()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    Menu {
        id: menu
        MenuItem { text: qsTr("Test"); onTriggered: root.test() }
        MenuItem { text: qsTr("Edit…"); onTriggered: root.edit() }
        MenuSeparator {}
        MenuItem { text: qsTr("Delete"); onTriggered: root.remove() }
    }

    Row {
        id: content
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24
        spacing: 14

        LetterGlyph {
            anchors.verticalCenter: parent.verticalCenter
            letter: root.row.letter
            points: root.row.points
            size: 46
            tint: root.on ? Brand.violet : theme.textSecondary
            progress: 1
            showsLetter: true
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 46 - 14 - buttons.width - toggle.width - 3 * 14
            spacing: 4
            opacity: root.on ? 1 : 0.5
            Row {
                spacing: 7
                width: parent.width
                GestureActionIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icons: root.row.icons
                    isRequest: root.row.isRequest
                    size: 20
                    symbol: "sparkles"
                    tint: Brand.violet
                    missingTint: theme.textSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - 7 - 60)
                    text: root.row.title
                    elide: Text.ElideRight
                    font.pixelSize: 13.5 * 1.2
                    font.weight: Font.DemiBold
                    color: theme.foreground
                }
            }
            Row {
                objectName: "rowSubtitle"
                spacing: 4
                readonly property bool warning: root.row.notice !== "" || root.row.notInstalled
                readonly property string text: root.row.notice !== "" ? root.row.notice
                    : root.row.notInstalled ? qsTr("Not installed on this computer")
                    : root.on ? root.row.summary : qsTr("Off")
                Symbol {
                    visible: parent.warning
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.row.notice !== "" ? "exclamationmark.circle.fill" : "exclamationmark.circle"
                    pixelSize: 11.5 * 1.2
                    color: Brand.orange
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, texts.width - 20)
                    elide: Text.ElideRight
                    text: parent.text
                    font.pixelSize: 11.5 * 1.2
                    color: parent.warning ? Brand.orange : theme.textSecondary
                }
            }
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            opacity: root.hovering ? 1 : 0.55
            Repeater {
                model: [
                    { symbol: "play.fill", help: root.row.testHelp, name: "test" },
                    { symbol: "pencil", help: qsTr("Edit"), name: "edit" },
                    { symbol: "trash", help: qsTr("Delete"), name: "delete" }
                ]
                Item {
                    required property var modelData
                    objectName: modelData.name + "Button"
                    width: 26
                    height: 26
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.help
                    Accessible.onPressAction: press()
                    function press() {
                        if (modelData.name === "test") root.test()
                        else if (modelData.name === "edit") root.edit()
                        else root.remove()
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: buttonMouse.containsMouse ? theme.fillHover : "transparent"
                    }
                    Symbol {
                        anchors.centerIn: parent
                        name: modelData.symbol
                        pixelSize: 11.5 * 1.2
                        font.weight: Font.DemiBold
                        color: theme.textSecondary
                    }
                    MouseArea {
                        id: buttonMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: parent.press()
                    }
                    TBFocusable { controlRadius: 6; onActivated: parent.press() }
                    TBToolTip {
                        shown: buttonMouse.containsMouse
                        text: modelData.help
                    }
                }
            }
        }
        GestureSwitch {
            id: toggle
            objectName: "rowSwitch"
            anchors.verticalCenter: parent.verticalCenter
            checked: root.on
            foreground: theme.foreground
            help: root.on ? qsTr("Turn this gesture off") : qsTr("Turn this gesture on")
            onToggled: (value) => root.toggled(value)
        }
    }
}
