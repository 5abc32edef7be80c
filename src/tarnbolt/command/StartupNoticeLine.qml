import QtQuick
import Tarnbolt.DesignKit

// The start-up's notice at the top of a panel (no server, settings set
// aside, running as root): its lines and a close button. Hidden while the
// model has nothing to say. A click on a notice that sends the user to
// Settings › Server asks for that row (`serverWanted`).
Item {
    id: root

    required property QtObject appModel
    property color foreground: "white"
    readonly property bool leadsToServer: appModel.startupNotice.indexOf("Settings › Server") >= 0

    signal serverWanted()

    visible: appModel.startupNotice !== ""
    implicitHeight: visible ? Math.max(message.implicitHeight, 20) + 16 : 0

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 6
        radius: 10
        color: Brand.tint(Brand.orange, 0.14)
        border.width: 1
        border.color: Brand.tint(Brand.orange, 0.35)
    }
    Symbol {
        id: icon
        x: 10
        y: 6 + (message.lineCount > 1 ? 0 : (message.implicitHeight - height) / 2)
        name: "exclamationmark.triangle.fill"
        pixelSize: 13
        color: Brand.orange
    }
    Text {
        id: message
        objectName: "startupNotice"
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: close.left
        anchors.rightMargin: 6
        y: 5
        text: root.appModel.startupNotice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.foreground
    }
    MouseArea {
        objectName: "startupNoticeLink"
        anchors.fill: message
        enabled: root.leadsToServer
        cursorShape: Qt.PointingHandCursor
        onClicked: root.serverWanted()
    }
    TBIconButton {
        id: close
        objectName: "dismissStartupNotice"
        anchors.right: parent.right
        anchors.rightMargin: 4
        y: 3
        systemName: "xmark"
        help: qsTr("Dismiss")
        size: 20
        foreground: root.foreground
        onAction: root.appModel.dismissStartupNotice()
    }
}
