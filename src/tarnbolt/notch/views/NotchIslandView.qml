import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Notch

// The island: a black plate in the outline of a camera notch hanging from
// the top edge, centred in the panel (the panel keeps 30 of margin left,
// right and below for the plate's growth), and the body that fits the
// moment: the prompt bar while it peeks or is expanded; while live the
// working row, the confirmation, the question, the result or a card.
Item {
    id: root

    // The island's state (NotchState), its controller, the central model and
    // what the island reads of the model's request (NotchIslandPresenter).
    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter

    readonly property string phase: island ? island.phase : "closed"
    readonly property bool closed: phase === "closed"
    // Drawn once ahead, off screen: the prompt bar at once, without animation.
    readonly property bool preparing: island ? island.preparing : false
    // What the body shows; kept while the body fades out on closing.
    property string body: ""
    readonly property string wantedBody: {
        if (closed)
            return preparing ? "prompt" : ""
        if (phase === "peek" || phase === "expanded")
            return "prompt"
        return island ? island.liveContent : ""
    }
    onWantedBodyChanged: if (wantedBody !== "") body = wantedBody
    Component.onCompleted: if (wantedBody !== "") body = wantedBody

    // The plate's shadow in the margins, while a compositing manager runs.
    NotchShadowItem {
        objectName: "notchShadow"
        x: plate.x - margin
        y: plate.y
        width: plate.width + 2 * margin
        height: plate.height + margin
        margin: 30
        topRadius: plate.topRadius
        bottomRadius: plate.bottomRadius
        opacity: plate.opacity
        visible: drawn && plate.width > 0
    }

    NotchShapeItem {
        id: plate
        objectName: "notchPlate"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.island ? root.island.islandWidth : 0
        height: root.island ? root.island.islandHeight : 0
        color: Brand.black
        // Small corners while closed; the plate springs to its new size.
        topRadius: root.closed ? 6 : 14
        bottomRadius: root.closed ? 10 : 28
        opacity: root.closed && !root.preparing && root.island && !root.island.hasNotch ? 0 : 1
        Behavior on opacity { enabled: !root.preparing; NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }

        Behavior on width { enabled: !root.preparing; SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.5 } }
        Behavior on height { enabled: !root.preparing; SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.5 } }
        Behavior on topRadius { SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.25 } }
        Behavior on bottomRadius { SpringAnimation { spring: 4.5; damping: 0.42; epsilon: 0.25 } }

        // The body, 30 in from the sides and 14 up from the bottom of the
        // island's final size, at its top.
        Item {
            id: bodyFrame
            objectName: "notchContent"
            x: 30
            width: (root.island ? root.island.islandWidth : 0) - 60
            height: (root.island ? root.island.islandHeight : 0) - 14
            clip: true
            opacity: 0
            scale: 0.92
            transformOrigin: Item.Top
            visible: opacity > 0

            states: [
                State {
                    name: "shown"
                    when: !root.closed
                    PropertyChanges { target: bodyFrame; opacity: 1; scale: 1 }
                },
                State {
                    name: "prepared"
                    when: root.closed && root.preparing
                    PropertyChanges { target: bodyFrame; opacity: 1; scale: 1 }
                }
            ]
            transitions: [
                Transition {
                    to: "shown"
                    SequentialAnimation {
                        PropertyAction { target: bodyFrame; property: "scale"; value: 0.92 }
                        PauseAnimation { duration: 80 }
                        ParallelAnimation {
                            NumberAnimation { property: "opacity"; duration: 220; easing.type: Easing.OutQuad }
                            NumberAnimation { property: "scale"; duration: 220; easing.type: Easing.OutQuad }
                        }
                    }
                },
                Transition {
                    from: "shown"
                    NumberAnimation { property: "opacity"; duration: 100; easing.type: Easing.InQuad }
                }
            ]

            // Every body is made ahead, in the idle time after the island
            // appears, and kept: a phase change only shows another one, so
            // no frame of it waits for a view to be compiled and built. The
            // body wanted before its view is ready is finished at once.
            Repeater {
                model: ["prompt", "working", "confirm", "question", "result", "card"]
                Loader {
                    id: bodyLoader
                    required property string modelData
                    readonly property bool shown: root.body === modelData
                    objectName: shown ? "notchBody" : "notchBody_" + modelData
                    anchors.fill: parent
                    visible: shown
                    asynchronous: !shown
                    source: {
                        switch (modelData) {
                        case "prompt": return "NotchPromptContent.qml"
                        case "working": return "NotchWorkingContent.qml"
                        case "confirm": return "NotchConfirmContent.qml"
                        case "question": return "NotchQuestionContent.qml"
                        case "result": return "NotchResultContent.qml"
                        default: return "NotchCardContent.qml"
                        }
                    }
                    onLoaded: {
                        item.island = Qt.binding(() => root.island)
                        item.controller = Qt.binding(() => root.controller)
                        item.model = Qt.binding(() => root.model)
                        item.presenter = Qt.binding(() => root.presenter)
                        if ("shown" in item)
                            item.shown = Qt.binding(() => bodyLoader.shown)
                    }
                }
            }
        }
    }
}
