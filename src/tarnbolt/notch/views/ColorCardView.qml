import QtQuick
import Tarnbolt.DesignKit

// A picked colour: its swatch springing in and "Copied" beside the notch,
// then the hex code (selectable), its decimal values, and buttons to pick
// another colour and to close.
Column {
    id: root

    property string hex
    property string rgb
    property color color: Brand.black
    property real notchBar: 0
    property real notchHeight: 0
    property bool popped: false

    signal pickAgain()
    signal close()

    spacing: 6

    Component.onCompleted: pop.start()
    SequentialAnimation {
        id: pop
        PauseAnimation { duration: 100 }
        PropertyAction { target: root; property: "popped"; value: true }
    }

    NotchBar {
        width: root.width
        height: root.notchHeight
        spacing: root.notchBar
        leading: Rectangle {
            objectName: "colourSwatch"
            width: 20
            height: 20
            radius: 10
            color: root.color
            border.width: 1
            border.color: Brand.tint(Brand.white, 0.35)
            scale: root.popped ? 1 : 0.2
            Behavior on scale { SpringAnimation { spring: 5; damping: 0.25; epsilon: 0.01 } }
        }
        trailing: Row {
            spacing: 4
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "checkmark"; pixelSize: 12; font.weight: Font.DemiBold; color: Brand.green }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Copied")
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Brand.green
            }
        }
    }
    Item {
        width: root.width
        height: Math.max(hexText.implicitHeight, 22)

        TextEdit {
            id: hexText
            objectName: "colourHex"
            anchors.verticalCenter: parent.verticalCenter
            text: root.hex
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Brand.white
            selectionColor: Brand.tint(Brand.blue, 0.6)
        }
        Text {
            anchors.left: hexText.right
            anchors.leftMargin: 10
            anchors.baseline: hexText.baseline
            text: root.rgb
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Brand.tint(Brand.white, 0.55)
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            NotchIconButton { symbol: "eyedropper"; help: qsTr("Pick another color"); onActivated: root.pickAgain() }
            NotchIconButton { symbol: "xmark"; help: qsTr("Close"); onActivated: root.close() }
        }
    }
}
