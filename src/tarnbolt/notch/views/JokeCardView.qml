import QtQuick
import Tarnbolt.DesignKit

// The dad joke: a bouncing sound wave and "Wait for it…" while it is
// spoken, a drum and "Ba-dum-tss!" springing in once it has landed, or the
// failure text; "Another one" whenever nothing is being spoken.
Column {
    id: root

    // "telling", "landed" or "failed" (with `message`).
    property string stage
    property string message
    property real notchBar: 0
    property real notchHeight: 0
    property bool popped: false
    readonly property bool telling: stage === "telling"

    signal another()
    signal close()

    spacing: 8

    function pop() {
        if (stage !== "landed")
            return
        popped = false
        Qt.callLater(() => { if (root.stage === "landed") root.popped = true })
    }
    Component.onCompleted: pop()
    onStageChanged: pop()

    NotchBar {
        width: root.width
        height: root.notchHeight
        spacing: root.notchBar
        leading: Row {
            spacing: 6
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "face.smiling"; pixelSize: 14; color: Brand.white }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Dad joke")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.white
            }
        }
        trailing: NotchIconButton {
            objectName: "jokeClose"
            symbol: root.telling ? "stop.fill" : "xmark"
            help: root.telling ? qsTr("Stop") : qsTr("Close")
            onActivated: root.close()
        }
    }
    Item {
        id: row
        width: root.width
        height: 30
        transformOrigin: Item.Left
        scale: root.stage === "landed" && !root.popped ? 0.6 : 1
        Behavior on scale { SpringAnimation { spring: 6; damping: 0.2; epsilon: 0.005 } }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            visible: root.telling
            SpeakingWave { anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Wait for it\u2026")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Brand.tint(Brand.white, 0.85)
            }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            visible: root.stage === "landed"
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "🥁"
                font.family: DesignKit.emojiFontFamily
                font.pixelSize: 24
                rotation: root.popped ? 0 : -25
                Behavior on rotation { SpringAnimation { spring: 6; damping: 0.2; epsilon: 0.25 } }
            }
            Text {
                objectName: "jokeLanded"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Ba-dum-tss!")
                font.pixelSize: 18
                font.weight: Font.Bold
                color: Brand.orange
            }
        }
        Text {
            objectName: "jokeFailed"
            anchors.left: parent.left
            anchors.right: again.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: root.stage === "failed"
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Brand.tint(Brand.white, 0.8)
        }
        NotchButton {
            id: again
            objectName: "jokeAnother"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.telling
            title: qsTr("Another one")
            symbol: "arrow.clockwise"
            prominent: true
            compact: true
            onActivated: root.another()
        }
    }
}
