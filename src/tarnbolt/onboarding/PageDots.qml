import QtQuick
import Tarnbolt.DesignKit

// Where the tour is: one dot per page, the current one a wide capsule. An
// indicator only: it takes no clicks.
Row {
    id: root

    property int count: 0
    property int current: 0

    spacing: 7
    Accessible.role: Accessible.Indicator
    Accessible.name: "Page " + (root.current + 1) + " of " + root.count

    Repeater {
        model: Math.max(0, root.count)
        Rectangle {
            required property int index
            readonly property bool active: index === root.current
            width: active ? 22 : 7
            height: 7
            radius: 3.5
            color: Brand.tint(Brand.white, active ? 0.95 : 0.30)
            Behavior on width { NumberAnimation { duration: 400; easing.type: Easing.OutBack; easing.overshoot: 0.8 } }
            Behavior on color { ColorAnimation { duration: 300 } }
        }
    }
}
