import QtQuick
import Tarnbolt.DesignKit

// The battery: a drawn battery filled to the charge, the charge counting up
// with the status under it, the health and cycle count, and the verdict; or
// the reading's failure text in place of all of it.
Column {
    id: root

    // The reading (charge, charging, status, verdict, maximumCapacity,
    // cycles, healthColor, fillColor, verdictWarns), or null.
    property var info: null
    property string error
    property real notchBar: 0
    property real notchHeight: 0

    signal close()

    spacing: 8

    NotchBar {
        width: root.width
        height: root.notchHeight
        spacing: root.notchBar
        leading: Row {
            spacing: 6
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "battery.75percent"; pixelSize: 14; color: Brand.white }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Battery")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.white
            }
        }
        trailing: NotchIconButton { symbol: "xmark"; help: qsTr("Close"); onActivated: root.close() }
    }
    Text {
        objectName: "batteryError"
        width: root.width
        visible: root.error !== ""
        text: root.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Brand.tint(Brand.white, 0.8)
    }
    Item {
        width: root.width
        height: Math.max(46, figures.implicitHeight)
        visible: root.error === "" && root.info !== null

        BatteryGlyph {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            level: root.info ? root.info.charge / 100 : 0
            charging: root.info ? root.info.charging : false
            fill: root.info ? root.info.fillColor : Brand.green
        }
        Column {
            anchors.left: glyph.right
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            CountUpText {
                objectName: "batteryCharge"
                value: root.info ? root.info.charge : 0
                decimals: 0
                suffix: "%"
                duration: 0.9
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: Brand.white
            }
            Text {
                text: root.info ? root.info.status : ""
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Brand.tint(Brand.white, 0.55)
            }
        }
        Row {
            id: figures
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Column {
                visible: !!root.info && root.info.maximumCapacity !== undefined
                spacing: 1
                CountUpText {
                    anchors.right: parent.right
                    value: root.info && root.info.maximumCapacity !== undefined ? root.info.maximumCapacity : 0
                    suffix: "%"
                    duration: 1.0
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: root.info && root.info.healthColor ? root.info.healthColor : Brand.white
                }
                Text {
                    anchors.right: parent.right
                    text: qsTr("Health")
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Brand.tint(Brand.white, 0.55)
                }
            }
            Column {
                visible: !!root.info && root.info.cycles !== undefined
                spacing: 1
                CountUpText {
                    anchors.right: parent.right
                    value: root.info && root.info.cycles !== undefined ? root.info.cycles : 0
                    duration: 1.0
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Brand.white
                }
                Text {
                    anchors.right: parent.right
                    text: qsTr("Cycles")
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Brand.tint(Brand.white, 0.55)
                }
            }
        }
    }
    Text {
        objectName: "batteryVerdict"
        width: root.width
        visible: root.error === "" && root.info !== null
        text: root.info ? root.info.verdict : ""
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: 12
        font.weight: Font.Medium
        color: root.info && root.info.verdictWarns ? Brand.yellow : Brand.tint(Brand.white, 0.7)
    }
}
