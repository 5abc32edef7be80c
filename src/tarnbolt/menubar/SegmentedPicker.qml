import QtQuick
import Tarnbolt.DesignKit

// A small segmented picker: `labels` shown, `values` chosen; the segment
// whose value is `current` is selected (none when no value matches). One
// Tab stop: the left and right arrow keys choose the segment beside.
Item {
    id: root

    property var labels: []
    property var values: []
    property string current
    property color foreground: "white"
    // What a screen reader calls it: the label of the settings row it sits
    // in (given by the row); its choices where it stands alone.
    property string rowLabel

    signal chosen(string value)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 22
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTabList
    Accessible.name: root.rowLabel.length > 0 ? root.rowLabel : root.labels.join(", ")

    function step(by) {
        const at = root.values.indexOf(root.current)
        const next = Math.max(0, Math.min(root.values.length - 1, (at < 0 ? 0 : at + by)))
        if (root.values[next] !== root.current)
            root.chosen(root.values[next])
    }
    Keys.onLeftPressed: root.step(-1)
    Keys.onRightPressed: root.step(1)

    TBFocusRing { controlRadius: 6 }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Brand.tint(root.foreground, 0.08)
    }
    Row {
        id: row
        x: 2
        y: 2
        spacing: 0
        Repeater {
            model: root.labels.length
            Item {
                id: segment
                required property int index
                readonly property bool selected: root.values[index] === root.current
                objectName: "segment_" + root.values[index]
                width: label.implicitWidth + 16
                height: root.height - 4
                Accessible.role: Accessible.RadioButton
                Accessible.name: root.labels[index]
                Accessible.checked: segment.selected
                Accessible.onPressAction: root.chosen(root.values[segment.index])
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    visible: segment.selected
                    color: Brand.tint(root.foreground, 0.22)
                }
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: root.labels[segment.index]
                    font.pixelSize: 11
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: root.foreground
                }
                MouseArea { anchors.fill: parent; onClicked: root.chosen(root.values[segment.index]) }
            }
        }
    }
}
