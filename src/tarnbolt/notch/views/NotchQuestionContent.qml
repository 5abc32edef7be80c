import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The live island while the agent waits for an answer: a question mark and
// the close button beside the notch, the question, and the answer field
// with its send arrow (the answer goes as a normal submit of the prompt).
Column {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter
    // Whether the island shows this body now (all of them are kept made):
    // only the shown one takes the keyboard when the island asks for it.
    property bool shown: true

    spacing: 8

    NotchBar {
        width: root.width
        height: root.island ? root.island.notchHeight : 0
        spacing: (root.island ? root.island.notchWidth : 0) + 12
        leading: TBIconTile { symbol: "questionmark"; tint: Brand.blue; size: 20; filled: true }
        trailing: NotchIconButton {
            symbol: "xmark"
            help: qsTr("Close")
            onActivated: if (root.controller) root.controller.close()
        }
    }
    Text {
        objectName: "questionText"
        width: root.width
        text: root.presenter ? root.presenter.questionText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: 13
        color: Brand.tint(Brand.white, 0.9)
    }
    Item {
        objectName: "answerRow"
        width: root.width
        height: 36

        Rectangle {
            anchors.fill: parent
            radius: 11
            color: Brand.tint(Brand.white, 0.09)
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (root.controller) root.controller.expand()
        }
        TextField {
            id: field
            objectName: "answerField"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: send.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            background: null
            color: Brand.white
            selectionColor: Brand.tint(Brand.blue, 0.6)
            placeholderText: qsTr("Your answer\u2026")
            placeholderTextColor: Brand.tint(Brand.white, 0.4)
            font.pixelSize: 14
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
            objectName: "answerSend"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            GradientFill { anchors.fill: parent; radius: width / 2; colors: Brand.runGradient }
            Symbol {
                anchors.centerIn: parent
                name: "arrow.up"
                pixelSize: 14
                font.weight: Font.Bold
                color: Brand.white
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (root.controller) root.controller.submit()
            }
        }
    }
}
