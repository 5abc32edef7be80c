import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding
import "qrc:/tarnbolt/menubar"

// The fourth page: letter gestures. Four examples on the left, the drawing
// demonstration of the selected one on the right, and the switch that turns
// gestures on or off (on by itself for a user who never chose).
Item {
    id: root

    GesturesPageState { id: pageState; objectName: "gesturesState" }
    ExampleSelection {
        id: selection
        objectName: "gestureSelection"
        count: pageState.examples.length
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 20

        PageTitle {
            width: parent.width
            title: "Draw a letter. Tarnbolt does it."
            subtitle: "Hold " + pageState.triggerKey + " and draw a letter with the mouse or touchpad. Let go, and it happens."
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 18

            Column {
                width: 330
                spacing: 10
                Repeater {
                    model: pageState.examples
                    GestureExampleRow {
                        required property var modelData
                        width: 330
                        item: modelData
                        isSelected: selection.selected === modelData.id
                        onTapped: selection.pick(modelData.id)
                    }
                }
            }
            GestureDemoCard {
                triggerKey: pageState.triggerKey
                width: 430
                height: 318
                item: pageState.examples[selection.selected]
                icons: pageState.iconsFor(selection.selected)
                onCycleComplete: selection.cycleComplete()
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            bottomPadding: 12
            SmallSwitch {
                objectName: "gesturesSwitch"
                anchors.verticalCenter: parent.verticalCenter
                checked: pageState.enabled
                onToggled: (on) => pageState.enabled = on
            }
            Text {
                objectName: "gesturesStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: pageState.statusLine
                font.pixelSize: 13
                color: Brand.tint(Brand.white, 0.7)
            }
        }
    }
}
