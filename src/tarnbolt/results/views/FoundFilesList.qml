import QtQuick
import Tarnbolt.DesignKit

// Found files as rows that open, drag out and reveal their files; at most
// `maxRows` rows, then "+N more" (a tap calls `more` when `hasMore` is set).
// `files` may hold only the rows shown; `total` counts all the files.
Column {
    id: root

    property var files: []
    // Opens and reveals files (FileActions).
    property QtObject actions: null
    property int maxRows: 8
    property int total: files.length
    property bool compact: false
    property bool wide: false
    property bool dark: true
    property bool hasMore: false
    readonly property int hidden: Math.max(0, total - maxRows)
    readonly property color fg: dark ? "white" : "black"

    signal more()

    spacing: compact ? 2 : 4

    Repeater {
        model: root.files.slice(0, Math.max(0, root.maxRows))
        FoundFileRow {
            objectName: "foundFile_" + index
            width: root.width
            file: modelData
            actions: root.actions
            compact: root.compact
            wide: root.wide
            dark: root.dark
        }
    }
    Item {
        objectName: "moreFiles"
        visible: root.hidden > 0
        width: root.width
        height: moreText.implicitHeight + 2
        Text {
            id: moreText
            x: root.compact ? 8 : 10
            y: 2
            text: qsTr("+%1 more").arg(root.hidden)
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Brand.tint(root.fg, 0.55)
        }
        MouseArea { anchors.fill: parent; onClicked: if (root.hasMore) root.more() }
    }
}
