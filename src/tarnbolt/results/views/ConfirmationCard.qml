import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// Holds a risky shell command back until the user allows or cancels it. The
// whole command can be read (it scrolls when long) and selected before the
// choice; only a click on "Allow" runs it, no key does. A command that has
// already run in a sandbox shows what allowing it changes (its effects row):
// Allow applies that, Cancel throws it away. A question of the program's own
// (restart a browser) shows its text alone with "No" and "Yes".
Item {
    id: root

    property string description
    property string command
    property bool undoable: true
    // Applying what already ran keeps every file it replaces or deletes.
    property bool keepsUndo: false
    // A question of the program's own, answered Yes or No: no heading, no command.
    property bool isQuestion: false
    // What the command, already run in a sandbox, would change: a summary
    // line per kind, then the paths.
    property var effects: []
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    // The command's box grows up to this many lines, then scrolls.
    readonly property int visibleCommandLines: 8

    signal decide(bool allow)

    implicitHeight: column.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Brand.tint(Brand.orange, 0.10)
        border.width: 1
        border.color: Brand.tint(Brand.orange, 0.35)
    }
    Column {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 10

        Row {
            visible: !root.isQuestion
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.shield.fill"
                pixelSize: 13
                color: Brand.orange
            }
            Text {
                objectName: "confirmationHeading"
                anchors.verticalCenter: parent.verticalCenter
                text: root.keepsUndo ? qsTr("Undo puts these files back")
                    : root.undoable ? qsTr("Check this before it runs") : qsTr("This can't be easily undone")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.orange
            }
        }
        Text {
            objectName: "confirmationDescription"
            width: parent.width
            text: root.description
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: root.fg
        }
        Flickable {
            id: commandBox
            objectName: "confirmationCommandBox"
            visible: root.command.length > 0
            width: parent.width
            height: Math.min(commandText.implicitHeight, commandText.font.pixelSize * 1.35 * root.visibleCommandLines)
            contentWidth: width
            contentHeight: commandText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: commandBox.contentHeight > commandBox.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
            TextEdit {
                id: commandText
                objectName: "confirmationCommand"
                width: commandBox.width - 10
                text: root.command
                readOnly: true
                selectByMouse: true
                // At spaces where it can: a flag or a path breaks only when it is
                // longer than the line (the command copies exactly as it runs).
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 11
                color: Brand.tint(root.fg, 0.6)
                selectionColor: Brand.tint(Brand.orange, 0.45)
                selectedTextColor: root.fg
            }
        }
        Column {
            objectName: "confirmationEffects"
            visible: root.effects.length > 0
            width: parent.width
            spacing: 3
            Repeater {
                model: root.effects
                Text {
                    objectName: "confirmationEffect"
                    width: parent.width
                    text: modelData
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideMiddle
                    font.pixelSize: 12
                    font.weight: index === 0 ? Font.DemiBold : Font.Normal
                    color: index === 0 ? root.fg : Brand.tint(root.fg, 0.75)
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Repeater {
                model: root.isQuestion ? [{ text: qsTr("No"), allow: false }, { text: qsTr("Yes"), allow: true }]
                                   : [{ text: qsTr("Cancel"), allow: false }, { text: qsTr("Allow"), allow: true }]
                Item {
                    objectName: modelData.allow ? "allowButton" : "cancelButton"
                    width: label.implicitWidth + (modelData.allow ? 32 : 28)
                    height: 30
                    // Tab passes over it while the card is hidden; a binding here would
                    // try to change it on the focused button as the card goes.
                    activeFocusOnTab: true
                    // Space presses the choice Tab is on; Return, typed for a
                    // request, never allows the command.
                    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) root.decide(modelData.allow) }
                    Keys.onReturnPressed: if (!modelData.allow) root.decide(false)
                    Keys.onEnterPressed: if (!modelData.allow) root.decide(false)
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.text
                    Accessible.onPressAction: root.decide(modelData.allow)
                    TBFocusRing { controlRadius: 15 }
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: modelData.allow ? (root.isQuestion ? Brand.blue : Brand.red) : Brand.tint(root.fg, 0.08)
                    }
                    Text {
                        id: label
                        objectName: "text"
                        anchors.centerIn: parent
                        text: modelData.text
                        font.pixelSize: 13
                        font.weight: modelData.allow ? Font.DemiBold : Font.Medium
                        color: modelData.allow ? "white" : root.fg
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.decide(modelData.allow)
                    }
                }
            }
        }
    }
}
