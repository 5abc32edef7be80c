import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// The gesture demonstration: the trigger key shown held, the letter tracing
// itself, the key let go and the result (the applications it opens, or its
// symbol) with a check mark; then the page is told.
GlassCard {
    id: root

    property var item
    property var icons: []
    property string triggerKey // the held key, as its keycap reads
    signal cycleComplete()

    GestureDemo {
        id: demo
        objectName: "gestureDemo"
        item: root.item ? root.item.id : 0
        onCycleComplete: root.cycleComplete()
    }
    Component.onCompleted: demo.start()

    // How much of the letter is drawn: traced over 1.3 s, or at once with less motion.
    property real drawn: 0
    NumberAnimation { id: tracing; target: root; property: "drawn"; to: 1; duration: 1300; easing.type: Easing.InOutQuad }
    Connections {
        target: demo
        function onProgressChanged() {
            tracing.stop()
            if (demo.progress <= 0)
                root.drawn = 0
            else if (demo.reduceMotion)
                root.drawn = 1
            else
                tracing.start()
        }
    }

    // The key hint.
    Row {
        x: 18
        y: 18
        spacing: 10
        Item {
            id: keycap
            width: keyLabel.implicitWidth + 20
            height: 30
            scale: demo.holding ? 0.96 : 1
            Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            GradientFill {
                anchors.fill: parent
                radius: 8
                visible: demo.holding
                colors: [Qt.lighter(Brand.violet, 1.12), Brand.violet]
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: demo.holding ? "transparent" : Brand.tint(Brand.white, 0.08)
                border.width: 1
                border.color: Brand.tint(Brand.white, 0.15)
            }
            Text {
                id: keyLabel
                anchors.centerIn: parent
                text: root.triggerKey
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: demo.holding ? Brand.white : Brand.tint(Brand.white, 0.55)
            }
        }
        Text {
            objectName: "gestureCaption"
            anchors.verticalCenter: parent.verticalCenter
            text: demo.caption
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Brand.tint(Brand.white, 0.6)
        }
    }

    // The letter.
    StrokeGlyph {
        objectName: "gestureLetter"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 8
        width: 150
        height: 150
        points: root.item ? root.item.stroke : []
        progress: root.drawn
        color: Brand.tint(Brand.white, 0.85)
        lineWidth: 6
        glowColor: Brand.tint(Brand.violet, 0.45)
        glowWidth: 16
        opacity: demo.done ? 0.35 : 1
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    // The result.
    Rectangle {
        objectName: "gestureResult"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        height: 38
        width: resultRow.implicitWidth + 24
        radius: 19
        color: Brand.tint(Brand.black, 0.55)
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.14)
        opacity: demo.done ? 1 : 0
        visible: opacity > 0
        scale: demo.done ? 1 : 0.9
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Behavior on scale { NumberAnimation { duration: 400; easing.type: Easing.OutBack } }
        Row {
            id: resultRow
            anchors.centerIn: parent
            spacing: 8
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                GradientFill {
                    anchors.fill: parent
                    radius: 7
                    colors: [Qt.lighter(Brand.violet, 1.12), Brand.violet]
                }
                Text {
                    anchors.centerIn: parent
                    text: root.item ? root.item.letter : ""
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: Brand.white
                }
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.right"
                pixelSize: 14
                color: Brand.tint(Brand.white, 0.7)
            }
            TBIconTile {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.icons.length === 0
                symbol: root.item ? root.item.symbol : ""
                tint: Brand.color(root.item ? root.item.tint : "")
                size: 22
                filled: true
            }
            Row {
                objectName: "gestureIcons"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.icons.length > 0
                spacing: -0.35 * 22
                Repeater {
                    model: root.icons.slice(0, 4)
                    Image {
                        required property string modelData
                        width: 22
                        height: 22
                        sourceSize: Qt.size(44, 44)
                        source: modelData
                    }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.item ? root.item.title : ""
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Brand.white
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                pixelSize: 16
                color: Brand.green
            }
        }
    }
}
