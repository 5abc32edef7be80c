import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The disk clean-up panel: the categories the scan measured, each with its
// checkbox, symbol, size and a bar against the largest; All/None, the
// selected total and Clean below; close in the header. Everything comes
// from the presenter; the panel keeps no state of its own.
Item {
    id: root
    objectName: "cleanupSideView"
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    property bool dark: true
    // The fill of the header badge and the enabled Clean button.
    readonly property color cleanStart: presenter.cleanGradient[0]
    readonly property color cleanEnd: presenter.cleanGradient[1]
    readonly property color fg: theme.foreground
    readonly property color secondary: theme.textSecondary
    readonly property color subtleFill: dark ? Brand.tint(Brand.white, 0.06) : Brand.tint(Brand.black, 0.04)
    readonly property color unselectedGrey: Qt.darker(Brand.white, 2)
    readonly property color subtleBorder: dark ? Brand.tint(Brand.white, 0.12) : Brand.tint(Brand.black, 0.08)

    implicitWidth: 340
    implicitHeight: 460

    component CleanFill: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: root.cleanStart }
        GradientStop { position: 1; color: root.cleanEnd }
    }

    // The panel: a window of its own beside the prompt panel's, all four
    // corners rounded at 20.
    Item {
        objectName: "panelChrome"
        anchors.fill: parent
        Rectangle {
            width: parent.width
            height: parent.height
            radius: 20
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Brand.tint(theme.sidePanelGradient[0], 0.97) }
                GradientStop { position: 1; color: Brand.tint(theme.sidePanelGradient[1], 0.97) }
            }
            border.width: 1
            border.color: root.dark ? Brand.tint(Brand.white, 0.12) : Brand.tint(Brand.black, 0.08)
        }
    }

    Column {
        anchors.fill: parent

        // Header: badge, title and subtitle, close.
        Item {
            id: header
            width: parent.width
            height: Math.max(28, titles.implicitHeight) + 16 + 12
            Rectangle {
                id: badge
                x: 16
                y: 16 + (header.height - 28 - 28) / 2
                width: 28
                height: 28
                radius: 14
                gradient: CleanFill {}
                Symbol { anchors.centerIn: parent; name: "leaf.fill"; pixelSize: 13; font.weight: Font.DemiBold; color: Brand.white }
            }
            Column {
                id: titles
                anchors.left: badge.right
                anchors.leftMargin: 10
                anchors.right: closeButton.left
                anchors.rightMargin: 10
                y: 16
                spacing: 1
                Text {
                    objectName: "cleanupTitle"
                    text: root.presenter.title
                    font.pixelSize: 15
                    font.bold: true
                    color: root.fg
                    elide: Text.ElideRight
                    width: parent.width
                }
                Text {
                    objectName: "cleanupSubtitle"
                    text: root.presenter.subtitle
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: root.secondary
                    wrapMode: Text.WordWrap
                    width: parent.width
                }
                Text {
                    objectName: "cleanupFailures"
                    visible: text.length > 0
                    text: root.presenter.failureNote
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Brand.orange
                    width: parent.width
                }
            }
            Item {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 16 + 3
                width: 22
                height: 22
                Rectangle { anchors.fill: parent; radius: 11; color: root.subtleFill; border.width: 0.5; border.color: root.subtleBorder }
                Symbol { anchors.centerIn: parent; name: "xmark"; pixelSize: 10; font.weight: Font.Bold; color: root.secondary }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.presenter.close() }
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Close")
            }
        }

        // Divider.
        Item {
            width: parent.width
            height: 1
            Rectangle {
                x: 16
                width: parent.width - 32
                height: 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Brand.tint(root.cleanStart, 0.3) }
                    GradientStop { position: 1; color: Brand.tint(root.cleanStart, 0) }
                }
            }
        }

        // Category list.
        ListView {
            id: list
            objectName: "categoryList"
            width: parent.width
            height: parent.height - header.height - 1 - footer.height
            clip: true
            model: root.presenter.rows
            spacing: 4
            topMargin: 10
            bottomMargin: 10
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                objectName: "categoryRow_" + modelData.name
                width: ListView.view.width
                height: 52
                opacity: modelData.dimmed ? 0.5 : 1
                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    radius: 8
                    color: root.subtleFill
                    Row {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 12
                        Symbol {
                            objectName: "checkbox"
                            anchors.verticalCenter: parent.verticalCenter
                            name: row.modelData.selected ? "checkmark.circle.fill" : "circle"
                            pixelSize: 16
                            color: row.modelData.selected ? row.modelData.color : root.unselectedGrey
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -4
                                cursorShape: Qt.PointingHandCursor
                                onClicked: root.presenter.toggle(row.index)
                            }
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: row.modelData.name
                            Accessible.checked: row.modelData.selected
                        }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            name: row.modelData.icon
                            pixelSize: 14
                            font.weight: Font.Medium
                            color: row.modelData.color
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 16 - 20 - 24
                            spacing: 4
                            Item {
                                width: parent.width
                                height: Math.max(nameText.implicitHeight, 14)
                                Text {
                                    id: nameText
                                    text: row.modelData.name
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: root.fg
                                    elide: Text.ElideRight
                                    width: parent.width - sizeText.implicitWidth - 8
                                }
                                TBSpinner {
                                    objectName: "spinner"
                                    visible: row.modelData.scanning
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 11
                                    lineWidth: 1.5
                                    color: root.secondary
                                }
                                Text {
                                    id: sizeText
                                    objectName: "sizeText"
                                    visible: !row.modelData.scanning
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.modelData.sizeText
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    font.family: "monospace"
                                    color: root.secondary
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 4
                                radius: 2
                                color: Brand.tint(row.modelData.color, 0.15)
                                Rectangle {
                                    objectName: "bar"
                                    width: parent.width * row.modelData.fraction
                                    height: 4
                                    radius: 2
                                    color: row.modelData.color
                                }
                            }
                        }
                    }
                }
            }
        }

        // Footer: All/None, the selected total, Clean.
        Item {
            id: footer
            width: parent.width
            height: 28 + 16
            Item {
                id: allNone
                objectName: "allNoneButton"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: allNoneRow.implicitWidth + 20
                height: allNoneRow.implicitHeight + 10
                Rectangle { anchors.fill: parent; radius: height / 2; color: root.subtleFill; border.width: 0.5; border.color: root.subtleBorder }
                Row {
                    id: allNoneRow
                    anchors.centerIn: parent
                    spacing: 4
                    Symbol { anchors.verticalCenter: parent.verticalCenter; name: root.presenter.allNoneSymbol; pixelSize: 11; font.weight: Font.DemiBold; color: root.secondary }
                    Text { objectName: "text"; anchors.verticalCenter: parent.verticalCenter; text: root.presenter.allNoneLabel; font.pixelSize: 11; font.weight: Font.Medium; color: root.secondary }
                }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.presenter.toggleAll() }
                Accessible.role: Accessible.Button
                Accessible.name: root.presenter.allNoneLabel
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: "selectedTotal"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.presenter.selectedSizeText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    font.family: "monospace"
                    color: root.secondary
                }
                Item {
                    id: cleanButton
                    objectName: "cleanButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: cleanRow.implicitWidth + 28
                    height: cleanRow.implicitHeight + 12
                    readonly property bool usable: root.presenter.cleanEnabled
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        visible: cleanButton.usable
                        gradient: CleanFill {}
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        visible: !cleanButton.usable
                        color: Brand.tint(root.unselectedGrey, 0.3)
                    }
                    Row {
                        id: cleanRow
                        anchors.centerIn: parent
                        spacing: 4
                        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "trash"; pixelSize: 11; font.weight: Font.DemiBold; color: Brand.white }
                        Text { objectName: "text"; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Clean"); font.pixelSize: 11; font.weight: Font.DemiBold; color: Brand.white }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: cleanButton.usable
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.presenter.clean()
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Clean")
                }
            }
        }
    }
}
