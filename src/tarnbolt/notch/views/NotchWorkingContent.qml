import QtQuick

// The live island while the request runs: the activity row and the
// model's status line, which cross-fades as it changes.
Item {
    id: root

    property QtObject island
    property QtObject controller
    property QtObject model
    property QtObject presenter

    NotchActivityRow {
        width: parent.width
        notchWidth: root.island ? root.island.notchWidth : 0
        notchHeight: root.island ? root.island.notchHeight : 0
        text: root.model ? root.model.status : ""
        fades: true
    }
}
