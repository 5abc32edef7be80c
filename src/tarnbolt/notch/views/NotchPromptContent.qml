import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The prompt bar of the peeking or expanded island: the badge and name
// left of the notch with the panel and close buttons right of it; the
// request field on its rounded row, with the send arrow once the prompt is
// not blank; and the five tool chips.
Column {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter
    // Whether the island shows this body now (all of them are kept made):
    // only the shown one takes the keyboard when the island asks for it.
    property bool shown: true

    spacing: 10

    NotchBar {
        width: root.width
        height: root.island ? root.island.notchHeight : 0
        spacing: (root.island ? root.island.notchWidth : 0) + 12
        leading: Row {
            spacing: 7
            LogoBadge { width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Tarnbolt")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.white
            }
        }
        trailing: Row {
            spacing: 6
            NotchIconButton {
                objectName: "notchOpenPanel"
                symbol: "rectangle.portrait.and.arrow.right"
                help: qsTr("Open the Tarnbolt panel")
                onActivated: if (root.controller) root.controller.openPanelFromIsland()
            }
            NotchIconButton {
                objectName: "notchClose"
                symbol: "xmark"
                help: qsTr("Close")
                onActivated: if (root.controller) root.controller.close()
            }
        }
    }

    Item {
        id: promptRow
        objectName: "notchPromptRow"
        width: root.width
        height: 40

        Rectangle {
            anchors.fill: parent
            radius: 13
            color: Brand.tint(Brand.white, 0.09)
        }
        // A tap anywhere on the row but the field and the arrow expands the
        // island for typing.
        MouseArea {
            anchors.fill: parent
            onClicked: if (root.controller) root.controller.expand()
        }
        Symbol {
            id: sparkles
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "sparkles"
            pixelSize: 16
            font.weight: Font.DemiBold
            color: Brand.runGradient[0]
        }
        TextField {
            id: field
            objectName: "notchPromptField"
            anchors.left: sparkles.right
            anchors.leftMargin: 10
            anchors.right: send.visible ? send.left : parent.right
            anchors.rightMargin: send.visible ? 10 : 14
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            background: null
            color: Brand.white
            selectionColor: Brand.tint(Brand.blue, 0.6)
            placeholderText: qsTr("Ask Tarnbolt to do anything\u2026")
            placeholderTextColor: Brand.tint(Brand.white, 0.4)
            font.pixelSize: 15
            text: root.model ? root.model.prompt : ""
            onTextEdited: if (root.model) root.model.prompt = text
            onAccepted: if (root.controller) root.controller.submit()
            onPressed: if (root.controller && !activeFocus) root.controller.expand()
            onActiveFocusChanged: if (activeFocus && root.controller) root.controller.expand()

            Connections {
                target: root.island
                function onFocusRequestChanged() { if (root.shown) field.forceActiveFocus() }
            }
        }
        Item {
            id: send
            objectName: "notchSend"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            visible: scale > 0.01
            scale: root.presenter && root.presenter.canSend ? 1 : 0.00001
            opacity: root.presenter && root.presenter.canSend ? 1 : 0
            Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

            GradientFill { anchors.fill: parent; radius: width / 2; colors: Brand.runGradient }
            Symbol {
                anchors.centerIn: parent
                name: "arrow.up"
                pixelSize: 15
                font.weight: Font.Bold
                color: Brand.white
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (root.controller) root.controller.submit()
            }
        }
    }

    Row {
        objectName: "notchChips"
        spacing: 5
        Repeater {
            model: root.island ? root.island.tools : []
            NotchChip {
                required property var modelData
                objectName: "notchChip_" + modelData.id
                symbol: modelData.symbol
                label: modelData.title
                onActivated: if (root.controller) root.controller.runTool(modelData.id)
            }
        }
    }
}
