import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The Help window's content: the header, the getting-started tips, the
// questions and answers, and the way to reach support. `content` is the
// HelpContent.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject content
    property bool dark: false
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary

    Rectangle { anchors.fill: parent; color: theme.panelSurface }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        // The column with its margins above and below.
        contentHeight: column.implicitHeight + 56
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Column {
            id: column
            x: 28
            y: 28
            width: scroll.availableWidth - 56
            spacing: 24

            // Header.
            Row {
                spacing: 14
                LogoBadge { width: 52; height: 52 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text { text: qsTr("Tarnbolt Help"); font.pixelSize: 24; font.weight: Font.Bold; color: root.fg }
                    Text { text: qsTr("Everything you need to get going."); font.pixelSize: 13; color: root.secondary }
                }
            }

            HelpSection {
                width: parent.width
                title: qsTr("Getting started")
                fg: root.fg
                Column {
                    width: parent.width
                    spacing: 14
                    Repeater {
                        model: root.content.gettingStarted
                        Row {
                            required property var modelData
                            width: parent.width
                            spacing: 12
                            TBIconTile { symbol: modelData.symbol; tint: Brand.color(modelData.tint); size: 30; filled: true }
                            Column {
                                width: parent.width - 42
                                spacing: 3
                                Text { width: parent.width; text: modelData.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: root.fg; wrapMode: Text.WordWrap }
                                Text { width: parent.width; text: modelData.detail; font.pixelSize: 13; color: root.secondary; wrapMode: Text.WordWrap }
                            }
                        }
                    }
                }
            }

            HelpSection {
                width: parent.width
                title: qsTr("Frequently asked questions")
                fg: root.fg
                Column {
                    objectName: "faq"
                    width: parent.width
                    Repeater {
                        id: faq
                        model: root.content.faq
                        Column {
                            id: topic
                            required property var modelData
                            required property int index
                            property bool expanded: false
                            objectName: "faq_" + index
                            width: parent.width
                            Item {
                                width: parent.width
                                height: question.implicitHeight + 12
                                Symbol {
                                    id: triangle
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron.right"
                                    pixelSize: 11
                                    rotation: topic.expanded ? 90 : 0
                                    color: root.secondary
                                    Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                }
                                Text {
                                    id: question
                                    anchors.left: triangle.right
                                    anchors.leftMargin: 8
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: topic.modelData.question
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    wrapMode: Text.WordWrap
                                    color: root.fg
                                }
                                MouseArea {
                                    objectName: "question"
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: topic.expanded = !topic.expanded
                                }
                                TBFocusable {
                                    controlRadius: 4
                                    Accessible.role: Accessible.Button
                                    Accessible.name: topic.modelData.question
                                    onActivated: topic.expanded = !topic.expanded
                                }
                            }
                            TextEdit {
                                objectName: "answer"
                                visible: topic.expanded
                                x: 19
                                width: parent.width - 19
                                topPadding: 4
                                bottomPadding: 8
                                text: topic.modelData.answer
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WordWrap
                                font.pixelSize: 13
                                color: root.secondary
                            }
                            Rectangle {
                                objectName: "divider"
                                visible: topic.index < faq.count - 1
                                width: parent.width
                                height: 1
                                color: theme.hairline
                            }
                        }
                    }
                }
            }

            HelpSection {
                width: parent.width
                title: qsTr("Still need help?")
                fg: root.fg
                Column {
                    width: parent.width
                    spacing: 12
                    Text {
                        width: parent.width
                        text: qsTr("Write to us and a person will reply. Your app and system versions are added to the email automatically.")
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                        color: root.secondary
                    }
                    Row {
                        spacing: 10
                        HelpButton {
                            objectName: "contactSupport"
                            title: qsTr("Contact Support")
                            symbol: "envelope"
                            prominent: true
                            fg: root.fg
                            onClicked: root.content.contactSupport()
                        }
                        HelpButton { objectName: "website"; title: qsTr("Website"); fg: root.fg; onClicked: root.content.openWebsite() }
                        HelpButton { objectName: "privacy"; title: qsTr("Privacy Policy"); fg: root.fg; onClicked: root.content.openPrivacy() }
                    }
                    TextEdit {
                        objectName: "supportAddress"
                        text: root.content.supportAddress
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 12
                        color: root.secondary
                    }
                }
            }
            Item { width: 1; height: 4 }
        }
    }
}
