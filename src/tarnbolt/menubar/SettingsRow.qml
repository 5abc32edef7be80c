import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One settings row: the icon tile, the title with an optional detail line,
// and the control at the trailing end (the row's children).
Item {
    id: root

    property string symbol
    property color tint: Brand.violet
    property string title
    property string detail
    property string help
    property real tileSize: 22
    property real titleSize: 12.5
    property real verticalPadding: 7
    property color foreground: "white"
    default property alias control: holder.data

    implicitHeight: verticalPadding + Math.max(tileSize, texts.implicitHeight, holder.childrenRect.height) + verticalPadding

    // The row's title names its control for a screen reader (a switch says
    // what it switches, as the row does on screen).
    function labelControls() {
        for (let i = 0; i < holder.children.length; ++i) {
            if (holder.children[i].rowLabel !== undefined)
                holder.children[i].rowLabel = root.title
        }
    }
    onTitleChanged: labelControls()
    Component.onCompleted: labelControls()

    // The filled icon tile, drawn flat (a canvas gradient at this size can
    // miss its first frame in a panel that is made hidden).
    Rectangle {
        id: tile
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: root.tileSize
        height: root.tileSize
        radius: root.tileSize * 0.28
        color: root.tint
        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            pixelSize: root.tileSize * 0.46 * 1.2
            font.weight: Font.DemiBold
            color: "white"
        }
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: holder.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            width: parent.width
            text: root.title
            font.pixelSize: root.titleSize
            font.weight: Font.Medium
            elide: Text.ElideRight
            color: root.foreground
        }
        Text {
            visible: root.detail.length > 0
            width: parent.width
            text: root.detail
            font.pixelSize: 10
            elide: Text.ElideRight
            color: Brand.tint(root.foreground, 0.6)
        }
    }
    Item {
        id: holder
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    MouseArea {
        id: hover
        anchors.fill: texts
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    TBToolTip {
        shown: root.help.length > 0 && hover.containsMouse
        text: root.help
    }
}
