import QtQuick
import Tarnbolt.DesignKit

// What slows the computer: the processor and memory load as two rings, the
// busiest applications each with Quit, and a one-line verdict.
Column {
    id: root

    property var load: ({})
    property real notchBar: 0
    property real notchHeight: 0

    signal quit(int pid)
    signal close()

    spacing: 8

    NotchBar {
        width: root.width
        height: root.notchHeight
        spacing: root.notchBar
        leading: Row {
            spacing: 6
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "gauge.with.dots.needle.67percent"; pixelSize: 14; color: Brand.white }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Your computer right now")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.white
            }
        }
        trailing: NotchIconButton { symbol: "xmark"; help: qsTr("Close"); onActivated: root.close() }
    }
    Row {
        width: root.width
        spacing: 16
        RingGauge {
            anchors.verticalCenter: parent.verticalCenter
            percent: root.load.cpu || 0
            tint: root.load.cpuColor || Brand.green
            label: qsTr("CPU")
        }
        RingGauge {
            anchors.verticalCenter: parent.verticalCenter
            percent: root.load.memory || 0
            tint: root.load.memoryColor || Brand.green
            label: qsTr("Memory")
        }
        Column {
            id: apps
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - 2 * 52 - 2 * 16
            spacing: 5
            Text {
                visible: !root.load.apps || root.load.apps.length === 0
                text: qsTr("No apps are using much right now.")
                font.pixelSize: 12
                color: Brand.tint(Brand.white, 0.6)
            }
            Repeater {
                model: root.load.apps || []
                AppLoadRow {
                    required property var modelData
                    width: apps.width
                    app: modelData
                    onQuit: root.quit(modelData.pid)
                }
            }
        }
    }
    Text {
        objectName: "slowVerdict"
        width: root.width
        text: root.load.verdict || ""
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Brand.tint(Brand.white, 0.7)
    }
}
