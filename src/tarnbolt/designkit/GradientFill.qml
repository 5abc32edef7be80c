import QtQuick

// A rounded rectangle filled with a linear gradient of evenly spaced stops,
// from the top-leading to the bottom-trailing corner (or top to bottom).
Canvas {
    id: root

    property var colors: []
    property real radius: 0
    property bool vertical: false

    onColorsChanged: requestPaint()
    onRadiusChanged: requestPaint()
    onVerticalChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    // A paint asked for while hidden (a view made ahead, its colours bound
    // before it shows) does not always reach the screen: it paints again
    // when it shows.
    onVisibleChanged: if (visible) requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (!colors || colors.length === 0 || width <= 0 || height <= 0)
            return
        const gradient = vertical ? ctx.createLinearGradient(0, 0, 0, height)
                                  : ctx.createLinearGradient(0, 0, width, height)
        for (let i = 0; i < colors.length; ++i)
            gradient.addColorStop(colors.length === 1 ? 0 : i / (colors.length - 1), colors[i])
        ctx.fillStyle = gradient
        ctx.beginPath()
        ctx.roundedRect(0, 0, width, height, radius, radius)
        ctx.fill()
    }
}
