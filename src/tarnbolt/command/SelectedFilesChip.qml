import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The files the user dropped: up to three stacked file icons, the title and
// subtitle, and a button that clears them. Texts come from the presenter.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    property string title
    property string subtitle
    property string tooltip
    // The symbols of the first three files, first on top.
    property var icons: []
    property real iconStackWidth: 26
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    signal remove()

    implicitWidth: Math.min(320, 6 + row.implicitWidth + 8)
    implicitHeight: row.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Brand.tint(Brand.violet, root.dark ? 0.16 : 0.08)
        border.width: 1
        border.color: Brand.tint(Brand.violet, 0.25)
    }
    HoverHandler { id: chipHover }
    Row {
        id: row
        x: 6
        y: 5
        spacing: 8
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: root.iconStackWidth
            height: 28
            Repeater {
                model: root.icons
                Rectangle {
                    x: 5 * index
                    y: 2 - 2 * index
                    z: -index
                    width: 26
                    height: 26
                    radius: 6
                    color: theme.chipSurface
                    border.width: 1
                    border.color: Brand.tint(root.fg, 0.15)
                    Symbol { anchors.centerIn: parent; name: modelData; pixelSize: 15; color: Brand.violet }
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(Math.max(titleText.implicitWidth, subtitleText.implicitWidth), 320 - 14 - root.iconStackWidth - 16 - 16)
            Text {
                id: titleText
                objectName: "selectedFilesTitle"
                width: parent.width
                text: root.title
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                color: root.fg
            }
            Text {
                id: subtitleText
                objectName: "selectedFilesSubtitle"
                width: parent.width
                text: root.subtitle
                font.pixelSize: 10
                elide: Text.ElideMiddle
                color: theme.textSecondary
            }
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "xmark.circle.fill"
            pixelSize: 15
            color: Brand.tint(root.fg, 0.33)
            MouseArea {
                id: removeMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.remove()
            }
            TBToolTip {
                shown: removeMouse.containsMouse
                text: qsTr("Clear these files")
            }
        }
    }
    TBToolTip {
        shown: chipHover.hovered && !removeMouse.containsMouse
        text: root.tooltip
    }
}
