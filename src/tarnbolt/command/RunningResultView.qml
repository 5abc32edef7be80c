import QtQuick
import Tarnbolt.DesignKit

// The result area's card while a request runs: a breathing sparkles badge,
// the status line, a short note and the Stop control.
Item {
    id: root

    property string message
    property string subtitle
    property color green: Brand.runningGreen
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    property real phase: 0

    signal stop()

    implicitHeight: 38 + 24

    SequentialAnimation on phase {
        running: root.visible && root.Window.visibility !== Window.Hidden
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 850; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 850; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Brand.tint(root.fg, 0.025 + 0.02 * root.phase)
        border.width: 1
        border.color: Brand.tint(root.green, 0.10 + 0.12 * root.phase)
    }
    Rectangle {
        id: badge
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 19
        color: Brand.tint(root.green, 0.12)
        Symbol {
            anchors.centerIn: parent
            name: "sparkles"
            pixelSize: 17
            font.weight: Font.DemiBold
            color: root.green
            scale: 0.92 + 0.16 * root.phase
        }
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: stopButton.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "runningMessage"
            width: parent.width
            text: root.message
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            color: Brand.tint(root.fg, 0.84)
        }
        Text {
            objectName: "runningSubtitle"
            width: parent.width
            text: root.subtitle
            font.pixelSize: 11
            font.weight: Font.Medium
            elide: Text.ElideRight
            color: Brand.tint(root.fg, 0.55)
        }
    }
    StopRequestButton {
        id: stopButton
        objectName: "stopButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        onAction: root.stop()
    }
}
