import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding
import "qrc:/tarnbolt/menubar"

// The last page: a check mark greets the user, and three cards offer the
// hot key, the bubble's look, start at login and the appearance. Every
// control writes through at once; finishing writes nothing more.
Item {
    id: root

    required property QtObject model
    property bool checkmarkShown: false

    AllSetPageState { id: pageState; objectName: "allSetState" }

    Timer {
        interval: 100
        running: true
        onTriggered: root.checkmarkShown = true
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 26

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 18
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72
                height: 72
                scale: root.checkmarkShown ? 1 : 0.4
                opacity: root.checkmarkShown ? 1 : 0
                Behavior on scale { NumberAnimation { duration: 500; easing.type: Easing.OutBack; easing.overshoot: 2 } }
                Behavior on opacity { NumberAnimation { duration: 350 } }
                SoftShadow {
                    target: badge
                    radius: 20
                    color: Brand.tint(Brand.green, 0.5)
                    blur: 20
                }
                GradientFill {
                    id: badge
                    anchors.fill: parent
                    radius: 20
                    colors: [Qt.lighter(Brand.green, 1.12), Brand.green]
                }
                Symbol {
                    anchors.centerIn: parent
                    name: "checkmark"
                    pixelSize: 40
                    font.weight: Font.Bold
                    color: Brand.white
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "You're all set!"
                font.pixelSize: 34
                font.weight: Font.Bold
                color: Brand.white
            }
        }

        Row {
            id: cards
            x: 40
            width: parent.width - 80
            height: 236
            spacing: 14
            readonly property real cardWidth: (width - 2 * spacing) / 3

            GlassCard {
                width: cards.cardWidth
                height: cards.height
                Column {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    height: parent.height - 32
                    spacing: 12
                    CardHeader { symbol: "command"; tint: Brand.orange; title: "Summon anywhere" }
                    Note { id: shortcutNote; text: "Press this from any app to open the Tarnbolt command bar." }
                    Item {
                        width: parent.width
                        height: parent.height - 28 - 12 * 3 - shortcutNote.height - shortcutPicker.height
                        BigKeys {
                            objectName: "bigKeys"
                            anchors.centerIn: parent
                            keys: pageState.keycaps(pageState.shortcutName(root.model.commandShortcutID))
                        }
                    }
                    MenuPicker {
                        id: shortcutPicker
                        objectName: "shortcutPicker"
                        width: parent.width
                        height: 26
                        options: pageState.shortcutOptions
                        currentIndex: pageState.shortcutIndex(root.model.commandShortcutID)
                        onChosen: (id) => root.model.commandShortcutID = id
                    }
                }
            }

            GlassCard {
                width: cards.cardWidth
                height: cards.height
                Column {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    height: parent.height - 32
                    spacing: 12
                    CardHeader { symbol: "circle.dashed.inset.filled"; tint: Brand.blue; title: "Your floating bubble" }
                    Note { id: bubbleNote; text: "Click it for the full panel. Drag it anywhere, right-click to hide." }
                    Item {
                        width: parent.width
                        height: parent.height - 28 - 12 * 3 - bubbleNote.height - stylePicker.height
                        BubblePreview {
                            objectName: "bubblePreview"
                            anchors.centerIn: parent
                            glass: root.model.bubbleStyle === "glass"
                        }
                    }
                    SegmentedPicker {
                        id: stylePicker
                        objectName: "bubbleStylePicker"
                        width: parent.width
                        height: 26
                        // The same three styles as the settings: the default,
                        // glow, is among them.
                        labels: ["Black", "Glass", "Glow"]
                        values: ["black", "glass", "glow"]
                        current: root.model.bubbleStyle
                        onChosen: (value) => root.model.bubbleStyle = value
                    }
                }
            }

            GlassCard {
                width: cards.cardWidth
                height: cards.height
                Column {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14
                    CardHeader { symbol: "slider.horizontal.3"; tint: Brand.violet; title: "Preferences" }
                    Item {
                        width: parent.width
                        height: Math.max(loginTexts.implicitHeight, loginSwitch.height)
                        Column {
                            id: loginTexts
                            width: parent.width - loginSwitch.width - 10
                            spacing: 3
                            Text {
                                text: "Start at login"
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: Brand.white
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "Tarnbolt is ready whenever you restart your computer."
                                font.pixelSize: 12
                                color: Brand.tint(Brand.white, 0.6)
                            }
                        }
                        SmallSwitch {
                            id: loginSwitch
                            objectName: "loginSwitch"
                            anchors.right: parent.right
                            tint: Brand.green
                            checked: pageState.launchAtLogin
                            onToggled: (on) => pageState.setLaunchAtLogin(on)
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Brand.tint(Brand.white, 0.10)
                    }
                    Column {
                        width: parent.width
                        spacing: 8
                        Text {
                            text: "Appearance"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Brand.white
                        }
                        SegmentedPicker {
                            objectName: "appearancePicker"
                            width: parent.width
                            height: 26
                            labels: ["System", "Light", "Dark"]
                            values: ["system", "light", "dark"]
                            current: root.model.appearance
                            onChosen: (value) => root.model.appearance = value
                        }
                    }
                }
            }
        }
    }

    component CardHeader: Row {
        property string symbol
        property color tint
        property string title
        spacing: 10
        height: 28
        TBIconTile {
            anchors.verticalCenter: parent.verticalCenter
            symbol: parent.symbol
            tint: parent.tint
            size: 28
            filled: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Brand.white
        }
    }
    component Note: Text {
        width: parent.width
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Brand.tint(Brand.white, 0.68)
    }
}
