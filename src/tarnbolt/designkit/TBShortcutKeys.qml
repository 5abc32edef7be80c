import QtQuick
import Tarnbolt.DesignKit

// A shortcut written as a row of keycaps: "Super+Shift+Space" gives Super, Shift and Space.
Row {
    id: root

    property string display
    property bool prominent: true
    property color foreground: "white"
    readonly property var keys: DesignKit.shortcutKeys(display)

    spacing: 3

    Repeater {
        model: root.keys.length
        TBKeycap {
            label: root.keys[index]
            prominent: root.prominent
            foreground: root.foreground
        }
    }
}
