import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// A phone with a chat open to the program's bot beside a small Mac: the
// request is typed and sent, the bot answers and lists its steps, the Mac
// shows the request arriving and then music playing; then again. With less
// motion asked for, only the final picture.
Row {
    id: root

    property string request

    spacing: 26
    height: 330

    TelegramDemo {
        id: demo
        objectName: "telegramDemo"
        request: root.request
    }
    Component.onCompleted: demo.start()

    readonly property int phase: demo.phase
    readonly property color telegramBlue: "#70b5f0"

    // --- The phone -----------------------------------------------------------
    Item {
        id: phone
        anchors.verticalCenter: parent.verticalCenter
        width: 236
        height: 330

        SoftShadow {
            target: body
            radius: 34
            color: Brand.tint(Brand.black, 0.45)
            blur: 22
            offsetY: 12
        }
        Rectangle {
            id: body
            anchors.fill: parent
            radius: 34
            color: "#0d1721"
        }
        // Header band, its top corners rounded with the phone.
        Rectangle {
            id: header
            width: parent.width
            height: 67
            radius: 34
            color: "#17212b"
            Rectangle { y: 34; width: parent.width; height: parent.height - 34; color: parent.color }
            Row {
                x: 12
                y: 30
                spacing: 9
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.left"
                    pixelSize: 15
                    color: root.telegramBlue
                }
                Item {
                    width: 28
                    height: 28
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: DesignKit.badgeSurface
                    }
                    LogoBadge {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        text: "Tarnbolt"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Brand.white
                    }
                    Text {
                        text: "bot · your computer is online"
                        font.pixelSize: 11
                        color: root.telegramBlue
                    }
                }
            }
        }
        // Chat band: the messages sit at the bottom.
        Item {
            id: chat
            y: header.height
            width: parent.width
            height: parent.height - header.height - input.height
            clip: true

            Column {
                x: 10
                width: parent.width - 20
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                spacing: 7

                ChatBubble {
                    objectName: "outgoingBubble"
                    outgoing: true
                    shown: root.phase >= TelegramDemo.Sent
                    Text {
                        text: root.request
                        font.pixelSize: 12
                        color: Brand.white
                        wrapMode: Text.Wrap
                        width: Math.min(implicitWidth, chat.width - 20 - 34 - 20)
                    }
                }
                ChatBubble {
                    objectName: "replyBubble"
                    outgoing: false
                    shown: root.phase >= TelegramDemo.Working
                    Column {
                        spacing: 4
                        Text {
                            objectName: "replyText"
                            // The note in the colour emoji font, the words in the text font.
                            textFormat: Text.StyledText
                            text: root.phase === TelegramDemo.Playing
                                  ? "<font face=\"" + DesignKit.emojiFontFamily + "\">🎵</font> Now playing." : "On it."
                            font.pixelSize: 12
                            color: Brand.white
                        }
                        Step {
                            text: root.phase > TelegramDemo.Working ? "Opened Music" : "Opening Music"
                            done: root.phase > TelegramDemo.Working
                        }
                        Step {
                            visible: root.phase >= TelegramDemo.Found
                            text: "Playing Focus Flow"
                            done: root.phase > TelegramDemo.Found
                        }
                    }
                }
            }
        }
        // Input band, its bottom corners rounded with the phone.
        Rectangle {
            id: input
            anchors.bottom: parent.bottom
            width: parent.width
            height: 52
            radius: 34
            color: "#17212b"
            Rectangle { width: parent.width; height: 34; color: parent.color }
            Row {
                x: 9
                y: 8
                spacing: 7
                Rectangle {
                    width: input.width - 18 - 30 - 7
                    height: 30
                    radius: 15
                    color: "#242e3d"
                    clip: true
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "messageField"
                            anchors.verticalCenter: parent.verticalCenter
                            text: demo.typed.length > 0 ? demo.typed : "Message"
                            font.pixelSize: 12
                            maximumLineCount: 1
                            color: demo.typed.length > 0 ? Brand.white : Brand.tint(Brand.white, 0.4)
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.phase === TelegramDemo.Typing
                            width: 1.5
                            height: 14
                            color: root.telegramBlue
                        }
                    }
                }
                Rectangle {
                    width: 30
                    height: 30
                    radius: 15
                    color: demo.typed.length > 0 ? "#3b8fd9" : Brand.tint(Brand.white, 0.10)
                    Symbol {
                        anchors.centerIn: parent
                        name: "paperplane.fill"
                        pixelSize: 13
                        color: Brand.white
                    }
                }
            }
        }
        // The camera island and the phone's rim.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 9
            width: 70
            height: 18
            radius: 9
            color: Brand.black
        }
        Rectangle {
            anchors.fill: parent
            radius: 34
            color: "transparent"
            border.width: 6
            border.color: Brand.tint(Brand.white, 0.18)
        }
    }

    // --- The Mac -------------------------------------------------------------
    Item {
        id: mac
        anchors.verticalCenter: parent.verticalCenter
        width: 480
        height: 300

        SoftShadow {
            target: screen
            radius: 14
            color: Brand.tint(Brand.black, 0.4)
            blur: 20
            offsetY: 10
        }
        GradientFill {
            id: screen
            anchors.fill: parent
            radius: 14
            colors: ["#401f4d", "#0d293d"]
        }
        // The desktop's top bar.
        Rectangle {
            width: parent.width
            height: 22
            radius: 14
            color: Brand.tint(Brand.black, 0.45)
            Rectangle { y: 14; width: parent.width; height: 8; color: "transparent" }
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Text { text: "Applications"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Brand.white }
                Text { text: "Places"; font.pixelSize: 11; color: Brand.white; opacity: 0.75 }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Symbol {
                    objectName: "macPaperPlane"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "paperplane.fill"
                    pixelSize: 11
                    color: Brand.white
                    opacity: root.phase === TelegramDemo.Working || root.phase === TelegramDemo.Found ? 1 : 0.4
                }
                Text { text: "9:41"; font.pixelSize: 11; color: Brand.white }
            }
        }
        // Desktop.
        Item {
            id: desktop
            y: 22
            width: parent.width
            height: parent.height - 22

            Rectangle {
                id: pill
                objectName: "requestPill"
                readonly property bool shown: root.phase === TelegramDemo.Working || root.phase === TelegramDemo.Found
                anchors.horizontalCenter: parent.horizontalCenter
                y: shown ? 18 : -12
                opacity: shown ? 1 : 0
                Behavior on y { NumberAnimation { duration: 350; easing.type: Easing.OutBack } }
                Behavior on opacity { NumberAnimation { duration: 250 } }
                width: pillRow.implicitWidth + 24
                height: 36
                radius: 18
                color: Brand.tint(Brand.black, 0.55)
                border.width: 1
                border.color: Brand.tint(Brand.white, 0.14)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 8
                    LogoBadge { anchors.verticalCenter: parent.verticalCenter; width: 22; height: 22 }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Request from Telegram"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Brand.white
                    }
                    TBSpinner { anchors.verticalCenter: parent.verticalCenter; size: 10; lineWidth: 1.5 }
                }
            }

            Rectangle {
                id: playing
                objectName: "nowPlayingCard"
                readonly property bool shown: root.phase === TelegramDemo.Playing
                anchors.centerIn: parent
                width: 330
                height: cardRow.implicitHeight + 32
                radius: 18
                color: Brand.tint(Brand.black, 0.5)
                border.width: 1
                border.color: Brand.tint(Brand.white, 0.12)
                opacity: shown ? 1 : 0
                visible: opacity > 0
                scale: shown ? 1 : 0.9
                Behavior on opacity { NumberAnimation { duration: 350 } }
                Behavior on scale { NumberAnimation { duration: 450; easing.type: Easing.OutBack } }
                Row {
                    id: cardRow
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 14
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 64
                        height: 64
                        GradientFill {
                            anchors.fill: parent
                            radius: 10
                            colors: [Brand.orange, Brand.violet]
                        }
                        Symbol {
                            anchors.centerIn: parent
                            name: "music.note"
                            pixelSize: 26
                            color: Brand.tint(Brand.white, 0.9)
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 330 - 32 - 64 - 26 - 28
                        spacing: 3
                        Text { text: "Focus Flow"; font.pixelSize: 16; font.weight: Font.DemiBold; color: Brand.white }
                        Text { text: "Lo-fi Beats · Music"; font.pixelSize: 12; color: Brand.tint(Brand.white, 0.6) }
                        Item { width: 1; height: 5 }
                        Loader {
                            // A new bar each time the card comes in, filling from 5 %.
                            active: playing.shown
                            width: parent.width
                            height: 4
                            sourceComponent: ProgressBar {}
                        }
                    }
                    EqualizerBars {
                        anchors.verticalCenter: parent.verticalCenter
                        animating: !demo.reduceMotion
                    }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: Brand.tint(Brand.white, 0.14)
        }
    }

    component ChatBubble: Item {
        id: bubble
        property bool outgoing: false
        property bool shown: false
        default property alias content: holder.data
        width: parent.width
        height: shown ? frame.height : 0
        opacity: shown ? 1 : 0
        property real rise: shown ? 0 : 16
        transform: Translate { y: bubble.rise }
        Behavior on opacity { NumberAnimation { duration: 300 } }
        Behavior on rise { NumberAnimation { duration: 350; easing.type: Easing.OutBack } }
        Rectangle {
            id: frame
            x: bubble.outgoing ? bubble.width - width : 0
            width: holder.childrenRect.width + 20
            height: holder.childrenRect.height + 14
            radius: 13
            color: bubble.outgoing ? "#2b5178" : "#172633"
            Item {
                id: holder
                x: 10
                y: 7
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }

    component Step: Row {
        property string text
        property bool done: false
        spacing: 5
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            Symbol {
                anchors.centerIn: parent
                visible: parent.parent.done
                name: "checkmark"
                pixelSize: 11
                font.weight: Font.Bold
                color: Brand.green
            }
            TBSpinner {
                anchors.centerIn: parent
                visible: !parent.parent.done
                size: 8
                lineWidth: 1.4
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            font.pixelSize: 12
            color: parent.done ? Brand.white : Brand.tint(Brand.white, 0.65)
        }
    }
}
