import QtQuick
import Tarnbolt.DesignKit

// Facts as an aligned two-column panel: the label in a column `labelWidth`
// wide, the value beside it (selectable, never cut), a hairline between rows.
Item {
    id: root

    property var facts: []
    property real labelWidth: 104
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"

    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Brand.tint(Brand.violet, 0.10) }
            GradientStop { position: 1; color: Brand.tint(Brand.blue, 0.05) }
        }
        border.width: 1
        border.color: Brand.tint(Brand.violet, 0.18)
    }
    Column {
        id: column
        width: root.width
        Repeater {
            model: root.facts
            Column {
                objectName: "fact_" + index
                width: column.width
                Item {
                    width: parent.width
                    height: Math.max(label.implicitHeight, value.implicitHeight) + 18
                    Text {
                        id: label
                        objectName: "factLabel"
                        x: 14
                        y: 9 + (value.baselineOffset - baselineOffset)
                        width: root.labelWidth
                        text: modelData.label
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Brand.tint(root.fg, 0.55)
                    }
                    TextEdit {
                        id: value
                        objectName: "factValue"
                        x: 14 + root.labelWidth + 12
                        y: 9
                        width: parent.width - x - 14
                        text: modelData.value
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: root.fg
                    }
                }
                Rectangle {
                    objectName: "factSeparator"
                    visible: index < root.facts.length - 1
                    x: 14
                    width: parent.width - 28
                    height: 1
                    color: Brand.tint(root.fg, 0.07)
                }
            }
        }
    }
}
