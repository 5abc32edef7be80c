import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// A letter's stroke in a tinted rounded square, the letter itself in the
// bottom-trailing corner when `showsLetter`. `progress` (0 to 1) is the part
// of the stroke drawn; animating it draws the letter.
Item {
    id: root

    property string letter
    property var points: []
    property real size: 46
    property color tint: Brand.violet
    property real progress: 1
    property bool showsLetter: true

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Letter ") + root.letter

    Rectangle {
        anchors.fill: parent
        radius: root.size * 0.26
        color: Brand.tint(root.tint, 0.12)
    }
    StrokeShape {
        objectName: "glyphStroke"
        anchors.fill: parent
        points: root.points
        progress: root.progress
        color: root.tint
        lineWidth: Math.max(root.size / 20, 1.8)
        inset: root.size * 0.24
    }
    Text {
        visible: root.showsLetter
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: root.size * 0.07
        anchors.bottomMargin: root.size * 0.07 - 2
        text: root.letter
        font.pixelSize: Math.max(root.size * 0.2, 9) * 1.2
        font.weight: Font.Bold
        color: Brand.tint(root.tint, 0.85)
    }
}
