import QtQuick
import Tarnbolt.DesignKit

// The square status badge at the head of a result: a spinner while working,
// a white symbol on its colour's gradient otherwise. `kind` is "working",
// "success", "failed", "question", "confirm", "stopped" or "cancelled" (grey).
Item {
    id: root

    property string kind: "working"
    readonly property color tint: {
        switch (kind) {
        case "success": return Brand.resultGreen
        case "failed": return Brand.red
        case "question": return Brand.blue
        case "confirm": return Brand.orange
        case "stopped": return Brand.orange
        case "cancelled": return Brand.gray
        default: return Brand.violet
        }
    }
    readonly property string symbol: {
        switch (kind) {
        case "success": return "checkmark"
        case "failed": return "exclamationmark"
        case "question": return "questionmark"
        case "confirm": return "hand.raised.fill"
        case "stopped": return "stop.fill"
        case "cancelled": return "minus"
        default: return ""
        }
    }

    implicitWidth: 34
    implicitHeight: 34
    width: 34
    height: 34

    Rectangle {
        objectName: "badgeFill"
        anchors.fill: parent
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: root.kind === "working" ? Brand.tint(Brand.violet, 0.15) : Qt.lighter(root.tint, 1.18) }
            GradientStop { position: 1; color: root.kind === "working" ? Brand.tint(Brand.violet, 0.15) : root.tint }
        }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    }
    TBSpinner {
        objectName: "badgeSpinner"
        anchors.centerIn: parent
        visible: root.kind === "working"
        size: 15
        lineWidth: 2.2
        color: Brand.violet
    }
    Symbol {
        objectName: "badgeSymbol"
        anchors.centerIn: parent
        visible: root.kind !== "working"
        name: root.symbol
        pixelSize: 15
        font.weight: Font.Bold
        color: "white"
    }
}
