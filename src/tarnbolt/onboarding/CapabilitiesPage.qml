import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// The second page: four things to ask for on the left and a live preview of
// the selected one on the right. The selection steps on after each finished
// preview until the user taps a row.
Item {
    id: root

    CapabilitiesPageState { id: pageState }
    ExampleSelection {
        id: selection
        objectName: "capabilitySelection"
        count: pageState.capabilities.length
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 28

        PageTitle {
            width: parent.width
            title: "Just ask. Tarnbolt does it."
            subtitle: "Type what you want in plain English — no menus, no scripts."
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 18

            Column {
                width: 330
                spacing: 10
                Repeater {
                    model: pageState.capabilities
                    CapabilityRow {
                        required property var modelData
                        width: 330
                        item: modelData
                        isSelected: selection.selected === modelData.id
                        onTapped: selection.pick(modelData.id)
                    }
                }
            }
            DemoPreview {
                width: 430
                height: 318
                item: selection.selected
                onCycleComplete: selection.cycleComplete()
            }
        }
    }
}
