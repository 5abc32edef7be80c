import QtQuick
import Tarnbolt.DesignKit

// The composer's paper clip: attaches a document (or replaces the attached
// one). Icon-only, so its tooltip is its name for a screen reader too.
Item {
    id: root

    property string help
    property color fill: "white"
    property color foreground: "white"

    signal action()

    width: 30
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: root.help
    Accessible.onPressAction: root.action()

    Rectangle { anchors.fill: parent; radius: 15; color: Brand.tint(root.fill, 0.06) }
    Symbol { anchors.centerIn: parent; name: "paperclip"; pixelSize: 14; font.weight: Font.DemiBold; color: root.foreground }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.action() }
    TBFocusable {
        controlRadius: 15
        onActivated: root.action()
    }
    TBToolTip {
        shown: mouse.containsMouse
        text: root.help
    }
}
