import QtQuick
import Tarnbolt.DesignKit

// The island's capsule button: an optional symbol and a title in white, on
// white at 10 % (18 % under the pointer), or on the accent gradient when
// `prominent` (brightened under the pointer). `compact` is the small size.
Item {
    id: root

    property string title
    property string symbol
    property bool prominent: false
    property bool compact: false
    readonly property bool hovering: area.containsMouse

    signal activated()

    implicitWidth: label.implicitWidth + 2 * (compact ? 9 : 13)
    implicitHeight: compact ? 20 : 28
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: root.activated()

    Rectangle {
        anchors.fill: parent
        visible: !root.prominent
        radius: height / 2
        color: Brand.tint(Brand.white, root.hovering ? 0.18 : 0.10)
    }
    GradientFill {
        anchors.fill: parent
        visible: root.prominent
        radius: height / 2
        colors: Brand.runGradient
    }
    Rectangle {
        anchors.fill: parent
        visible: root.prominent && root.hovering
        radius: height / 2
        color: Brand.tint(Brand.white, 0.06)
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol !== ""
            name: root.symbol
            pixelSize: 11
            font.weight: Font.DemiBold
            color: Brand.white
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: root.compact ? 11 : 12
            font.weight: Font.DemiBold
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
