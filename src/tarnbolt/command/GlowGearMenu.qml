import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The glow pill's gear: a menu of notes, routines, settings, Telegram and
// hiding the bubble, as the prompt presenter lists them.
Item {
    id: root

    required property QtObject presenter

    implicitWidth: 28
    implicitHeight: 28
    width: 28
    height: 28

    Rectangle { anchors.fill: parent; radius: 14; color: Brand.tint(Brand.white, mouse.containsMouse ? 0.16 : 0.1) }
    Symbol { anchors.centerIn: parent; name: "gearshape.fill"; pixelSize: 14; font.weight: Font.DemiBold; color: "white" }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: menu.open() }
    TBToolTip {
        shown: mouse.containsMouse && !menu.visible
        text: qsTr("Notes, routines and settings")
    }
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: qsTr("Settings menu")

    TBMenu {
        id: menu
        objectName: "gearMenuPopup"
        y: root.height + 4
        Repeater {
            model: root.presenter.gearMenuItems
            delegate: TBMenuItem {
                required property var modelData
                readonly property bool divider: modelData.id === "divider"
                objectName: "gear_" + modelData.id
                text: divider ? "" : modelData.text
                enabled: !divider
                height: divider ? 9 : implicitHeight
                // The menu closes before the choice is carried out: the
                // choice rebuilds the entries (e.g. "Hide Settings").
                onTriggered: {
                    const id = modelData.id
                    menu.close()
                    root.presenter.gearMenuTriggered(id)
                }
                Rectangle {
                    visible: parent.divider
                    anchors.centerIn: parent
                    width: parent.width - 16
                    height: 1
                    color: DesignKit.popupBorder
                }
            }
        }
    }

    TBFocusable {
        controlRadius: 14
        onActivated: menu.open()
    }
}
