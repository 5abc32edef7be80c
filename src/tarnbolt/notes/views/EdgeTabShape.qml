import QtQuick

// The outline of a tab on the screen edge: the left corners rounded (7),
// the right ones square where the tab meets the edge.
Item {
    id: shape

    property color fill
    property real radius: 7

    clip: true

    Rectangle {
        x: 0
        y: 0
        width: shape.width + shape.radius
        height: shape.height
        radius: shape.radius
        color: shape.fill
    }
}
