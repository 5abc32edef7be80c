import QtQuick
import Tarnbolt.DesignKit

// The tour's card: a faint white rounded panel with a hairline, or, when
// highlighted, a brighter one with a green border. It adds no padding.
Item {
    id: root

    property bool highlighted: false
    default property alias content: holder.data

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Brand.tint(Brand.white, root.highlighted ? 0.10 : 0.06)
        border.width: root.highlighted ? 1.5 : 1
        border.color: root.highlighted ? Brand.tint(Brand.green, 0.8) : Brand.tint(Brand.white, 0.10)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
