import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The saved form answers of the settings: each answer with its forget
// button, "Forget all" (tapped twice), or a note while nothing is saved.
Column {
    id: root

    required property QtObject state
    property QtObject actions: null
    // The host's scheme: the nearest enclosing item with a `dark` flag.
    property bool dark: {
        for (var p = root.parent; p; p = p.parent) {
            if (typeof p.dark === "boolean")
                return p.dark
        }
        return true
    }
    readonly property color fg: dark ? Brand.white : Brand.black
    readonly property color secondary: Brand.tint(fg, 0.55)

    spacing: 6

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, forgetAll.implicitHeight)
        Text {
            id: title
            text: qsTr("Saved form answers")
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.fg
        }
        Text {
            id: forgetAll
            objectName: "forgetAll"
            visible: root.state.count > 0
            anchors.right: parent.right
            text: root.state.forgetAllLabel
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Brand.tint(Brand.red, 0.85)
            Accessible.role: Accessible.Button
            Accessible.name: text
            MouseArea { anchors.fill: parent; anchors.margins: -4; cursorShape: Qt.PointingHandCursor; onClicked: root.state.forgetAll() }
        }
    }

    Flickable {
        objectName: "savedAnswersList"
        visible: root.state.count > 0
        width: parent.width
        height: Math.min(22 * root.state.count + 4, 132)
        contentWidth: width
        contentHeight: rows.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: root.state.count * 22 + 4 > 132 }
        Column {
            id: rows
            x: 2
            // Clear of the scroll bar while the list scrolls.
            width: parent.width - 4 - (root.state.count * 22 + 4 > 132 ? 10 : 0)
            spacing: 2
            Repeater {
                model: root.state.answers
                Item {
                    width: rows.width
                    height: 20
                    Text {
                        id: question
                        y: 3
                        width: 130
                        text: modelData.question
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        color: root.secondary
                    }
                    Text {
                        objectName: "savedValue"
                        x: 140
                        y: 3
                        width: parent.width - 140 - 10 - forget.width
                        text: modelData.value
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: root.fg
                    }
                    Symbol {
                        id: forget
                        objectName: "forgetAnswer"
                        anchors.right: parent.right
                        y: 3
                        name: "xmark.circle"
                        pixelSize: 12
                        color: root.secondary
                        HoverHandler { id: forgetHover }
                        TBToolTip {
                            shown: forgetHover.hovered
                            text: qsTr("Forget this answer")
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Forget this answer")
                        MouseArea { anchors.fill: parent; anchors.margins: -3; cursorShape: Qt.PointingHandCursor; onClicked: root.state.forget(modelData.key) }
                    }
                }
            }
        }
    }

    Text {
        objectName: "savedAnswersEmpty"
        visible: root.state.count === 0
        width: parent.width
        text: qsTr("After a form fill, choose \u201cSave answers\u201d and Tarnbolt reuses them on the next form. Kept only on this computer.")
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.secondary
    }
}
