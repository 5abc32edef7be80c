import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One quick action as a capsule: its symbol in its tint and its short label.
// `action` carries symbolName, tint (a Brand colour name or a colour),
// shortLabel and label. A tap emits `tap`.
Item {
    id: root

    property var action: ({})
    property color foreground: "white"
    readonly property bool isHovering: mouse.containsMouse
    readonly property color tintColor: typeof action.tint === "string" ? Brand.color(action.tint)
                                                                      : (action.tint || Brand.blue)

    signal tap()

    implicitWidth: 13 + symbol.implicitWidth + row.spacing + label.implicitWidth + 13
    implicitHeight: 32
    height: 32

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "white"
        opacity: root.isHovering ? 0.12 : 0.07
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 13
        spacing: 7
        Symbol {
            id: symbol
            anchors.verticalCenter: parent.verticalCenter
            name: root.action.symbolName || ""
            pixelSize: 11 * 1.2
            color: root.tintColor
        }
        Text {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            // One line, truncated when the chip is given less room than it wants.
            width: Math.max(0, Math.min(implicitWidth, root.width - 26 - symbol.width - row.spacing))
            text: root.action.shortLabel || ""
            font.pixelSize: 13
            font.weight: Font.Medium
            color: root.foreground
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.tap()
    }

    TBToolTip {
        shown: root.isHovering && (root.action.label || "").length > 0
        text: root.action.label || ""
    }
    Accessible.role: Accessible.Button
    Accessible.name: action.label || ""

    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.tap()
    }
}
