import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The clipboard history in a panel: a header with the count and two pill
// actions, then one row per recent copy. A click on a row copies its text
// again. Takes no room while the history is off or empty.
Item {
    id: root

    // A ClipboardSectionModel.
    property var section
    // Whether the panel it sits in is drawn dark.
    property bool isDark: false

    Theme { id: theme; isDark: root.isDark }

    visible: section !== null && section !== undefined && section.shown
    implicitWidth: 360
    implicitHeight: visible ? content.implicitHeight + 14 : 0
    onVisibleChanged: if (visible) section.appeared()
    Component.onCompleted: {
        if (visible)
            section.appeared()
        if (agesOnScreen)
            section.setAgesShownIn(root, true)
    }
    // While the rows show on screen their ages ("now", "5m") are reckoned afresh.
    readonly property bool agesOnScreen: visible && Window.window !== null && Window.visibility !== Window.Hidden
    onAgesOnScreenChanged: if (section) section.setAgesShownIn(root, agesOnScreen)

    Column {
        id: content
        x: 16
        width: root.width - 32
        spacing: 6

        // Header.
        Item {
            width: parent.width
            height: 20
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "doc.on.clipboard"
                    pixelSize: 11 * 1.2
                    font.weight: Font.DemiBold
                    color: theme.textSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Clipboard"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: theme.textSecondary
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Pill {
                    visible: root.section && root.section.showsExpand
                    label: root.section ? root.section.expandLabel : ""
                    help: root.section ? root.section.expandHelp : ""
                    onClicked: root.section.toggleExpanded()
                }
                Pill {
                    label: "Clear"
                    help: "Remove everything from the clipboard history"
                    onClicked: root.section.clear()
                }
            }
        }

        // Rows: collapsed as they are, expanded in a scroll area of at most 220.
        Flickable {
            id: scroller
            width: parent.width
            height: root.section && root.section.expanded ? Math.min(220, rowColumn.implicitHeight)
                                                          : rowColumn.implicitHeight
            contentWidth: width
            contentHeight: rowColumn.implicitHeight
            interactive: contentHeight > height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

            Column {
                id: rowColumn
                width: scroller.width
                spacing: 4
                // One row per place, kept while only the clips change, so
                // that a row held down across a change still takes the click.
                Repeater {
                    model: root.section ? root.section.rows.length : 0
                    delegate: ClipRow {
                        required property int index
                        objectName: "clipRow" + index
                        width: rowColumn.width
                        clip_: root.section && index < root.section.rows.length ? root.section.rows[index] : ({})
                    }
                }
            }
        }
    }

    component Pill: Item {
        id: pill
        property string label
        property string help
        signal clicked()
        width: pillText.implicitWidth + 16
        height: 20
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Brand.tint(theme.foreground, 0.07)
        }
        Text {
            id: pillText
            anchors.centerIn: parent
            text: pill.label
            font.pixelSize: 11
            font.weight: Font.Medium
            color: theme.textSecondary
        }
        MouseArea {
            id: pillMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: pill.clicked()
        }
        TBFocusable {
            controlRadius: height / 2
            onActivated: pill.clicked()
        }
        TBToolTip {
            shown: pillMouse.containsMouse
            text: pill.help
        }
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: pill.clicked()
    }

    component ClipRow: Item {
        id: row
        property var clip_: ({})
        readonly property bool hovering: rowMouse.containsMouse

        height: Math.max(22, previewText.implicitHeight) + 10
        readonly property string words: row.clip_.words !== undefined ? row.clip_.words : ""
        // A row copies its clip again: a button named by its first words.
        Accessible.role: Accessible.Button
        Accessible.name: row.words
        Accessible.description: row.clip_.tooltip !== undefined ? row.clip_.tooltip : ""
        Accessible.onPressAction: if (row.clip_.id !== undefined) root.section.copy(row.clip_.id)

        Rectangle {
            anchors.fill: parent
            radius: 9
            color: row.hovering ? theme.fillHover : theme.fillSubtle
        }
        MouseArea {
            id: rowMouse
            // The clip the press landed on is the one copied.
            property string pressedId
            anchors.fill: parent
            hoverEnabled: true
            onPressed: pressedId = row.clip_.id !== undefined ? row.clip_.id : ""
            onClicked: if (pressedId !== "") root.section.copy(pressedId)
        }
        TBFocusable {
            controlRadius: 9
            onActivated: if (row.clip_.id !== undefined) root.section.copy(row.clip_.id)
        }
        TBToolTip {
            shown: row.hovering && !copyButton.hovering && !removeButton.hovering
            delay: 800
            text: row.clip_.tooltip !== undefined ? row.clip_.tooltip : ""
        }

        Row {
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            TBIconTile {
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                filled: false
                symbol: row.clip_.isLink ? "link" : "text.alignleft"
                tint: row.clip_.isLink ? Brand.blue : Brand.violet
            }
            Text {
                id: previewText
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - ageText.width - 22 - 22 - 4 * 8
                text: row.clip_.preview !== undefined ? row.clip_.preview : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: theme.foreground
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: ageText
                objectName: "clipAge"
                anchors.verticalCenter: parent.verticalCenter
                text: row.clip_.age !== undefined ? row.clip_.age : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Brand.tint(theme.foreground, 0.3)
            }
            TBIconButton {
                id: copyButton
                objectName: "clipCopyButton"
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                foreground: theme.foreground
                systemName: row.clip_.copied ? "checkmark" : "doc.on.doc"
                help: row.clip_.copied ? "Copied" : "Copy"
                // Which clip it copies, among the rows' alike buttons.
                spokenName: help + ": " + row.words
                onAction: root.section.copy(row.clip_.id)
            }
            TBIconButton {
                id: removeButton
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                foreground: theme.foreground
                systemName: "xmark"
                help: "Remove from history"
                spokenName: help + ": " + row.words
                onAction: root.section.remove(row.clip_.id)
            }
        }
    }
}
