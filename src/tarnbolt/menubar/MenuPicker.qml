import QtQuick
import Tarnbolt.DesignKit

// A small pop-up menu picker: shows the chosen option's name and opens a
// menu of all of them. `options` are maps of id and displayName. A Tab
// stop: Space or Return opens the menu, the up and down arrow keys choose the
// option above or below.
Item {
    id: root

    property var options: []
    property int currentIndex: -1
    property color foreground: "white"

    signal chosen(string id)

    implicitWidth: 10 + row.implicitWidth + 8
    implicitHeight: 22
    Accessible.role: Accessible.ComboBox
    Accessible.name: label.text

    function step(by) {
        const next = Math.max(0, Math.min(root.options.length - 1, root.currentIndex + by))
        if (next !== root.currentIndex && next < root.options.length)
            root.chosen(root.options[next].id)
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Brand.tint(root.foreground, mouse.containsMouse ? 0.14 : 0.08)
    }
    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: root.currentIndex >= 0 && root.currentIndex < root.options.length
                  ? root.options[root.currentIndex].displayName : ""
            font.pixelSize: 11
            color: root.foreground
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            pixelSize: 9
            color: Brand.tint(root.foreground, 0.6)
        }
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: menu.popup(root, 0, root.height) }
    TBFocusable {
        controlRadius: 6
        onActivated: menu.popup(root, 0, root.height)
        Keys.onUpPressed: root.step(-1)
        Keys.onDownPressed: root.step(1)
    }
    TBMenu {
        id: menu
        objectName: "pickerMenu"
        Repeater {
            model: root.options
            TBMenuItem {
                required property var modelData
                required property int index
                text: modelData.displayName
                checkable: true
                checked: index === root.currentIndex
                onTriggered: root.chosen(modelData.id)
            }
        }
    }
}
