import QtQuick
import Tarnbolt.DesignKit

// The footer's buttons: the primary one black on a white capsule with a
// soft shadow, pressed in to 97 %; the secondary one white on a faint
// capsule that only brightens while pressed. A symbol may follow the label.
// `size` draws it smaller or larger at its real size (a scaled capsule would
// lose the round of its ends in the software renderer).
Item {
    id: root

    property bool primary: true
    property string label
    property string symbol
    property real size: 1
    readonly property bool pressed: mouse.pressed

    signal clicked()

    implicitWidth: content.implicitWidth + Math.round(48 * root.size)
    implicitHeight: Math.round(46 * root.size)
    width: implicitWidth
    height: implicitHeight
    scale: root.primary && root.pressed ? 0.97 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.clicked()

    SoftShadow {
        visible: root.primary
        target: capsule
        radius: capsule.radius
        color: Brand.tint(Brand.black, 0.25)
        blur: 10 * root.size
        offsetY: 4 * root.size
    }
    Rectangle {
        id: capsule
        anchors.fill: parent
        radius: height / 2
        color: root.primary ? Brand.white : Brand.tint(Brand.white, root.pressed ? 0.18 : 0.10)
        border.width: root.primary ? 0 : 1
        border.color: Brand.tint(Brand.white, 0.14)
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8 * root.size
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.pixelSize: 15 * root.size
            font.weight: Font.DemiBold
            color: root.primary ? Brand.black : Brand.white
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol.length > 0
            name: root.symbol
            pixelSize: 16 * root.size
            color: root.primary ? Brand.black : Brand.white
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    TBFocusable { controlRadius: root.height / 2; onActivated: root.clicked() }
}
