import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The "Notes" pill of the prompt panel's header: shows or hides the notes
// strip on the screen edge.
Item {
    id: root

    // The notes store (its isVisible).
    property var store
    // The foreground of the panel it sits on (white on dark, black on light).
    property color foreground: "white"
    readonly property bool stripVisible: store ? store.isVisible : false
    readonly property bool hovering: mouse.containsMouse

    implicitWidth: label.implicitWidth + 20
    implicitHeight: 26
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.stripVisible ? Brand.tint(Brand.violet, root.hovering ? 0.22 : 0.14)
                                 : Brand.tint(root.foreground, root.hovering ? 0.12 : 0.06)
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: "Notes"
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: root.stripVisible ? Brand.violet : Brand.tint(root.foreground, 0.55)
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.store.isVisible = !root.store.isVisible
    }
    TBFocusable {
        controlRadius: root.height / 2
        onActivated: root.store.isVisible = !root.store.isVisible
    }
    TBToolTip {
        shown: root.hovering
        text: root.stripVisible ? "Hide notes on the screen edge" : "Show notes on the screen edge"
    }
    Accessible.role: Accessible.Button
    Accessible.name: "Notes"
    Accessible.onPressAction: root.store.isVisible = !root.store.isVisible
}
