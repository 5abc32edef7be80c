import QtQuick
import Tarnbolt.DesignKit

// An orange line with a symbol: a conflict, a refused drawing, a save error.
Row {
    id: root

    property string symbol
    property string text
    property int maximumLineCount: 100

    spacing: 6
    Symbol { name: root.symbol; pixelSize: 12 * 1.2; color: Brand.orange }
    Text {
        width: root.width - 24
        text: root.text
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: root.maximumLineCount
        font.pixelSize: 12 * 1.2
        color: Brand.orange
    }
}
