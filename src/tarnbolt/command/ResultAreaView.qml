import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import "qrc:/tarnbolt/results" as Results
import "qrc:/tarnbolt/forms/views" as Forms

// The command window's result area: the status pill, the title and the
// Details, Copy and Undo buttons, then one main block (question, running
// card, form fill report, the answer followed by its found files or facts,
// the found files or facts alone, or summary rows), the screen-text offer
// and the error hint.
// Everything comes from the command window presenter.
Column {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary
    readonly property color runningGreen: Brand.runningGreen
    readonly property string block: presenter.mainBlock

    function statusColor(name) {
        switch (name) {
        case "green": return Brand.successGreen
        case "red": return Brand.alertRed
        case "orange": return Brand.orange
        case "running": return root.runningGreen
        default: return root.secondary
        }
    }

    spacing: 12

    component LinkButton: Item {
        id: button
        property string symbol
        property string text
        property color tint: root.secondary
        property string help
        signal tap()
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            spacing: 4
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: button.symbol; pixelSize: 11; font.weight: Font.DemiBold; color: button.tint }
            Text {
                objectName: "text"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: button.tint
            }
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.tap() }
        TBFocusable { controlRadius: 4; onActivated: button.tap() }
        TBToolTip {
            shown: mouse.containsMouse && button.help.length > 0
            text: button.help
        }
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.description: button.help
        Accessible.onPressAction: button.tap()
    }

    // Header line.
    Item {
        width: root.width
        height: Math.max(pill.implicitHeight, buttons.implicitHeight)
        StatusPill {
            id: pill
            objectName: "statusPill"
            anchors.verticalCenter: parent.verticalCenter
            text: root.presenter.statusPillText
            color: root.statusColor(root.presenter.statusColor)
        }
        Text {
            objectName: "resultTitle"
            visible: root.presenter.titleVisible
            anchors.left: pill.right
            anchors.leftMargin: 10
            anchors.right: buttons.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.presenter.resultTitle
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Brand.tint(root.fg, 0.86)
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            LinkButton {
                objectName: "detailsButton"
                visible: root.presenter.detailsButtonVisible
                symbol: root.presenter.detailsButtonSymbol
                text: root.presenter.detailsButtonText
                onTap: root.presenter.toggleDetails()
            }
            LinkButton {
                objectName: "copyButton"
                visible: root.presenter.copyVisible
                symbol: root.presenter.copyButtonSymbol
                text: root.presenter.copyButtonText
                tint: root.presenter.copied ? root.statusColor("green") : root.secondary
                help: qsTr("Copy output")
                onTap: root.presenter.copy()
            }
            LinkButton {
                objectName: "undoButton"
                visible: root.presenter.undoVisible
                symbol: "arrow.uturn.backward"
                text: qsTr("Undo")
                help: root.presenter.undoTooltip
                onTap: root.presenter.undo()
            }
        }
    }

    // The step waiting for the user's OK.
    ConfirmationPrompt {
        objectName: "confirmationCard"
        visible: root.block === "confirmation"
        width: root.width
        description: root.presenter.confirmationDescription
        command: root.presenter.confirmationCommand
        undoable: root.presenter.confirmationUndoable
        keepsUndo: root.presenter.confirmationKeepsUndo
        isQuestion: root.presenter.confirmationIsQuestion
        effects: root.presenter.confirmationEffects
        dark: root.dark
        onDecide: (allow) => root.presenter.resolveConfirmation(allow)
    }

    // The agent's question.
    Column {
        objectName: "questionBlock"
        visible: root.block === "question"
        width: root.width
        spacing: 12
        Text {
            objectName: "questionText"
            width: parent.width
            text: root.presenter.questionText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: root.fg
        }
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: root.block === "question" ? root.presenter.answerOptions : []
                Item {
                    objectName: "answerOption_" + index
                    implicitWidth: optionText.implicitWidth + 24
                    implicitHeight: 28
                    width: implicitWidth
                    height: 28
                    Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(Brand.violet, optionMouse.containsMouse ? 0.22 : 0.14) }
                    Text { id: optionText; anchors.centerIn: parent; text: modelData; font.pixelSize: 12; font.weight: Font.Medium; color: root.fg }
                    MouseArea { id: optionMouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.presenter.pickAnswer(modelData) }
                }
            }
        }
        Text {
            objectName: "questionHint"
            text: root.presenter.questionHint
            font.pixelSize: 12
            color: root.secondary
        }
    }

    RunningResultView {
        objectName: "runningCard"
        visible: root.block === "running"
        width: root.width
        message: root.presenter.runningMessage
        subtitle: root.presenter.runningSubtitle
        green: root.runningGreen
        dark: root.dark
        onStop: root.presenter.stop()
    }

    Text {
        objectName: "formStoppedNote"
        visible: text.length > 0
        width: root.width
        text: root.presenter.formStoppedNote
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Brand.tint(root.fg, 0.78)
    }

    // The outcome of a form fill, reaching the window's edges.
    Loader {
        objectName: "formReportBlock"
        active: root.block === "formReport"
        visible: active
        x: -16
        width: root.width + 32
        height: active ? 340 : 0
        sourceComponent: Forms.FormFillResultView {
            presenter: root.presenter.formPresenter
            dark: root.dark
        }
    }

    Text {
        objectName: "answerText"
        visible: root.block === "answer"
        width: root.width
        text: root.presenter.answerText
        wrapMode: Text.Wrap
        maximumLineCount: 8
        elide: Text.ElideRight
        lineHeight: 1.12
        font.pixelSize: 14
        color: Brand.tint(root.fg, 0.92)
    }

    // The files the answer names (under the answer text, or alone): a few
    // rows, the rest in the prompt panel.
    Results.FoundFilesList {
        objectName: "foundFilesBlock"
        visible: root.presenter.showsFoundFiles
        width: root.width
        files: root.presenter.foundFileRows
        total: root.presenter.foundFileCount
        maxRows: 3
        wide: true
        hasMore: true
        dark: root.dark
        actions: root.presenter.fileActions
        onMore: root.presenter.showMoreFiles()
    }

    // The answer's facts (under the answer text, or alone).
    Results.AnswerFactsList {
        objectName: "answerFactsBlock"
        visible: root.presenter.showsAnswerFacts
        width: root.width
        facts: root.presenter.answerFactRows
        labelWidth: 132
        dark: root.dark
    }

    Column {
        objectName: "summaryRows"
        visible: root.block === "summaryRows"
        width: root.width
        spacing: 5
        Repeater {
            model: root.block === "summaryRows" ? root.presenter.summaryRows : []
            Text {
                objectName: "summaryRow_" + index
                width: root.width
                text: modelData
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Brand.tint(root.fg, 0.78)
            }
        }
    }

    Loader {
        objectName: "screenTextOffer"
        active: root.presenter.screenTextOffer.length > 0
        visible: active
        width: root.width
        source: "qrc:/tarnbolt/tools/ScreenTextOfferCard.qml"
        onLoaded: {
            item.appName = Qt.binding(() => root.presenter.screenTextOffer)
            item.foreground = Qt.binding(() => root.fg)
            item.allow.connect(root.presenter.allowScreenText)
            item.dismiss.connect(root.presenter.dismissScreenText)
        }
    }

    Text {
        objectName: "errorSuggestion"
        visible: text.length > 0
        width: root.width
        text: root.presenter.errorSuggestion
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Brand.tint(Brand.alertRed, 0.82)
    }
}
