import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// Leads to turning gestures on: a W drawing itself over and over, what to
// do, and the button that turns gestures on.
Item {
    id: root

    property string text
    property var points: []
    property bool reduceMotion: false
    property bool dark: false
    property real progress: 0

    signal turnOn()

    Theme { id: theme; isDark: root.dark }
    objectName: "introCard"
    implicitHeight: Math.max(96, column.implicitHeight) + 36

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Brand.tint(Brand.violet, 0.08)
    }
    Row {
        x: 18
        y: 18
        width: parent.width - 36
        spacing: 18
        LetterGlyph {
            anchors.verticalCenter: parent.verticalCenter
            letter: "W"
            points: root.points
            size: 96
            tint: Brand.violet
            progress: root.reduceMotion ? 1 : root.progress
            showsLetter: false
        }
        Column {
            id: column
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 96 - 18
            spacing: 8
            Text {
                text: qsTr("Draw a letter, open an app")
                font.pixelSize: 16 * 1.2
                font.weight: Font.DemiBold
                color: theme.foreground
            }
            Text {
                width: parent.width
                text: root.text
                wrapMode: Text.Wrap
                font.pixelSize: 12.5 * 1.2
                color: theme.textSecondary
            }
            Item { width: 1; height: 2 }
            CardButton {
                objectName: "turnOnGestures"
                title: qsTr("Turn on gestures")
                tint: Brand.violet
                onClicked: root.turnOn()
            }
        }
    }
    // Draws the W from nothing to whole, again and again, from 0.3 s on.
    SequentialAnimation {
        running: !root.reduceMotion && root.visible
        loops: Animation.Infinite
        PropertyAction { target: root; property: "progress"; value: 0 }
        PauseAnimation { duration: 300 }
        NumberAnimation { target: root; property: "progress"; from: 0; to: 1; duration: 1600; easing.type: Easing.InOutQuad }
    }
}
