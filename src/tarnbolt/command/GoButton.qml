import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The run button: the title and the ⌘↩ hint on the run gradient, or a
// spinner and "Running" while a request runs. A click while enabled emits
// `run` (the owner forwards it).
Item {
    id: root

    property bool isDisabled: false
    property bool isWorking: false
    property string title: "Run"
    property color foreground: "white"
    readonly property bool isHovering: mouse.containsMouse
    readonly property bool faint: isDisabled && !isWorking

    signal run()

    implicitWidth: 14 + row.implicitWidth + 14
    implicitHeight: 30
    height: 30
    scale: isHovering && !isDisabled ? 1.03 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

    // The red glow under the hovered button.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: height / 2
        color: Brand.red
        opacity: !root.faint && root.isHovering && !root.isDisabled ? 0.35 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        visible: root.faint
        radius: height / 2
        color: Brand.tint(root.foreground, 0.08)
    }
    GradientFill {
        anchors.fill: parent
        visible: !root.faint
        radius: height / 2
        colors: Brand.runGradient
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        readonly property color labelColor: root.faint ? Brand.tint(root.foreground, 0.55) : "white"
        TBSpinner {
            visible: root.isWorking
            anchors.verticalCenter: parent.verticalCenter
            size: 11
            lineWidth: 1.8
            color: "white"
        }
        Text {
            objectName: "goTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: root.isWorking ? qsTr("Running") : root.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: row.labelColor
        }
        Text {
            visible: !root.isWorking
            anchors.verticalCenter: parent.verticalCenter
            text: DesignKit.returnKey
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: row.labelColor
            opacity: 0.75
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (!root.isDisabled) root.run()
    }
    TBToolTip {
        shown: root.isHovering
        text: qsTr("Run task (%1)").arg(DesignKit.returnKey)
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Run task")

    TBFocusable {
        controlRadius: root.height / 2
        active: !root.isDisabled
        onActivated: root.run()
    }
}
