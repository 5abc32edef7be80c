import QtQuick
import Tarnbolt.DesignKit

// Parts of one whole: a 14 pt bar of segments that grow in one after another,
// and a legend of dots, labels and values that fades in under it.
Column {
    id: root

    property var items: []
    property int columns: 3
    property bool dark: true
    property bool grown: false
    readonly property color fg: dark ? "white" : "black"

    spacing: 10
    Component.onCompleted: grown = true

    Item {
        id: bar
        width: root.width
        height: 14
        readonly property real segmentSpace: Math.max(0, width - 2 * (root.items.length - 1))
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Brand.tint(root.fg, 0.06)
        }
        Item {
            anchors.fill: parent
            // Clipped to the capsule: a rounded mask drawn by the end caps.
            clip: true
            Row {
                spacing: 2
                Repeater {
                    model: root.items
                    Rectangle {
                        objectName: "segment_" + index
                        height: bar.height
                        width: root.grown ? Math.max(0, modelData.share * bar.segmentSpace) : 0
                        radius: index === 0 || index === root.items.length - 1 ? height / 2 : 0
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.lighter(modelData.stackColor, 1.12) }
                            GradientStop { position: 1; color: modelData.stackColor }
                        }
                        Behavior on width {
                            SequentialAnimation {
                                PauseAnimation { duration: 60 * index }
                                SpringAnimation { spring: 3; damping: 0.3; epsilon: 0.5 }
                            }
                        }
                    }
                }
            }
        }
    }
    Grid {
        id: legend
        columns: root.columns
        columnSpacing: 10
        rowSpacing: 4
        width: root.width
        readonly property real cellWidth: Math.max(10, (width - columnSpacing * (columns - 1)) / columns)
        Repeater {
            model: root.items
            Item {
                objectName: "legendEntry_" + index
                width: legend.cellWidth
                height: 14
                opacity: root.grown ? 1 : 0
                Behavior on opacity {
                    SequentialAnimation {
                        PauseAnimation { duration: 250 + 50 * index }
                        NumberAnimation { duration: 300; easing.type: Easing.OutQuad }
                    }
                }
                Rectangle {
                    id: dot
                    width: 7
                    height: 7
                    radius: 3.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: modelData.stackColor
                }
                Text {
                    id: value
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.valueText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Brand.tint(root.fg, 0.55)
                }
                Text {
                    anchors.left: dot.right
                    anchors.leftMargin: 5
                    anchors.right: value.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: root.fg
                }
            }
        }
    }
}
