import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One note's tab on the edge: a saturated stub at rest (14 wide while the
// note is open, else 9); under the pointer it slides out to 150 in the light
// shade with the note's title and a saturated stripe on its left edge.
Item {
    id: tab

    property var note: ({})
    property bool compact: false
    property var strip

    readonly property bool isOpen: note.isOpen === true
    readonly property bool isHovered: note.isHovered === true
    readonly property bool showsTitle: isHovered && !isOpen

    width: isOpen ? 14 : (isHovered ? 150 : 9)
    height: compact ? 22 : 34
    Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

    // The shadow, 1 to the left and 1 down.
    EdgeTabShape {
        x: -1
        y: 1
        width: parent.width + 1
        height: parent.height
        fill: Brand.tint(Brand.black, 0.18)
    }
    EdgeTabShape {
        anchors.fill: parent
        fill: tab.note.tabColor !== undefined ? tab.note.tabColor : Brand.yellow
    }
    // Hovered: the light shade over all but a 3 wide saturated stripe.
    EdgeTabShape {
        x: 3
        width: parent.width - 3
        height: parent.height
        visible: tab.showsTitle
        fill: tab.note.cardColor !== undefined ? tab.note.cardColor : Brand.yellow
    }
    Text {
        x: 9
        width: Math.min(130, Math.max(0, parent.width - 9))
        anchors.verticalCenter: parent.verticalCenter
        text: tab.note.title !== undefined ? tab.note.title : ""
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
        color: Brand.tint(Brand.black, 0.75)
        elide: Text.ElideRight
        maximumLineCount: 1
        opacity: tab.showsTitle ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                tab.strip.showMenu(tab.note.id)
            else
                tab.strip.toggle(tab.note.id)
        }
        // A quick second click is a click of its own (a double click sends no second clicked).
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                tab.strip.toggle(tab.note.id)
        }
    }
    TBFocusable {
        controlRadius: 7
        onActivated: tab.strip.toggle(tab.note.id)
    }
    Accessible.role: Accessible.Button
    Accessible.name: tab.note.title !== undefined ? tab.note.title : ""
    Accessible.onPressAction: tab.strip.toggle(tab.note.id)
}
