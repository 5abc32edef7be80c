import QtQuick
import QtQuick.Templates as T
import Tarnbolt.DesignKit

// An item of a TBMenu: its text on the dark card, violet under the pointer,
// a check mark in front when it is checkable and checked.
T.MenuItem {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 5
    leftPadding: control.checkable ? 26 : 10
    rightPadding: 10
    font.pixelSize: 13

    contentItem: Text {
        text: control.text
        font: control.font
        color: DesignKit.popupText
        opacity: control.enabled ? 1 : 0.45
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    Symbol {
        visible: control.checkable && control.checked
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark"
        pixelSize: 10
        font.weight: Font.Bold
        color: DesignKit.popupText
    }

    background: Rectangle {
        implicitWidth: 150
        implicitHeight: 26
        radius: 5
        color: control.enabled && (control.highlighted || control.down) ? DesignKit.popupHighlight : "transparent"
    }
}
