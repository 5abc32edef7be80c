import QtQuick
import Tarnbolt.DesignKit
import "qrc:/tarnbolt/results" as Results

// The live island once the request has finished: a green check (a red
// cross when it or its undo failed, an orange stop sign when the user
// stopped it, a grey dash when they cancelled its step) with the card's
// title beside the notch, the summary, the answer's card or the files it
// found, and Undo (or "Undone") and Details at the bottom.
Item {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter

    readonly property bool failed: presenter ? presenter.resultFailed : false
    readonly property bool stopped: presenter ? presenter.resultStopped : false
    readonly property bool cancelled: presenter ? presenter.resultCancelled : false

    Column {
        id: column
        width: root.width
        spacing: 8

        NotchBar {
            width: root.width
            height: root.island ? root.island.notchHeight : 0
            spacing: (root.island ? root.island.notchWidth : 0) + 12
            leading: Row {
                spacing: 8
                TBIconTile {
                    objectName: "resultTile"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: root.presenter ? root.presenter.resultSymbol : "checkmark"
                    tint: root.failed ? Brand.red : root.stopped ? Brand.orange : root.cancelled ? Brand.gray : Brand.green
                    size: 20
                    filled: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: root.presenter ? root.presenter.cardTitle : ""
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Brand.white
                }
            }
            trailing: NotchIconButton {
                symbol: "xmark"
                help: qsTr("Close")
                onActivated: if (root.controller) root.controller.close()
            }
        }
        Text {
            objectName: "resultSummary"
            width: root.width
            text: root.presenter ? root.presenter.summary : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Brand.tint(Brand.white, 0.9)
        }
        Item {
            width: root.width
            height: 2 + card.height
            visible: root.presenter ? root.presenter.hasCard : false
            Results.AgentCardView {
                id: card
                objectName: "resultCard"
                y: 2
                width: parent.width
                height: implicitHeight
                card: root.presenter && root.presenter.hasCard ? root.presenter.card : ({})
                actions: root.presenter ? root.presenter.fileActions : null
                dark: true
            }
        }
        Item {
            width: root.width
            height: 2 + files.implicitHeight
            visible: root.presenter ? !root.presenter.hasCard && root.presenter.foundFileCount > 0 : false
            Results.FoundFilesList {
                id: files
                objectName: "resultFiles"
                y: 2
                width: parent.width
                files: root.presenter ? root.presenter.foundFiles : []
                total: root.presenter ? root.presenter.foundFileCount : 0
                maxRows: 3
                compact: true
                dark: true
                hasMore: true
                actions: root.presenter ? root.presenter.fileActions : null
                onMore: if (root.controller) root.controller.openPanelFromIsland()
            }
        }
    }

    Item {
        objectName: "resultButtons"
        anchors.bottom: parent.bottom
        width: root.width
        height: 28

        NotchButton {
            objectName: "resultUndo"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.presenter ? root.presenter.showsUndo : false
            title: qsTr("Undo")
            symbol: "arrow.uturn.backward"
            onActivated: if (root.presenter) root.presenter.undo()
        }
        Text {
            objectName: "resultUndone"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.presenter ? root.presenter.showsUndone : false
            text: qsTr("Undone")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Brand.tint(Brand.white, 0.6)
        }
        NotchButton {
            objectName: "resultDetails"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            title: qsTr("Details")
            symbol: "rectangle.portrait.and.arrow.right"
            onActivated: if (root.controller) root.controller.openPanelFromIsland()
        }
    }
}
