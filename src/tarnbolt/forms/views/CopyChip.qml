import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A small round button that puts `text` on the clipboard and shows a check
// mark for 1.4 s; every click schedules its own reset.
Item {
    id: chip

    property QtObject presenter: null
    property string text
    property bool dark: true
    property bool copied: false

    implicitWidth: 22
    implicitHeight: 22
    width: 22
    height: 22

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Brand.tint(chip.dark ? Brand.white : Brand.black, 0.06)
    }
    Symbol {
        objectName: "copyIcon"
        anchors.centerIn: parent
        name: chip.copied ? "checkmark" : "doc.on.doc"
        pixelSize: 10
        font.weight: Font.DemiBold
        color: chip.copied ? Brand.green : (chip.dark ? Brand.tint(Brand.white, 0.6) : Brand.tint(Brand.black, 0.5))
    }
    Component {
        id: reset
        Timer {
            interval: 1400
            running: true
            onTriggered: { chip.copied = false; destroy() }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            chip.presenter.copy(chip.text)
            chip.copied = true
            reset.createObject(chip)
        }
    }
    TBToolTip {
        shown: mouse.containsMouse
        text: qsTr("Copy")
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Copy")
}
