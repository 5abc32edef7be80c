import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// Stops a voice capture without sending it.
Item {
    id: root

    property color foreground: "white"
    readonly property bool isHovering: mouse.containsMouse

    signal action()

    implicitWidth: 11 + row.implicitWidth + 11
    implicitHeight: 30
    height: 30

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.foreground
        opacity: root.isHovering ? 0.12 : 0.06
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "xmark"; pixelSize: 11; font.weight: Font.Bold; color: root.foreground }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.foreground
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.action()
    }
    TBToolTip {
        shown: root.isHovering
        text: qsTr("Stop listening without sending (Esc)")
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Cancel")
    Accessible.onPressAction: root.action()
}
