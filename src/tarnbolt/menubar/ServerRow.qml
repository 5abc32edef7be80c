import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The settings' Server row, in every settings page: the backend's address
// (an empty field reads "Not set"; the built-in address then applies),
// "Test connection", and below it what the test found there. `server` is
// the ServerConnection.
Column {
    id: root

    required property QtObject server
    property color foreground: "white"
    property color secondary: Brand.tint(foreground, 0.6)
    property color fieldFill: Brand.tint(foreground, 0.06)
    property real lineOpacity: 0.08
    property real tileSize: 22
    property real titleSize: 12.5
    property real verticalPadding: 7
    property real fieldWidth: 170

    objectName: "serverRow"

    // The field takes the keyboard (and its panel scrolls it into view).
    function takeKeyboard() {
        serverField.forceActiveFocus()
    }

    SettingsRow {
        width: parent.width; foreground: root.foreground
        tileSize: root.tileSize; titleSize: root.titleSize; verticalPadding: root.verticalPadding
        symbol: "network"; tint: Brand.blue; title: qsTr("Server")
        help: qsTr("The address of your Tarnbolt server (tarnbolt-server), e.g. http://127.0.0.1:8787")
        Row {
            spacing: 6
            TextField {
                id: serverField
                objectName: "serverAddressField"
                Accessible.name: qsTr("Server address")
                width: root.fieldWidth
                height: 24
                font.pixelSize: 12
                color: root.foreground
                placeholderText: qsTr("Not set")
                placeholderTextColor: root.secondary
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                text: root.server.address
                background: Rectangle {
                    radius: 6
                    color: root.fieldFill
                    border.width: 1
                    border.color: serverField.activeFocus ? Brand.violet : Brand.tint(root.foreground, root.lineOpacity * 2)
                }
                onEditingFinished: root.server.setAddress(text)
            }
            Rectangle {
                objectName: "testConnectionButton"
                Accessible.role: Accessible.Button
                Accessible.name: testLabel.text
                Accessible.onPressAction: testButton.press()
                width: testLabel.implicitWidth + 20
                height: 24
                radius: 12
                color: Brand.tint(Brand.blue, testArea.containsMouse ? 0.18 : 0.1)
                Text {
                    id: testLabel
                    anchors.centerIn: parent
                    text: qsTr("Test connection")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Brand.blue
                }
                MouseArea {
                    id: testArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: testButton.press()
                }
                TBFocusable { id: testButton; controlRadius: 12; onActivated: testButton.press()
                    function press() {
                        root.server.setAddress(serverField.text)
                        root.server.test()
                    }
                }
            }
        }
    }
    // The environment's address, under the row across its whole width: the
    // variable's name and the address break only where a line could hold
    // neither.
    Text {
        objectName: "environmentNote"
        visible: text !== ""
        x: 44
        width: parent.width - 54
        bottomPadding: 6
        text: root.server.environmentAddress !== ""
              ? qsTr("TARNBOLT_BASE_URL is set (%1) and wins over this address.").arg(root.server.environmentAddress)
              : ""
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: root.secondary
    }
    Text {
        id: connectionReport
        objectName: "connectionReport"
        visible: text !== ""
        // What the test found shows where the user looks, even when it
        // lies below the visible part of the page.
        onTextChanged: if (text !== "") Qt.callLater(() => DesignKit.showInView(connectionReport))
        x: 44
        width: parent.width - 54
        bottomPadding: 8
        text: root.server.report
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: root.server.state === "connected" ? Brand.green
             : root.server.state === "waiting" ? Brand.orange
             : root.server.state === "failed" ? Brand.red
             : root.secondary
    }
}
