import QtQuick

// The live island's card: its loading line while the tool still measures,
// then the card itself with its buttons wired to the island.
Item {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter

    readonly property var card: island ? island.card : ({})
    readonly property real notchBar: (island ? island.notchWidth : 0) + 12
    readonly property real notchHeight: island ? island.notchHeight : 0
    // Which view: one of the loading lines, or the card of a tool.
    readonly property string kind: {
        if (!card.tool)
            return ""
        return card.working ? "loading" : card.tool
    }
    readonly property string loadingText: {
        switch (card.tool) {
        case "slow": return qsTr("Checking what your computer is busy with\u2026")
        case "battery": return qsTr("Checking your battery\u2026")
        case "joke": return qsTr("Dad's thinking of one\u2026")
        default: return ""
        }
    }

    Loader {
        objectName: "notchCardView"
        width: root.width
        sourceComponent: {
            switch (root.kind) {
            case "loading": return loading
            case "slow": return slow
            case "battery": return battery
            case "joke": return joke
            case "color": return colour
            default: return null
            }
        }
    }

    Component {
        id: loading
        NotchActivityRow {
            objectName: "cardLoading"
            notchWidth: root.island ? root.island.notchWidth : 0
            notchHeight: root.notchHeight
            text: root.loadingText
        }
    }
    Component {
        id: slow
        SlowCardView {
            load: root.card.load || ({})
            notchBar: root.notchBar
            notchHeight: root.notchHeight
            onQuit: pid => { if (root.controller) root.controller.quitApp(pid) }
            onClose: if (root.controller) root.controller.close()
        }
    }
    Component {
        id: battery
        BatteryCardView {
            info: root.card.battery || null
            error: root.card.error || ""
            notchBar: root.notchBar
            notchHeight: root.notchHeight
            onClose: if (root.controller) root.controller.close()
        }
    }
    Component {
        id: joke
        JokeCardView {
            stage: root.card.stage || ""
            message: root.card.message || ""
            notchBar: root.notchBar
            notchHeight: root.notchHeight
            onAnother: if (root.controller) root.controller.runTool("joke")
            onClose: if (root.controller) root.controller.close()
        }
    }
    Component {
        id: colour
        ColorCardView {
            hex: root.card.hex || ""
            rgb: root.card.rgb || ""
            color: root.card.color || "black"
            notchBar: root.notchBar
            notchHeight: root.notchHeight
            onPickAgain: if (root.controller) root.controller.runTool("color")
            onClose: if (root.controller) root.controller.close()
        }
    }
}
