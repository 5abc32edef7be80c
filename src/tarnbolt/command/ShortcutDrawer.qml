import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The side drawer with every shortcut: the user's own first, then the
// built-in ones, without hidden labels. `presenter` is the drawer presenter.
Item {
    id: root

    required property QtObject presenter
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color separator: theme.hairline

    width: 290
    implicitWidth: 290
    implicitHeight: 460

    Theme { id: theme; isDark: root.dark }

    // Rounded on the left, square on the right.
    Item {
        anchors.fill: parent
        clip: true
        Rectangle {
            x: 0
            width: parent.width + 20
            height: parent.height
            radius: 20
            color: theme.drawerSurface
        }
        GradientFill {
            x: 0
            width: parent.width + 20
            height: parent.height
            radius: 20
            colors: theme.sidePanelGradient
            opacity: 0.92
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: root.separator
    }

    Column {
        anchors.fill: parent
        Item {
            width: parent.width
            height: 18 + 24 + 12
            Text {
                objectName: "drawerTitle"
                x: 16
                anchors.verticalCenter: closeButton.verticalCenter
                text: root.presenter.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: root.fg
            }
            TBIconButton {
                id: closeButton
                objectName: "drawerClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 18
                systemName: "xmark"
                help: root.presenter.closeTooltip
                size: 24
                foreground: root.fg
                onAction: root.presenter.close()
            }
        }
        Rectangle { width: parent.width; height: 1; color: root.separator }
        ListView {
            id: list
            objectName: "drawerList"
            width: parent.width
            height: parent.height - 18 - 24 - 12 - 1
            clip: true
            topMargin: 8
            bottomMargin: 8
            leftMargin: 8
            rightMargin: 8
            spacing: 1
            model: root.presenter.actions
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: QuickActionChip {
                width: list.width - 16
                action: modelData
                dark: root.dark
                onTap: root.presenter.selectAction(index)
            }
        }
    }
}
