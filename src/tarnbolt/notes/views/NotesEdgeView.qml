import QtQuick
import Tarnbolt.DesignKit

// The notes strip on the right screen edge: one tab per note, the plus tab
// below them and, while a note is open, its card to their left. It hugs the
// top-right corner of its panel, whatever the panel's size is meanwhile.
Item {
    id: root

    property var strip

    // The tabs lie above the card: the card slides in from under them, and a
    // quick second click on a tab reaches the tab while the card still moves.
    Column {
        id: column
        z: 1
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        width: root.strip.stripWidth
        spacing: root.strip.compact ? 3 : 6

        Repeater {
            model: root.strip.tabCount
            delegate: NoteTab {
                required property int index
                objectName: "noteTab" + index
                anchors.right: parent.right
                note: root.strip.tabs[index] || ({})
                compact: root.strip.compact
                strip: root.strip
            }
        }
        AddNoteTab {
            anchors.right: parent.right
            strip: root.strip
        }
    }

    Loader {
        id: cardLoader
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: column.left
        anchors.rightMargin: 10
        width: 270
        height: 260
        active: false
        sourceComponent: NoteCard {
            objectName: "noteCard"
            card: root.strip.card
        }
        // Another note builds a new card.
        function reload() {
            active = false
            active = root.strip.card !== null
        }
        Component.onCompleted: reload()
        Connections {
            target: root.strip
            function onCardChanged() { cardLoader.reload() }
        }
        onLoaded: slideIn.restart()
        ParallelAnimation {
            id: slideIn
            NumberAnimation { target: cardLoader.item; property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic }
            NumberAnimation { target: cardSlide; property: "x"; from: 60; to: 0; duration: 250; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
        }
        transform: Translate { id: cardSlide }
    }
}
