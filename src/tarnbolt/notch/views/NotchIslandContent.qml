import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// What the open island shows: the prompt field and the tool chips while it
// peeks or is expanded, the request's status line or the card's state while
// it is live.
Item {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model

    readonly property string phase: island ? island.phase : "closed"
    readonly property var card: island ? island.card : ({})

    Column {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        visible: root.phase === "peek" || root.phase === "expanded"

        TextField {
            id: field
            objectName: "notchPromptField"
            width: parent.width
            color: Brand.white
            placeholderTextColor: Brand.tint(Brand.white, 0.45)
            background: Rectangle { radius: 10; color: Brand.tint(Brand.white, 0.1) }
            text: root.model ? root.model.prompt : ""
            onTextEdited: if (root.model) root.model.prompt = text
            onAccepted: if (root.controller) root.controller.submit()
            onPressed: if (root.controller) root.controller.expand()

            Connections {
                target: root.island
                function onFocusRequestChanged() { field.forceActiveFocus() }
            }
        }

        Row {
            spacing: 4
            Repeater {
                model: root.island ? root.island.tools : []
                delegate: Rectangle {
                    objectName: "notchChip_" + modelData.id
                    width: chipText.implicitWidth + 18
                    height: 24
                    radius: 12
                    color: chipArea.containsMouse ? Brand.tint(Brand.white, 0.16) : Brand.tint(Brand.white, 0.08)
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: modelData.title
                        color: Brand.white
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                    MouseArea {
                        id: chipArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: if (root.controller) root.controller.runTool(modelData.id)
                    }
                }
            }
        }
    }

    Text {
        objectName: "notchLiveText"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.phase === "live"
        color: Brand.white
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        font.pixelSize: 13
        text: {
            if (root.card.tool === "color")
                return root.card.hex + "   " + root.card.rgb
            if (root.card.tool === "joke")
                return root.card.stage === "failed" ? root.card.message : root.card.stage
            if (root.card.tool === "battery")
                return root.card.error ? root.card.error : (root.card.battery ? root.card.battery.status : "…")
            if (root.card.tool === "slow")
                return root.card.load ? root.card.load.verdict : "…"
            return root.model ? root.model.status : ""
        }
    }
}
