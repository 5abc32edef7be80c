import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One drafted answer: the question, the answer with its bracketed
// placeholders in orange, a copy chip, and "Show more" for a long answer.
Item {
    id: card

    property QtObject presenter: null
    property string label
    property string value
    property bool dark: true
    property bool expanded: false
    readonly property bool isLong: card.presenter.isLong(card.value)
    readonly property color fg: dark ? Brand.white : Brand.black

    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.dark ? Brand.tint(Brand.white, 0.05) : Brand.tint(Brand.black, 0.035)
    }
    // The accent strip follows the card's rounded left edge.
    Item {
        width: 3
        height: parent.height
        clip: true
        Rectangle {
            width: 24
            height: parent.height
            radius: 12
            color: Brand.violet
        }
    }

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8

        Row {
            width: parent.width
            spacing: 8
            Text {
                id: question
                objectName: "draftQuestion"
                width: parent.width - 8 - copyChip.width
                text: card.label
                wrapMode: Text.Wrap
                maximumLineCount: card.expanded ? 1000 : 2
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Brand.tint(card.fg, 0.55)
                HoverHandler { id: questionHover }
                TBToolTip {
                    shown: questionHover.hovered && question.truncated
                    text: card.label
                }
            }
            CopyChip {
                id: copyChip
                presenter: card.presenter
                text: card.value
                dark: card.dark
            }
        }

        Item {
            width: parent.width
            // At most five whole lines while collapsed.
            height: card.expanded || answer.lineCount <= 5
                ? answer.contentHeight
                : Math.ceil(answer.contentHeight / answer.lineCount * 5)
            clip: true
            TextEdit {
                id: answer
                objectName: "draftAnswer"
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                text: card.presenter.highlightingPlaceholders(card.value)
                font.pixelSize: 13
                color: Brand.tint(card.fg, 0.9)
                selectionColor: Brand.tint(Brand.violet, 0.4)
            }
        }

        Text {
            objectName: "draftToggle"
            visible: card.isLong
            text: card.expanded ? qsTr("Show less") : qsTr("Show more")
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Brand.violet
            Accessible.role: Accessible.Button
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.expanded = !card.expanded
            }
        }
    }
}
