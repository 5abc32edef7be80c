import QtQuick
import Tarnbolt.DesignKit

// The tag that says a typed request names a schedule and will be saved as a
// routine.
Item {
    id: root

    property string summary
    property string note
    property bool dark: true

    implicitWidth: 10 + row.implicitWidth + 10
    implicitHeight: 24
    width: implicitWidth
    height: 24

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.tint(Brand.violet, root.dark ? 0.18 : 0.10)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "calendar.badge.clock"; pixelSize: 12; font.weight: Font.DemiBold; color: Brand.violet }
        Text {
            visible: root.summary.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: root.summary
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Brand.violet
        }
        Text {
            objectName: "routineTagNote"
            anchors.verticalCenter: parent.verticalCenter
            text: root.note
            font.pixelSize: 12
            color: Brand.violet
        }
    }
}
