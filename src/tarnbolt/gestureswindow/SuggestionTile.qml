import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// A ready-made gesture, taken up with one click anywhere on the tile.
// `suggestion` is one of the hosts' suggestion maps.
Item {
    id: root

    required property var suggestion
    property bool dark: false

    signal add()

    Theme { id: theme; isDark: root.dark }
    readonly property bool hovering: mouse.containsMouse

    objectName: "suggestion_" + root.suggestion.letter
    implicitHeight: Math.max(36, texts.implicitHeight) + 16
    Accessible.role: Accessible.Button
    Accessible.name: root.suggestion.tooltip
    Accessible.onPressAction: root.add()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.hovering ? theme.fillHover : theme.fillSubtle
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 16
        spacing: 10
        LetterGlyph {
            anchors.verticalCenter: parent.verticalCenter
            letter: root.suggestion.letter
            points: root.suggestion.points
            size: 36
            tint: Brand.violet
            progress: 1
            showsLetter: true
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 36 - 24 - 20
            spacing: 3
            // A long title takes the lines it needs, a long detail a second one,
            // rather than being cut (a tile in the popover is narrow).
            Text {
                width: parent.width
                text: root.suggestion.title
                wrapMode: Text.Wrap
                font.pixelSize: 12.5 * 1.2
                font.weight: Font.DemiBold
                color: theme.foreground
            }
            Row {
                width: parent.width
                spacing: 4
                GestureActionIcon {
                    id: icon
                    anchors.verticalCenter: parent.verticalCenter
                    icons: root.suggestion.icons
                    isRequest: root.suggestion.isRequest
                    size: 13
                    symbol: root.suggestion.symbol
                    tint: root.suggestion.tint
                    missingTint: theme.textSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - icon.width - 4
                    text: root.suggestion.detail
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font.pixelSize: 11 * 1.2
                    color: theme.textSecondary
                }
            }
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            GradientFill {
                anchors.fill: parent
                visible: root.hovering
                radius: 12
                vertical: true
                colors: [Qt.lighter(Brand.violet, 1.12), Brand.violet]
            }
            Rectangle {
                anchors.fill: parent
                visible: !root.hovering
                radius: 12
                color: Brand.tint(Brand.violet, 0.14)
            }
            Symbol {
                anchors.centerIn: parent
                name: "plus"
                pixelSize: 11 * 1.2
                font.weight: Font.Bold
                color: root.hovering ? "white" : Brand.violet
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.add()
    }
    TBToolTip {
        shown: mouse.containsMouse
        text: root.suggestion.tooltip
    }

    TBFocusable {
        controlRadius: 12
        onActivated: root.add()
    }
}
