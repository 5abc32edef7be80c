import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// A built-in routine offered by the drawer: its icon, name and schedule. A
// click anywhere on the card, its margin included, runs `add`; the card
// itself knows nothing of the store. `suggestion` is one map of the
// drawer's suggestions (name, symbol, tint, summary, tooltip).
Item {
    id: root

    required property var suggestion
    property bool dark: true
    readonly property bool hovering: mouse.containsMouse

    signal add()

    Theme { id: theme; isDark: root.dark }

    implicitWidth: 140
    implicitHeight: column.implicitHeight + 20
    Accessible.role: Accessible.Button
    Accessible.name: (root.suggestion.name || "")
    Accessible.description: (root.suggestion.tooltip || "")
    Accessible.onPressAction: root.add()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.hovering ? theme.fillHover : theme.fillSubtle
    }
    Column {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 6
        Item {
            width: parent.width
            height: 24
            TBIconTile {
                symbol: (root.suggestion.symbol || "")
                tint: root.suggestion.tint || Brand.violet
                size: 24
            }
            Symbol {
                objectName: "addSymbol"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "plus.circle.fill"
                pixelSize: 15
                color: root.hovering ? Brand.violet : theme.textSecondary
                opacity: root.hovering ? 1 : 0.6
            }
        }
        Text {
            objectName: "suggestionName"
            width: parent.width
            text: (root.suggestion.name || "")
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: theme.foreground
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        // The schedule and its time ("Monthly on the 1st · 9:00 AM"): when
        // the line is too long the schedule is cut, the time stays whole.
        Row {
            id: summaryLine
            objectName: "suggestionSummary"
            readonly property string summary: root.suggestion.summary || ""
            readonly property int cut: summary.lastIndexOf(" · ")
            readonly property string text: summary
            width: parent.width
            Text {
                objectName: "suggestionSchedule"
                width: Math.min(implicitWidth, summaryLine.width - time.implicitWidth)
                text: summaryLine.cut < 0 ? summaryLine.summary : summaryLine.summary.slice(0, summaryLine.cut)
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: time
                objectName: "suggestionTime"
                text: summaryLine.cut < 0 ? "" : summaryLine.summary.slice(summaryLine.cut)
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: theme.textSecondary
                maximumLineCount: 1
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.add()
    }
    TBToolTip {
        shown: root.hovering
        text: (root.suggestion.tooltip || "")
    }

    TBFocusable {
        controlRadius: 12
        onActivated: root.add()
    }
}
