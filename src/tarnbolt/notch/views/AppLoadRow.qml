import QtQuick
import Tarnbolt.DesignKit

// One busy application of the slow card: its name, its processor share in
// the load's colour, and a compact Quit button.
Item {
    id: root

    property var app: ({})

    signal quit()

    height: 20

    Text {
        anchors.left: parent.left
        anchors.right: share.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: root.app.name || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Brand.white
    }
    Text {
        id: share
        anchors.right: quitButton.left
        anchors.rightMargin: 7
        anchors.verticalCenter: parent.verticalCenter
        text: root.app.cpuText || ""
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: root.app.cpuColor || Brand.red
    }
    NotchButton {
        id: quitButton
        objectName: "quit_" + (root.app.pid || 0)
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        title: qsTr("Quit")
        compact: true
        onActivated: root.quit()
    }
}
