import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A small link of the popover's footers: symbol and title in the secondary
// colour, primary on a faint capsule under the pointer. A click runs `action`.
Item {
    id: root

    property string symbol
    property string title
    property string help
    property color foreground: "white"
    readonly property bool hovering: mouse.containsMouse

    signal action()

    implicitWidth: 8 + row.implicitWidth + 8
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.onPressAction: root.action()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(root.foreground, root.hovering ? 0.08 : 0)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            pixelSize: 10 * 1.2
            font.weight: Font.DemiBold
            color: Brand.tint(root.foreground, root.hovering ? 1 : 0.6)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Brand.tint(root.foreground, root.hovering ? 1 : 0.6)
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.action()
    }
    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.action()
    }
    TBToolTip {
        shown: root.help.length > 0 && mouse.containsMouse
        text: root.help
    }
}
