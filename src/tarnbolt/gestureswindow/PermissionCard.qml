import QtQuick
import Tarnbolt.DesignKit

// Why gestures cannot run yet on this display, and the button that checks
// again. After the first click a hint says what to do.
Item {
    id: root

    property string text
    property bool dark: false
    property bool asked: false

    signal allow()

    Theme { id: theme; isDark: root.dark }
    objectName: "permissionCard"
    // A card that leaves the page and comes back starts afresh.
    onVisibleChanged: if (!visible) root.asked = false
    implicitHeight: column.implicitHeight + 36

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Brand.tint(Brand.orange, 0.09)
    }
    Column {
        id: column
        x: 18
        y: 18
        width: parent.width - 36
        spacing: 12
        Row {
            spacing: 12
            TBIconTile { symbol: "hand.raised.fill"; tint: Brand.orange; size: 34; filled: true }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("One permission to go")
                font.pixelSize: 16 * 1.2
                font.weight: Font.DemiBold
                color: theme.foreground
            }
        }
        Text {
            width: parent.width
            text: root.text
            wrapMode: Text.Wrap
            font.pixelSize: 12.5 * 1.2
            color: theme.textSecondary
        }
        Row {
            visible: root.asked
            width: parent.width
            spacing: 6
            Symbol { name: "info.circle"; pixelSize: 12 * 1.2; color: theme.textSecondary }
            Text {
                width: parent.width - 24
                text: qsTr("Gestures need an X11 session: on Wayland, sign in with an X11 session instead. Gestures start by themselves once the display lets Tarnbolt watch the pointer.")
                wrapMode: Text.Wrap
                font.pixelSize: 12 * 1.2
                color: theme.textSecondary
            }
        }
        CardButton {
            objectName: "allowButton"
            title: root.asked ? qsTr("Check again") : qsTr("Check now")
            tint: Brand.orange
            onClicked: { root.asked = true; root.allow() }
        }
    }
}
