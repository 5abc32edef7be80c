import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// The fifth page: asks for the one permission the program needs (the
// desktop's accessibility support), shows live whether it is on, and tells
// how to let it reach the browser when a form needs it.
Item {
    id: root

    PermissionsPageState { id: pageState; objectName: "permissionsState" }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 28

        PageTitle {
            width: parent.width
            title: "Give Tarnbolt a hand"
            subtitle: "One permission lets Tarnbolt read and type into the app you're using.\nYou stay in control the whole time."
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 640
            spacing: 12

            PermissionCard {
                objectName: "accessibilityCard"
                symbol: "accessibility"
                tint: Brand.blue
                name: "Accessibility"
                isRequired: true
                description: "Reads on-screen text and types answers into the field you're working in."
                highlighted: pageState.accessibilityGranted
                status: Component { Item {
                    width: pageState.accessibilityGranted ? granted.implicitWidth : grant.width
                    height: 40
                    Row {
                        id: granted
                        objectName: "grantedLabel"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        visible: scale > 0.01
                        scale: pageState.accessibilityGranted ? 1 : 0.00001
                        opacity: pageState.accessibilityGranted ? 1 : 0
                        Behavior on scale { NumberAnimation { duration: 400; easing.type: Easing.OutBack } }
                        Behavior on opacity { NumberAnimation { duration: 300 } }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.circle.fill"
                            pixelSize: 16
                            color: Brand.green
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Granted"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Brand.green
                        }
                    }
                    OnboardingButton {
                        id: grant
                        objectName: "grantAccessButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        transformOrigin: Item.Right
                        visible: !pageState.accessibilityGranted
                        primary: true
                        label: "Grant Access"
                        size: 0.85
                        onClicked: pageState.requestAccessibility()
                    }
                } }
            }
            Text {
                objectName: "accessibilityHowTo"
                visible: pageState.howTo.length > 0 && !pageState.accessibilityGranted
                width: parent.width
                leftPadding: 10
                rightPadding: 10
                wrapMode: Text.Wrap
                text: pageState.howTo
                font.pixelSize: 12
                color: Brand.tint(Brand.orange, 0.95)
            }
            PermissionCard {
                symbol: "safari.fill"
                tint: Brand.orange
                name: "Browser automation"
                description: "To fill forms, start Chromium with “chromium --remote-debugging-port=9222”. Chrome and other Chromium-family browsers also need a separate profile: add --user-data-dir."
                status: Component { WhenNeeded {} }
            }
            Row {
                width: parent.width
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                spacing: 8
                Symbol {
                    name: "lock.shield.fill"
                    pixelSize: 15
                    color: Brand.green
                }
                Text {
                    width: parent.width - 20 - 15 - parent.spacing
                    wrapMode: Text.Wrap
                    text: "Private by design — Tarnbolt only reads your screen when you invoke it, and always skips password fields."
                    font.pixelSize: 13
                    color: Brand.tint(Brand.white, 0.7)
                }
            }
        }
    }

    component WhenNeeded: Text {
        text: "When needed"
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Brand.tint(Brand.white, 0.6)
    }

    // One permission: its tile, name and description, and its status at the
    // trailing edge (the card's content).
    component PermissionCard: GlassCard {
        id: card
        property string symbol
        property color tint
        property string name
        property string description
        property bool isRequired: false
        property Component status

        width: parent.width
        height: Math.max(44, texts.implicitHeight, statusSlot.height) + 28

        TBIconTile {
            id: tile
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            symbol: card.symbol
            tint: card.tint
            size: 44
            filled: true
        }
        Column {
            id: texts
            anchors.left: tile.right
            anchors.leftMargin: 16
            anchors.right: statusSlot.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.name
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Brand.white
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.isRequired
                    width: requiredLabel.implicitWidth + 14
                    height: requiredLabel.implicitHeight + 4
                    radius: height / 2
                    color: Brand.tint(Brand.white, 0.10)
                    Text {
                        id: requiredLabel
                        anchors.centerIn: parent
                        text: "Required"
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Brand.tint(Brand.white, 0.75)
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: TextRules.keepCommandsWhole(card.description)
                font.pixelSize: 13
                color: Brand.tint(Brand.white, 0.68)
            }
        }
        Loader {
            id: statusSlot
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: card.status
        }
    }
}
