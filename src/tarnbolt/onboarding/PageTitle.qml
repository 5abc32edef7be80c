import QtQuick
import Tarnbolt.DesignKit

// The heading of a page: a large bold title over a centred subtitle that
// wraps onto as many lines as it needs.
Column {
    id: root

    property string title
    property string subtitle

    spacing: 10

    Text {
        objectName: "pageTitle"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.title
        font.pixelSize: 32
        font.weight: Font.Bold
        color: Brand.white
    }
    Text {
        x: 60
        width: root.width - 120
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.subtitle
        font.pixelSize: 16
        color: Brand.tint(Brand.white, 0.72)
    }
}
