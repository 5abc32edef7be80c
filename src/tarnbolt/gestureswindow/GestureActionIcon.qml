import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// What an action opens: its installed applications' icons, overlapping; a
// symbol tile for a request; a dashed application tile when none of its
// applications is installed. `icons` are the installed applications'
// identifiers in order, `isRequest` whether the action runs a request.
Item {
    id: root

    property var icons: []
    property bool isRequest: false
    property real size: 20
    property string symbol: "sparkles"
    property color tint: Brand.violet
    // The colour of the dashed tile (the secondary colour of the view).
    property color missingTint: Brand.tint(Brand.black, 0.55)

    readonly property bool hasIcons: (root.icons || []).length > 0

    implicitWidth: root.hasIcons ? stack.implicitWidth : root.size
    implicitHeight: root.size
    width: implicitWidth
    height: implicitHeight

    AppIconStack {
        id: stack
        visible: root.hasIcons
        icons: root.icons
        size: root.size
    }
    TBIconTile {
        visible: !root.hasIcons
        symbol: root.isRequest ? root.symbol : "app.dashed"
        tint: root.isRequest ? root.tint : root.missingTint
        size: root.size
        filled: false
    }
}
