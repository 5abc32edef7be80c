import QtQuick
import Tarnbolt.DesignKit

// The live island's activity: the pulsing bars left of the notch and a
// spinner right of it, and under them one centred line (the request's
// status, or a card's loading text). `fades` cross-fades a changed line.
Column {
    id: root

    property real notchWidth: 0
    property real notchHeight: 0
    property string text
    property bool fades: false

    spacing: 6

    NotchBar {
        width: root.width
        height: root.notchHeight
        spacing: root.notchWidth + 12
        leading: NotchBarsActivity {}
        trailing: TBSpinner { size: 14; lineWidth: 2; color: Brand.green }
    }
    Item {
        width: root.width
        height: line.implicitHeight

        Text {
            id: previous
            objectName: "activityPreviousLine"
            width: parent.width
            opacity: 0
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Brand.tint(Brand.white, 0.85)
        }
        Text {
            id: line
            objectName: "activityLine"
            width: parent.width
            text: root.text
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Brand.tint(Brand.white, 0.85)
            property string last: text
            onTextChanged: {
                if (root.fades) {
                    previous.text = line.last
                    fade.restart()
                }
                line.last = line.text
            }
        }
        ParallelAnimation {
            id: fade
            NumberAnimation { target: previous; property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.OutQuad }
            NumberAnimation { target: line; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutQuad }
        }
    }
}
