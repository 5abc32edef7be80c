import QtQuick

// A place another subsystem fills with its own section (see
// PopoverSections): its view, made with `state` and `actions`; the stand-in
// while nobody provides the place. A provided section whose state has a
// Bool `shown` shows only while it is true; one with `appeared()` is told
// each time the place comes on screen.
Item {
    id: root

    required property QtObject sections
    required property string place
    property QtObject actions: null
    property Component standIn: null

    readonly property var entry: root.sections.sections[root.place]
    readonly property bool provided: entry !== undefined && entry.view !== undefined
    readonly property bool shown: provided
        ? (entry.state && entry.state.shown !== undefined ? entry.state.shown : true)
        : standIn !== null
    // When the place counts as on screen (a section that is not shown yet
    // is told too, so that it can find out whether to show).
    property bool onScreen: root.visible

    // Reads the entry afresh: called when the entry changes, before the
    // bindings that follow it (`provided`) have caught up.
    function load() {
        const now = root.sections.sections[root.place]
        if (now !== undefined && now.view !== undefined)
            loader.setSource(now.view, { "state": now.state, "actions": root.actions })
        else
            loader.sourceComponent = root.standIn
    }
    function tellAppeared() {
        if (root.onScreen && root.provided && root.entry.state && typeof root.entry.state.appeared === "function")
            root.entry.state.appeared()
    }

    implicitHeight: shown && loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight
    onEntryChanged: load()
    onOnScreenChanged: tellAppeared()
    Component.onCompleted: { load(); tellAppeared() }

    Loader {
        id: loader
        width: parent.width
        visible: root.shown
    }
}
