import QtQuick
import Tarnbolt.DesignKit

// The live island while a risky step waits for the user's OK: a raised
// hand and "Okay to continue?" beside the notch, the step's description,
// the exact command it will run, what a contained run of it will change
// (its first two lines), and "Don't allow" and "Allow"; for a question of
// the program's own, its text with "No" and "Yes".
Column {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter

    spacing: 8

    NotchBar {
        width: root.width
        height: root.island ? root.island.notchHeight : 0
        spacing: (root.island ? root.island.notchWidth : 0) + 12
        leading: TBIconTile { symbol: "hand.raised.fill"; tint: Brand.orange; size: 20; filled: true }
        trailing: Text {
            text: qsTr("Okay to continue?")
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Brand.white
        }
    }
    Text {
        objectName: "confirmDescription"
        width: root.width
        text: root.presenter ? root.presenter.confirmationDescription : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: 13
        color: Brand.tint(Brand.white, 0.85)
    }
    Text {
        objectName: "confirmCommand"
        width: root.width
        visible: text !== ""
        text: root.presenter ? root.presenter.confirmationCommand : ""
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideMiddle
        font.family: "monospace"
        font.pixelSize: 12
        color: Brand.tint(Brand.white, 0.7)
    }
    Repeater {
        model: root.presenter ? root.presenter.confirmationEffects : []
        Text {
            required property string modelData
            objectName: "confirmEffect"
            width: root.width
            text: modelData
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideMiddle
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Brand.orange
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        NotchButton {
            objectName: "confirmDeny"
            title: root.presenter && root.presenter.confirmationIsQuestion ? qsTr("No") : qsTr("Don't allow")
            onActivated: if (root.presenter) root.presenter.resolveConfirmation(false)
        }
        NotchButton {
            objectName: "confirmAllow"
            title: root.presenter && root.presenter.confirmationIsQuestion ? qsTr("Yes") : qsTr("Allow")
            prominent: true
            onActivated: if (root.presenter) root.presenter.resolveConfirmation(true)
        }
    }
}
