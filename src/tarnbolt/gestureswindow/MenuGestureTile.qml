import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// One gesture in the menu-bar panel: a click runs its action now (also
// when it is off; then it is drawn faded, with a grey glyph).
Item {
    id: root

    required property var tile

    signal run()

    Theme { id: theme; isDark: true }
    readonly property bool on: root.tile.isEnabled
    readonly property bool hovering: mouse.containsMouse

    objectName: "tile_" + root.tile.letter
    implicitHeight: 40 + 18
    opacity: root.on ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: root.tile.tooltip
    Accessible.onPressAction: root.run()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.hovering ? theme.fillHover : theme.fillSubtle
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 18
        spacing: 10
        LetterGlyph {
            anchors.verticalCenter: parent.verticalCenter
            letter: root.tile.letter
            points: root.tile.points
            size: 40
            tint: root.on ? Brand.violet : theme.textSecondary
            progress: 1
            showsLetter: true
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 50
            spacing: 3
            GestureActionIcon {
                icons: root.tile.icons
                isRequest: root.tile.isRequest
                size: 16
                symbol: "sparkles"
                tint: Brand.violet
                missingTint: theme.textSecondary
            }
            Text {
                width: parent.width
                text: root.tile.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12.5 * 1.2
                font.weight: Font.DemiBold
                color: theme.foreground
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.run()
    }
    TBFocusable {
        controlRadius: 12
        onActivated: root.run()
    }
    TBToolTip {
        shown: mouse.containsMouse
        text: root.tile.tooltip
    }
}
