import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One-tap requests for the selected files, as violet capsules that wrap
// onto further rows. `suggestions` holds {id, label, symbol, prompt}.
Flow {
    id: root

    property var suggestions: []
    property string hovered

    signal picked(int index)

    spacing: 6

    Repeater {
        model: root.suggestions
        Item {
            id: capsule
            objectName: "fileSuggestion_" + modelData.id
            readonly property bool isHovered: root.hovered === modelData.id
            implicitWidth: 10 + content.implicitWidth + 10
            implicitHeight: 26
            width: implicitWidth
            height: 26

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Brand.tint(Brand.violet, capsule.isHovered ? 0.18 : 0.1)
            }
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 5
                Symbol { anchors.verticalCenter: parent.verticalCenter; name: modelData.symbol; pixelSize: 11; font.weight: Font.DemiBold; color: Brand.violet }
                Text {
                    objectName: "label"
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Brand.violet
                }
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                onEntered: root.hovered = modelData.id
                onExited: if (root.hovered === modelData.id) root.hovered = ""
                onClicked: root.picked(index)
            }
            TBToolTip {
                shown: mouse.containsMouse
                text: modelData.prompt
            }
        }
    }
}
