import QtQuick
import Tarnbolt.DesignKit

// The hairline between two settings rows, starting under their texts.
Item {
    property real indent: 42
    property color foreground: "white"
    property real lineOpacity: 0.08
    width: parent ? parent.width : 0
    height: 1
    Rectangle { x: parent.indent; width: parent.width - parent.indent; height: 1; color: Brand.tint(parent.foreground, parent.lineOpacity) }
}
