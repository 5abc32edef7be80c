import QtQuick
import Tarnbolt.DesignKit

// One busy application of the slow card: its icon (none once the process
// has ended), its name, its processor share in the load's colour, and a
// compact Quit button.
Item {
    id: root

    property var app: ({})

    signal quit()

    height: 20

    Image {
        id: icon
        objectName: "appIcon_" + (root.app.pid || 0)
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        // Asked afresh whenever the row is made: an application that ended
        // since the measurement shows no icon.
        source: root.app.pid ? "image://notchappicon/" + root.app.pid + "/" + encodeURIComponent(root.app.name || "") : ""
        sourceSize.width: 32
        sourceSize.height: 32
        cache: false
        smooth: true
        mipmap: true
        // The provider answers an ended process with a blank dot.
        visible: status === Image.Ready && implicitWidth > 1
    }
    Text {
        objectName: "appName_" + (root.app.pid || 0)
        anchors.left: icon.visible ? icon.right : parent.left
        anchors.leftMargin: icon.visible ? 7 : 0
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
