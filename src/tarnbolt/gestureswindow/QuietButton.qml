import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A small bordered button with an optional symbol before its title.
Item {
    id: root

    property string title
    property string symbol
    property string help
    property bool dark: false

    signal clicked()

    Theme { id: theme; isDark: root.dark }
    implicitWidth: content.implicitWidth + 20
    implicitHeight: 26
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: if (root.enabled) root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: mouse.containsMouse && root.enabled ? theme.fillHover : theme.fillSubtle
        border.width: 1
        border.color: theme.stroke
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            visible: root.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            pixelSize: 12 * 1.2
            color: theme.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: 12 * 1.2
            font.weight: Font.Medium
            color: theme.foreground
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    TBFocusable { controlRadius: 8; onActivated: root.clicked() }
    TBToolTip {
        shown: mouse.containsMouse && root.help !== ""
        text: root.help
    }
}
