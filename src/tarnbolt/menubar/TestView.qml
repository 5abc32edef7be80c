import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The test panel: a title, a text field of two to five lines, what the field
// holds, and two buttons that set and clear it. `model` is a TestModel.
Item {
    id: root

    required property QtObject model

    Theme { id: theme; isDark: false }

    implicitWidth: 350
    implicitHeight: stack.implicitHeight + 40

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: theme.panelSurface
        border.color: theme.hairline
    }

    Column {
        id: stack
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 12

        Text {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Test Panel"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: theme.foreground
        }

        Rectangle {
            width: parent.width
            radius: 8
            color: Brand.tint(Brand.black, 0.1)
            // Two lines at least, five at most; a longer text scrolls.
            readonly property real lineHeight: fontMetrics.lineSpacing
            height: Math.min(5, Math.max(2, field.lineCount)) * lineHeight + 16
            FontMetrics { id: fontMetrics; font: field.font }
            Flickable {
                id: flick
                anchors.fill: parent
                anchors.margins: 8
                contentHeight: field.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextArea.flickable: TextArea {
                    id: field
                    objectName: "field"
                    padding: 0
                    wrapMode: TextEdit.Wrap
                    placeholderText: "Type here..."
                    placeholderTextColor: theme.textSecondary
                    color: theme.foreground
                    font.pixelSize: 13
                    background: null
                    text: root.model.text
                    onTextChanged: if (text !== root.model.text) root.model.text = text
                    Component.onCompleted: forceActiveFocus()
                }
            }
        }

        Text {
            objectName: "status"
            width: parent.width
            text: root.model.status
            font.pixelSize: 11
            color: theme.textSecondary
            wrapMode: Text.Wrap
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Button {
                objectName: "setText"
                text: "Set Text"
                flat: false
                onClicked: root.model.setSample()
            }
            Button {
                objectName: "clear"
                text: "Clear"
                flat: false
                onClicked: root.model.clear()
            }
        }
    }
}
