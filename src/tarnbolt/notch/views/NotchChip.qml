import QtQuick
import Tarnbolt.DesignKit

// One tool chip of the prompt bar: the tool's symbol and its title on a
// capsule of white at 8 %, brighter under the pointer. The title is never cut.
Item {
    id: root

    property string symbol
    property string label
    readonly property bool hovering: area.containsMouse

    signal activated()

    implicitWidth: 9 + 12 + 6 + title.implicitWidth + 9
    implicitHeight: 26
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: root.activated()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(Brand.white, root.hovering ? 0.16 : 0.08)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        opacity: root.hovering ? 1.0 : 0.8
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            name: root.symbol
            pixelSize: 11
            font.weight: Font.DemiBold
            color: Brand.white
        }
        Text {
            id: title
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Brand.white
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activated()
    }
}
