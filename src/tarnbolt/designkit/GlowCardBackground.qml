import QtQuick
import Tarnbolt.DesignKit

// The quiet background of cards in the glow style: the surface at 0.96 with
// a faint white line inside its edge. It takes the size of what it backs.
Rectangle {
    radius: 20
    color: Brand.tint(GlowPalette.surface, 0.96)
    border.width: 1
    border.color: Brand.tint(Brand.white, 0.07)
    antialiasing: true
}
