import QtQuick
import Tarnbolt.DesignKit

// A system symbol by its name ("gearshape"), drawn from the icon font.
Text {
    property string name
    property real pixelSize: 14

    text: SymbolIcons.glyph(name)
    font.family: SymbolIcons.fontFamily
    font.pixelSize: Math.max(1, Math.round(pixelSize))
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
