import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// The live preview of one capability: its request is typed into a mock
// prompt box, the Run pill shows it running, the result lines come in one
// by one; after a pause the page is told the cycle is over.
GlassCard {
    id: root

    property int item: 0
    signal cycleComplete()

    CapabilityDemo {
        id: demo
        objectName: "capabilityDemo"
        item: root.item
        onCycleComplete: root.cycleComplete()
    }
    Component.onCompleted: demo.start()

    Column {
        x: 18
        y: 18
        width: root.width - 36
        spacing: 14

        Row {
            width: parent.width
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "eye"
                pixelSize: 15
                color: Brand.tint(Brand.white, 0.6)
            }
            Text {
                id: liveLabel
                anchors.verticalCenter: parent.verticalCenter
                text: "Live preview"
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Brand.tint(Brand.white, 0.7)
            }
            Item {
                width: parent.width - 15 - liveLabel.implicitWidth - example.width - 3 * parent.spacing
                height: 1
            }
            Rectangle {
                id: example
                anchors.verticalCenter: parent.verticalCenter
                width: exampleLabel.implicitWidth + 16
                height: exampleLabel.implicitHeight + 6
                radius: height / 2
                color: Brand.tint(Brand.white, 0.08)
                Text {
                    id: exampleLabel
                    anchors.centerIn: parent
                    text: "Example"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Brand.tint(Brand.white, 0.7)
                }
            }
        }

        Rectangle {
            width: parent.width
            height: promptColumn.implicitHeight + 24
            radius: 12
            color: Brand.tint(Brand.black, 0.35)
            border.width: 1
            border.color: Brand.tint(Brand.violet, 0.5)

            Column {
                id: promptColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12
                Row {
                    width: parent.width
                    spacing: 8
                    Symbol {
                        name: "sparkles"
                        pixelSize: 16
                        color: Brand.runGradient[0]
                    }
                    Text {
                        objectName: "demoPrompt"
                        width: parent.width - 24
                        height: Math.max(36, implicitHeight)
                        textFormat: Text.StyledText
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignTop
                        font.pixelSize: 14
                        color: Brand.white
                        text: demo.typedText.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                              + (demo.showsCursor ? "<font color=\"" + Brand.orange + "\">▍</font>" : "")
                    }
                }
                Item {
                    width: parent.width
                    height: 26
                    Item {
                        anchors.right: parent.right
                        width: pill.width
                        height: 26
                        GradientFill {
                            anchors.fill: parent
                            radius: 13
                            colors: Brand.runGradient
                        }
                        Row {
                            id: pill
                            anchors.centerIn: parent
                            leftPadding: 12
                            rightPadding: 12
                            spacing: 6
                            TBSpinner {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: demo.showsRunning
                                size: 10
                                lineWidth: 1.6
                            }
                            Text {
                                objectName: "runPill"
                                anchors.verticalCenter: parent.verticalCenter
                                text: demo.showsRunning ? "Running" : "Run"
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Brand.white
                            }
                        }
                    }
                }
            }
        }

        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: demo.results
                Row {
                    id: line
                    required property string modelData
                    required property int index
                    readonly property bool shown: index < demo.visibleResults
                    spacing: 10
                    opacity: shown ? 1 : 0
                    property real rise: shown ? 0 : 12
                    transform: Translate { y: line.rise }
                    Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
                    Behavior on rise { NumberAnimation { duration: 400; easing.type: Easing.OutBack } }
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark.circle.fill"
                        pixelSize: 16
                        color: Brand.green
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: line.modelData
                        font.pixelSize: 13
                        color: Brand.tint(Brand.white, 0.88)
                    }
                }
            }
        }
    }
}
