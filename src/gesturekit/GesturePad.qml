import QtQuick
import Tarnbolt.Gestures

// The drawing pad: the trail of the stroke, then the guess or the outcome.
Item {
    id: root
    width: 196
    height: 222

    Item {
        id: card
        anchors.fill: parent
        anchors.margins: 8
        scale: pad.expanded ? 1.0 : 0.88
        opacity: pad.expanded ? 1.0 : 0.0
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutBack; easing.overshoot: 0.8 } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        Rectangle {
            // A soft shadow under the card.
            anchors.fill: parent
            anchors.topMargin: 5
            anchors.bottomMargin: -5
            radius: 26
            color: pad.shadowColour
        }

        Rectangle {
            anchors.fill: parent
            radius: 26
            color: pad.cardColour
            border.width: 1
            border.color: pad.borderColour
        }

        Column {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10

            GestureTrail {
                objectName: "trail"
                width: parent.width
                height: 108
                points: pad.points
                accent: pad.accent
            }

            Item {
                width: parent.width
                height: Math.max(38, label.implicitHeight)

                Text {
                    objectName: "hint"
                    anchors.centerIn: parent
                    visible: !pad.hasBadge
                    text: "Draw a letter"
                    font.pixelSize: 12
                    color: pad.hintColour
                }

                Column {
                    id: label
                    objectName: "badge"
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: 4
                    visible: pad.hasBadge
                    opacity: pad.hasBadge ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 150 } }

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6

                        Rectangle {
                            objectName: "letterTile"
                            visible: pad.letter !== ""
                            width: 20
                            height: 20
                            radius: 6
                            color: pad.accent
                            opacity: 0.85
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                anchors.centerIn: parent
                                text: pad.letter
                                font.pixelSize: 12
                                font.bold: true
                                color: "white"
                            }
                        }
                        Text {
                            visible: pad.letter !== "" && pad.iconSource !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: pad.arrowGlyph
                            font.family: pad.symbolFontFamily
                            font.pixelSize: 11
                            color: pad.arrowColour
                        }
                        Image {
                            objectName: "icon"
                            visible: pad.iconSource !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            source: pad.iconSource
                            width: 18
                            height: 18
                            sourceSize: Qt.size(36, 36)
                        }
                        Text {
                            objectName: "status"
                            visible: pad.statusGlyph !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: pad.statusGlyph
                            font.family: pad.symbolFontFamily
                            font.pixelSize: 15
                            color: pad.statusColour
                        }
                    }

                    Text {
                        objectName: "title"
                        width: parent.width
                        text: pad.title
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: pad.titleColour
                    }
                }
            }
        }
    }
}
