import QtQuick

// A small row of overlapping application icons: the first four of `icons`
// (image sources), each overlapping the one before it by 35 % and drawn over it.
Row {
    id: root

    property var icons: []
    property real size: 20

    spacing: -0.35 * size

    Repeater {
        model: root.icons.slice(0, 4)
        Image {
            objectName: "appIcon_" + index
            width: root.size
            height: root.size
            sourceSize: Qt.size(root.size * 2, root.size * 2)
            source: modelData
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
    }
}
