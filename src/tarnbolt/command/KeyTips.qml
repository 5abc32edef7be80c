import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The key-tip pills: the voice key, gestures and the Telegram remote. Each
// pill is {id, symbol, tint, text, tooltip, newBadge, clickable,
// leadingPadding, trailingPadding}; the row wraps when it is too narrow.
// Every pill is a stop of the keyboard, so that a screen reader reads it
// out; Space and Return press the ones that act.
Flow {
    id: root

    property var pills: []
    property color foreground: "white"

    signal pillClicked(string id)

    spacing: 6

    Repeater {
        model: root.pills
        Item {
            id: pill
            readonly property bool telegram: modelData.id === "telegram"
            objectName: "keyTip_" + modelData.id
            implicitWidth: modelData.leadingPadding + content.implicitWidth + modelData.trailingPadding
            implicitHeight: 24
            width: implicitWidth
            height: 24
            Accessible.role: modelData.clickable ? Accessible.Button : Accessible.StaticText
            Accessible.name: modelData.text
            Accessible.description: modelData.tooltip
            Accessible.focusable: true
            Accessible.onPressAction: if (modelData.clickable) root.pillClicked(modelData.id)

            // The Telegram pill's blue glow.
            Rectangle {
                visible: pill.telegram
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: -2
                radius: height / 2
                color: Brand.tint(Brand.blue, 0.3)
            }
            GradientFill {
                visible: pill.telegram
                anchors.fill: parent
                radius: height / 2
                colors: [Brand.blue, Brand.deepBlue]
            }
            Rectangle {
                visible: !pill.telegram
                anchors.fill: parent
                radius: height / 2
                readonly property color tint: Brand.color(modelData.tint)
                color: Brand.tint(tint, 0.12)
            }
            Row {
                id: content
                x: modelData.leadingPadding
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: modelData.symbol
                    pixelSize: 11
                    font.weight: Font.Bold
                    color: pill.telegram ? "white" : Brand.color(modelData.tint)
                }
                Text {
                    objectName: "text"
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.text
                    font.pixelSize: 11
                    font.weight: pill.telegram ? Font.DemiBold : Font.Medium
                    color: pill.telegram ? "white" : root.foreground
                }
                Rectangle {
                    visible: modelData.newBadge
                    anchors.verticalCenter: parent.verticalCenter
                    width: badge.implicitWidth + 10
                    height: 14
                    radius: 7
                    color: "white"
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: qsTr("NEW")
                        font.pixelSize: 9
                        font.weight: Font.Black
                        font.letterSpacing: 0.4
                        color: Brand.blue
                    }
                }
            }
            TBFocusable {
                controlRadius: height / 2
                onActivated: if (modelData.clickable) root.pillClicked(modelData.id)
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: modelData.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: if (modelData.clickable) root.pillClicked(modelData.id)
            }
            TBToolTip {
                shown: mouse.containsMouse && modelData.tooltip.length > 0
                text: modelData.tooltip
            }
        }
    }
}
