import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// One found file: its icon on a tile of its kind's colour, its name, its
// label, folder and size-and-date, and a button that shows it in the file
// manager. A click opens the file with the desktop's handler (a program is
// only revealed); dragging the row hands the file to another application.
Item {
    id: root

    property var file: ({})
    // Opens and reveals files (FileActions).
    property QtObject actions: null
    property bool compact: false
    property bool wide: false
    property bool dark: true
    readonly property color fg: dark ? "white" : "black"
    readonly property color tint: file.tint || Brand.violet
    readonly property bool hovering: rowMouse.containsMouse || revealMouse.containsMouse

    height: compact ? 40 : 52

    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Brand.tint(root.tint, root.hovering ? 0.20 : 0.12) }
            GradientStop { position: 1; color: Brand.tint(root.tint, root.hovering ? 0.08 : 0.03) }
        }
        border.width: 1
        border.color: Brand.tint(root.tint, root.hovering ? 0.45 : 0.18)
        Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    // The dragged file: a URI list, as file managers give.
    Item {
        id: dragProxy
        Drag.active: rowMouse.drag.active
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.CopyAction
        Drag.mimeData: { "text/uri-list": root.file.url || "" }
    }

    MouseArea {
        id: rowMouse
        objectName: "openArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        drag.target: dragProxy
        onClicked: if (root.actions) root.actions.open(root.file.path)
    }
    TBToolTip {
        shown: rowMouse.containsMouse && !revealMouse.containsMouse
        delay: 700
        text: qsTr("Open %1 — or drag it into another app").arg(root.file.name || "")
    }

    Rectangle {
        id: tile
        x: root.compact ? 6 : 8
        anchors.verticalCenter: parent.verticalCenter
        width: root.compact ? 32 : 40
        height: width
        radius: root.compact ? 8 : 10
        color: Brand.tint(root.tint, 0.18)
        Image {
            objectName: "fileIcon"
            anchors.centerIn: parent
            width: root.compact ? 24 : 30
            height: width
            sourceSize: Qt.size(width * 2, height * 2)
            source: root.file.icon || ""
            smooth: true
            mipmap: true
            asynchronous: false
        }
    }

    Column {
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: reveal.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "fileName"
            width: parent.width
            text: root.file.name || ""
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: root.compact ? 12 : 13
            font.weight: Font.DemiBold
            color: root.fg
        }
        Row {
            id: detail
            width: parent.width
            spacing: 5
            readonly property real fixedWidth: (pill.visible ? pill.width + spacing : 0)
                                               + (metaText.visible ? dot.width + metaText.width + 2 * spacing : 0)
            Item {
                id: pill
                objectName: "fileLabel"
                visible: (root.file.label || "").length > 0
                width: visible ? pillText.implicitWidth + 12 : 0
                height: pillText.implicitHeight + 3
                anchors.verticalCenter: parent.verticalCenter
                Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(root.tint, 0.16) }
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: root.file.label || ""
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    color: root.tint
                }
            }
            Text {
                id: folderText
                objectName: "fileFolder"
                width: Math.max(0, Math.min(implicitWidth, detail.width - detail.fixedWidth))
                anchors.verticalCenter: parent.verticalCenter
                text: root.wide ? (root.file.wideFolder || "") : (root.file.folder || "")
                elide: Text.ElideLeft
                maximumLineCount: 1
                font.pixelSize: 11
                color: Brand.tint(root.fg, 0.55)
                HoverHandler { id: folderHover }
                TBToolTip {
                    shown: folderHover.hovered
                    delay: 700
                    text: root.file.folderTooltip || ""
                }
            }
            Text {
                id: dot
                visible: metaText.visible
                anchors.verticalCenter: parent.verticalCenter
                text: "·"
                font.pixelSize: 11
                color: Brand.tint(root.fg, 0.55)
            }
            Text {
                id: metaText
                objectName: "fileMeta"
                visible: !root.compact && text.length > 0
                width: Math.min(implicitWidth, Math.max(0, detail.width - (pill.visible ? pill.width + 5 : 0) - 40))
                anchors.verticalCenter: parent.verticalCenter
                text: root.file.meta || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                color: Brand.tint(root.fg, 0.55)
            }
        }
    }

    Item {
        id: reveal
        objectName: "revealButton"
        readonly property bool hot: revealMouse.containsMouse
        anchors.right: parent.right
        anchors.rightMargin: root.compact ? 6 : 8
        anchors.verticalCenter: parent.verticalCenter
        height: root.compact ? 26 : 30
        width: root.wide ? revealRow.implicitWidth + 20 : height
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: reveal.hot ? Brand.blue : Brand.tint(Brand.blue, 0.15)
        }
        Row {
            id: revealRow
            anchors.centerIn: parent
            spacing: 4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "folder.fill"
                pixelSize: 10.5
                font.weight: Font.DemiBold
                color: reveal.hot ? "white" : Brand.blue
            }
            Text {
                visible: root.wide
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Show in Files")
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: reveal.hot ? "white" : Brand.blue
            }
        }
        MouseArea {
            id: revealMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: if (root.actions) root.actions.reveal(root.file.path)
        }
        TBToolTip {
            shown: revealMouse.containsMouse
            text: qsTr("Show %1 in its folder").arg(root.file.name || "")
        }
    }
}
