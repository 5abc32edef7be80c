import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.GestureViews

// What an action opens: its installed applications' icons, overlapping; a
// symbol tile for a request; the program's own logo when none of its
// applications is installed (the gesture still works once one is). `icons` are the installed applications'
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
        objectName: "requestSymbol"
        visible: !root.hasIcons && root.isRequest
        symbol: root.symbol
        tint: root.tint
        size: root.size
        filled: false
    }
    LogoBadge {
        objectName: "missingAppLogo"
        visible: !root.hasIcons && !root.isRequest
        width: root.size
        height: root.size
    }
}
