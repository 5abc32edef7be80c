import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// What the running or just finished request shows: a command waiting for an
// OK, the screen-text offer, the summary or question with its answer chips,
// the data card, what the output names (files, facts, other lines) and the
// steps under "How I did it". Everything comes from the results presenter.
Flickable {
    id: root

    required property QtObject presenter
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: Brand.tint(fg, 0.55)

    clip: true
    contentWidth: width
    contentHeight: stack.implicitHeight + 36
    boundsBehavior: Flickable.StopAtBounds
    implicitHeight: contentHeight
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    Column {
        id: stack
        x: 18
        y: 18
        width: root.width - 36
        spacing: 16

        ConfirmationCard {
            objectName: "confirmationCard"
            visible: root.presenter.hasConfirmation
            width: stack.width
            description: root.presenter.confirmationDescription
            command: root.presenter.confirmationCommand
            undoable: root.presenter.confirmationUndoable
            keepsUndo: root.presenter.confirmationKeepsUndo
            isQuestion: root.presenter.confirmationIsQuestion
            effects: root.presenter.confirmationEffects
            dark: root.dark
            onDecide: (allow) => root.presenter.decide(allow)
        }

        Loader {
            objectName: "screenTextOffer"
            active: root.presenter.screenTextOffer.length > 0
            visible: active
            width: stack.width
            source: "qrc:/tarnbolt/tools/ScreenTextOfferCard.qml"
            onLoaded: {
                item.appName = Qt.binding(() => root.presenter.screenTextOffer)
                item.foreground = Qt.binding(() => root.fg)
                item.allow.connect(root.presenter.allowScreenText)
                item.dismiss.connect(root.presenter.dismissScreenText)
            }
        }

        Column {
            objectName: "summaryBlock"
            visible: root.presenter.hasSummary
            width: stack.width
            spacing: 8
            TextEdit {
                objectName: "summaryText"
                width: parent.width
                text: root.presenter.summaryText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 15
                color: root.fg
                selectionColor: Brand.tint(Brand.blue, 0.45)
            }
            AnswerOptionsRow {
                objectName: "answerOptions"
                visible: root.presenter.showsAnswerChips && options.length > 0
                width: parent.width
                options: root.presenter.showsAnswerChips ? root.presenter.answerOptions : []
                dark: root.dark
                onPick: (option) => root.presenter.pickOption(option)
            }
            Row {
                objectName: "answerHint"
                visible: root.presenter.showsAnswerChips
                spacing: 5
                Symbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.turn.down.right"; pixelSize: 12; color: Brand.blue }
                Text {
                    objectName: "text"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.presenter.answerHint
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Brand.blue
                }
            }
        }

        Item {
            objectName: "dataCard"
            visible: root.presenter.showsCard
            width: stack.width
            height: visible ? cardColumn.implicitHeight + 28 : 0
            Rectangle { anchors.fill: parent; radius: 14; color: Brand.tint(root.fg, 0.04) }
            Column {
                id: cardColumn
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 10
                Text {
                    objectName: "cardTitle"
                    visible: text.length > 0
                    text: root.presenter.card.title || ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.secondary
                }
                AgentCardView {
                    width: parent.width
                    card: root.presenter.showsCard ? root.presenter.card : ({})
                    narrow: true
                    actions: root.presenter.fileActions
                    dark: root.dark
                }
            }
        }

        FoundFilesList {
            objectName: "foundFiles"
            visible: files.length > 0
            width: stack.width
            files: root.presenter.foundFiles
            total: root.presenter.foundFileCount
            actions: root.presenter.fileActions
            maxRows: 8
            dark: root.dark
        }
        TextEdit {
            objectName: "fileOtherLines"
            visible: text.length > 0
            width: stack.width
            text: root.presenter.fileOtherLines
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 12
            color: root.secondary
        }
        AnswerFactsList {
            objectName: "detailFacts"
            visible: facts.length > 0
            width: stack.width
            facts: root.presenter.detailFacts
            labelWidth: 104
            dark: root.dark
        }
        Item {
            objectName: "otherLinesBox"
            visible: otherLines.text.length > 0
            width: stack.width
            height: visible ? otherLines.implicitHeight + 24 : 0
            Rectangle { anchors.fill: parent; radius: 12; color: root.dark ? Brand.tint(Brand.white, 0.05) : Brand.tint(Brand.black, 0.035) }
            TextEdit {
                id: otherLines
                objectName: "factOtherLines"
                x: 12
                y: 12
                width: parent.width - 24
                text: root.presenter.factOtherLines
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                font.family: root.presenter.detailFacts.length === 0 ? "monospace" : Qt.application.font.family
                color: Brand.tint(root.fg, 0.85)
            }
        }

        Item {
            id: stepsSection
            objectName: "stepsSection"
            readonly property bool framed: root.presenter.stepsFramed
            readonly property real pad: framed ? 12 : 0
            visible: root.presenter.showsSteps
            width: stack.width
            height: visible ? stepsColumn.implicitHeight + 2 * pad : 0
            Rectangle {
                visible: stepsSection.framed
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: root.dark ? Brand.tint(Brand.white, 0.08) : Brand.tint(Brand.black, 0.07)
            }
            Column {
                id: stepsColumn
                x: stepsSection.pad
                y: stepsSection.pad
                width: parent.width - 2 * stepsSection.pad
                spacing: 10
                Item {
                    objectName: "stepHeader"
                    visible: stepsSection.framed
                    width: parent.width
                    height: 18
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Text {
                            text: qsTr("How I did it")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: root.fg
                        }
                        Text {
                            objectName: "stepCount"
                            text: root.presenter.stepCountText
                            font.pixelSize: 12
                            color: root.secondary
                        }
                    }
                    Symbol {
                        objectName: "stepChevron"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.down"
                        pixelSize: 10
                        font.weight: Font.Bold
                        color: root.secondary
                        rotation: root.presenter.stepsShown ? 180 : 0
                        Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.presenter.toggleSteps() }
                }
                Column {
                    objectName: "stepList"
                    visible: root.presenter.stepsShown
                    width: parent.width
                    Repeater {
                        model: root.presenter.steps
                        Item {
                            objectName: "step_" + index
                            readonly property bool last: index === root.presenter.steps.length - 1
                            width: stepsColumn.width
                            height: Math.max(iconColumn.height, stepText.implicitHeight - 1)
                            Column {
                                id: iconColumn
                                width: 16
                                spacing: 3
                                Item {
                                    width: 16
                                    height: 16
                                    TBSpinner {
                                        anchors.centerIn: parent
                                        visible: modelData.state === "running"
                                        size: 12
                                        lineWidth: 1.8
                                        color: Brand.violet
                                    }
                                    Symbol {
                                        objectName: "stepIcon"
                                        anchors.centerIn: parent
                                        visible: modelData.state !== "running"
                                        name: modelData.icon
                                        pixelSize: 14
                                        color: {
                                            switch (modelData.color) {
                                            case "green": return Brand.successGreen
                                            case "red": return Brand.alertRed
                                            case "retry": return Brand.tint(Brand.orange, 0.8)
                                            default: return Brand.orange
                                            }
                                        }
                                        HoverHandler { id: iconHover }
                                        TBToolTip {
                                            shown: iconHover.hovered && modelData.tooltip.length > 0
                                            delay: 0
                                            text: modelData.tooltip
                                        }
                                    }
                                }
                                Rectangle {
                                    visible: !parent.parent.last
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 2
                                    height: 14
                                    radius: 1
                                    color: root.dark ? Brand.tint(Brand.white, 0.08) : Brand.tint(Brand.black, 0.07)
                                }
                            }
                            Text {
                                id: stepText
                                objectName: "stepText"
                                anchors.left: iconColumn.right
                                anchors.leftMargin: 10
                                anchors.right: parent.right
                                y: -1
                                text: modelData.text
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                font.weight: modelData.state === "running" ? Font.Medium : Font.Normal
                                font.strikeout: modelData.state === "declined"
                                color: modelData.state === "running" ? root.fg : root.secondary
                            }
                        }
                    }
                }
            }
        }
    }
}
