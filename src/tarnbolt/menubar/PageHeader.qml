import QtQuick
import Tarnbolt.DesignKit

// The header of a secondary popover page: the back button and the title,
// with a hairline along the bottom.
Item {
    id: root

    property string title

    signal back()

    implicitHeight: 12 + 26 + 12
    TBIconButton {
        id: backButton
        objectName: "backButton"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        systemName: "chevron.left"
        help: qsTr("Back")
        size: 26
        onAction: root.back()
    }
    Text {
        anchors.left: backButton.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: "white"
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Brand.tint(Brand.white, 0.08) }
}
