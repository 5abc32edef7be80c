import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The hour-and-minute field with stepper arrows: a click picks the hour,
// the minute or the AM/PM part; the arrows (or the Up and Down keys) step
// the picked part. `editor` is the routine editor's presenter.
Item {
    id: root

    required property QtObject editor
    property bool dark: true
    // "hour", "minute" or "meridiem".
    property string part: "hour"

    Theme { id: theme; isDark: root.dark }

    implicitWidth: field.width + 4 + arrows.width
    implicitHeight: 26
    activeFocusOnTab: true
    Accessible.role: Accessible.SpinBox
    Accessible.name: qsTr("Time")
    Accessible.description: editor.hourText + ":" + editor.minuteText + " " + editor.meridiem

    function step(by) {
        if (part === "minute")
            editor.stepMinute(by)
        else if (part === "meridiem")
            editor.toggleMeridiem()
        else
            editor.stepHour(by)
    }
    TBFocusRing { controlRadius: 6 }
    Keys.onUpPressed: step(1)
    Keys.onDownPressed: step(-1)
    Keys.onLeftPressed: part = part === "meridiem" ? "minute" : "hour"
    Keys.onRightPressed: part = part === "hour" ? "minute" : "meridiem"

    component Segment: Rectangle {
        id: segment
        property string name
        property alias text: segmentText.text
        width: segmentText.implicitWidth + 6
        height: 20
        radius: 4
        color: root.part === segment.name && root.activeFocus ? Brand.tint(Brand.violet, 0.35) : "transparent"
        Text {
            id: segmentText
            anchors.centerIn: parent
            font.pixelSize: 12
            color: theme.foreground
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { root.part = segment.name; root.forceActiveFocus() }
        }
    }

    Rectangle {
        id: field
        width: parts.implicitWidth + 12
        height: root.height
        radius: 6
        color: theme.fillSubtle
        border.width: 1
        border.color: root.activeFocus ? Brand.tint(Brand.violet, 0.7) : theme.stroke
        Row {
            id: parts
            anchors.centerIn: parent
            Segment { objectName: "hourPart"; name: "hour"; text: root.editor.hourText }
            Text { anchors.verticalCenter: parent.verticalCenter; text: ":"; font.pixelSize: 12; color: theme.foreground }
            Segment { objectName: "minutePart"; name: "minute"; text: root.editor.minuteText }
            Item { width: 2; height: 1 }
            Segment { objectName: "meridiemPart"; name: "meridiem"; text: root.editor.meridiem }
        }
    }
    Column {
        id: arrows
        anchors.left: field.right
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        Repeater {
            model: [{ symbol: "chevron.up", by: 1, name: "timeUp" }, { symbol: "chevron.down", by: -1, name: "timeDown" }]
            Rectangle {
                objectName: modelData.name
                width: 16
                height: 12
                radius: 3
                color: arrowMouse.containsMouse ? theme.fillHover : theme.fillSubtle
                Symbol {
                    anchors.centerIn: parent
                    name: modelData.symbol
                    pixelSize: 10
                    font.weight: Font.Bold
                    color: theme.textSecondary
                }
                MouseArea {
                    id: arrowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: { root.forceActiveFocus(); root.step(modelData.by) }
                }
            }
        }
    }
}
