import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A pop-up menu picker at its natural size: the chosen label with a
// chevron; a click lists every label and a choice reports its index. A Tab
// stop: Space or Return lists the labels, the up and down arrow keys choose
// the one above or below.
Item {
    id: root

    property var labels: []
    property int currentIndex: 0
    property bool dark: true
    property string accessibleName

    signal chosen(int index)

    Theme { id: theme; isDark: root.dark }

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 26
    Accessible.role: Accessible.ComboBox
    Accessible.name: root.accessibleName
    Accessible.description: label.text
    Accessible.onPressAction: menu.open()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: mouse.containsMouse ? theme.fillHover : theme.fillSubtle
        border.width: 1
        border.color: theme.stroke
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text {
            id: label
            objectName: "pickerLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.currentIndex >= 0 && root.currentIndex < root.labels.length ? root.labels[root.currentIndex] : ""
            font.pixelSize: 12
            color: theme.foreground
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            pixelSize: 10
            font.weight: Font.Bold
            color: theme.textSecondary
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: menu.open()
    }
    TBFocusable {
        controlRadius: 6
        onActivated: menu.open()
        Keys.onUpPressed: if (root.currentIndex > 0) root.chosen(root.currentIndex - 1)
        Keys.onDownPressed: if (root.currentIndex < root.labels.length - 1) root.chosen(root.currentIndex + 1)
    }
    TBMenu {
        id: menu
        objectName: "pickerMenu"
        y: root.height
        Repeater {
            model: root.labels
            TBMenuItem {
                objectName: "pickerItem_" + index
                text: modelData
                checkable: true
                checked: index === root.currentIndex
                onTriggered: root.chosen(index)
            }
        }
    }
}
