import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One bar of a bar list: the label, a bar as long as the item's share of the
// largest value (a 3 pt stub at least), the value, and, when the item names an
// existing file, a magnifying glass; a click shows that file in the file manager.
Item {
    id: root

    property var item: ({})
    // Opens and reveals files (FileActions).
    property QtObject actions: null
    property real labelWidth: 150
    property int position: 0
    property bool grown: false
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property bool revealable: item.revealable === true
    readonly property bool hovering: mouse.containsMouse && revealable

    height: 20

    Row {
        anchors.fill: parent
        spacing: 8
        Text {
            width: root.labelWidth
            anchors.verticalCenter: parent.verticalCenter
            text: root.item.label || ""
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.fg
        }
        Item {
            id: track
            width: Math.max(0, root.width - root.labelWidth - 56 - (root.revealable ? 12 + 8 : 0) - 16)
            height: 7
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                objectName: "bar"
                height: parent.height
                radius: height / 2
                width: root.grown ? Math.max(3, track.width * (root.item.share || 0)) : 3
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.lighter(root.item.color || Brand.blue, 1.12) }
                    GradientStop { position: 1; color: root.item.color || Brand.blue }
                }
                Behavior on width {
                    SequentialAnimation {
                        PauseAnimation { duration: 50 * root.position }
                        SpringAnimation { spring: 3.2; damping: 0.3; epsilon: 0.5 }
                    }
                }
            }
        }
        Text {
            width: 56
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: root.item.valueText || ""
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Brand.tint(root.fg, 0.55)
        }
        Symbol {
            objectName: "revealGlass"
            visible: root.revealable
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            pixelSize: 10
            font.weight: Font.Bold
            color: root.hovering ? root.fg : Brand.tint(root.fg, 0.3)
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.revealable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.revealable && root.actions) root.actions.reveal(root.item.path)
    }
    TBToolTip {
        shown: root.hovering
        text: qsTr("Show in Files")
    }
}
