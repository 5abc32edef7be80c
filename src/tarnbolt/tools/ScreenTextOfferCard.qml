import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnbolt.DesignKit

// Shown once for an application whose window could not be read because
// screen capture is not allowed: invites the user to allow it. "Allow" and
// "Not now" report through the signals `allow` and `dismiss` (the model
// clears its offer on either; "Allow" also asks for access).
Control {
    id: root

    property string appName
    // The text colour of the surface the card sits on.
    property color foreground: palette.windowText

    signal allow()
    signal dismiss()

    padding: 12
    implicitWidth: parent ? parent.width : 360

    background: Rectangle {
        radius: 10
        color: Brand.tint(root.foreground, 0.04)
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Symbol {
                name: "text.viewfinder"
                pixelSize: 14
                color: root.foreground
            }
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: "Tarnbolt couldn't read the text in " + root.appName
                color: root.foreground
                font.pixelSize: 13
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }

        Label {
            objectName: "explanation"
            Layout.fillWidth: true
            text: "Allow Screen Recording and Tarnbolt can read the window instead. The picture stays on your computer; only its text is used."
            color: Brand.tint(root.foreground, 0.6)
            font.pixelSize: 12
            wrapMode: Text.WordWrap
        }

        RowLayout {
            spacing: 10
            Button {
                objectName: "allowButton"
                text: "Allow"
                font.pixelSize: 11
                padding: 4
                leftPadding: 10
                rightPadding: 10
                focusPolicy: Qt.NoFocus
                palette.button: Brand.violet
                palette.buttonText: "white"
                onClicked: root.allow()
            }
            Button {
                objectName: "notNowButton"
                text: "Not now"
                flat: true
                font.pixelSize: 12
                font.weight: Font.Medium
                focusPolicy: Qt.NoFocus
                palette.buttonText: Brand.tint(root.foreground, 0.6)
                palette.windowText: Brand.tint(root.foreground, 0.6)
                onClicked: root.dismiss()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
