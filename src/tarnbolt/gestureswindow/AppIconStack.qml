import QtQuick
import Tarnbolt.GestureViews

// Up to four application icons side by side, each covering the trailing
// 35 % of the one before it (later ones on top). `icons`: the identifiers
// the gestures know the applications by.
Row {
    id: root

    property var icons: []
    property real size: 20

    readonly property var shown: (root.icons || []).slice(0, 4)

    spacing: -0.35 * root.size

    Repeater {
        model: root.shown
        AppIcon {
            required property string modelData
            width: root.size
            height: root.size
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            identifier: modelData
        }
    }
}
