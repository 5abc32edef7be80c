import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The popover's earlier requests of the session that changed something, the
// newest first, under the shown request: each its words, what its undo takes
// back (or "Undone: …"), and its own Undo. It stands under the card only
// (the popover stays within a small screen). Two rows show; the rest scroll.
Item {
    id: root

    required property QtObject presenter
    readonly property var rows: presenter.earlierRequests
    readonly property color secondary: Brand.tint(Brand.white, 0.6)
    readonly property real rowHeight: 44

    readonly property bool shows: rows.length > 0 && presenter.showsTask
    implicitHeight: shows ? 22 + Math.min(rows.length, 2) * rowHeight + 8 : 0
    visible: shows

    Text {
        objectName: "earlierTitle"
        x: 18
        y: 4
        text: qsTr("Earlier")
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: root.secondary
    }

    Flickable {
        objectName: "earlierList"
        x: 16
        y: 22
        width: parent.width - 32
        height: Math.min(root.rows.length, 2) * root.rowHeight
        clip: true
        contentWidth: width
        contentHeight: list.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Column {
            id: list
            width: parent.width
            Repeater {
                model: root.rows
                Item {
                    id: row
                    objectName: "earlierRequest_" + index
                    required property var modelData
                    required property int index
                    width: list.width
                    height: root.rowHeight
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 2
                        anchors.bottomMargin: 2
                        radius: 10
                        color: Brand.tint(Brand.white, 0.04)
                    }
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: undo.visible ? undo.left : parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            objectName: "earlierRequestTitle"
                            width: parent.width
                            text: row.modelData.title
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: "white"
                        }
                        Text {
                            objectName: "earlierRequestWords"
                            width: parent.width
                            text: row.modelData.words
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 11
                            color: root.secondary
                        }
                    }
                    Item {
                        id: undo
                        objectName: "earlierUndoButton"
                        visible: row.modelData.undoable
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: undoRow.implicitWidth + 20
                        height: 26
                        opacity: row.modelData.usable ? 1 : 0.6
                        Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(Brand.white, undoMouse.containsMouse ? 0.12 : 0.07) }
                        Row {
                            id: undoRow
                            anchors.centerIn: parent
                            spacing: 5
                            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.uturn.backward"; pixelSize: 11; font.weight: Font.DemiBold; color: root.secondary }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Undo"); font.pixelSize: 12; font.weight: Font.Medium; color: root.secondary }
                        }
                        function press() {
                            if (row.modelData.usable)
                                root.presenter.undoEarlier(row.modelData.request)
                        }
                        MouseArea {
                            id: undoMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: row.modelData.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: undo.press()
                        }
                        TBFocusable {
                            controlRadius: undo.height / 2
                            active: row.modelData.usable
                            onActivated: undo.press()
                        }
                        TBToolTip {
                            shown: undoMouse.containsMouse
                            text: row.modelData.help
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: row.modelData.spokenName
                        Accessible.description: row.modelData.help
                        Accessible.onPressAction: undo.press()
                    }
                }
            }
        }
    }
}
