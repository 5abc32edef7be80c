import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The tooltip of a control, put inside it: `TBToolTip { shown: mouse.containsMouse;
// text: root.help }`. It is the control's own (Qt's attached ToolTip is one tip
// shared by the window that keeps the text it was asked with while it waits
// out its delay), so it always shows the control's text as it is now: a switch
// flipped or a list reordered under the pointer before the tip appears shows
// the new text. It lies whole inside `bounds` (its window's content when none
// is given; a shaped panel gives the part it draws): below the control, above
// it when there is no room below, moved sideways to stay inside, and a text
// wider than the room wraps.
ToolTip {
    id: tip

    // Whether the control wants its tip (usually: the pointer is over it).
    property bool shown: false
    // The item the tip stays inside.
    property Item bounds: null
    readonly property Item area: tip.bounds ? tip.bounds
                                            : (tip.parent && tip.parent.Window.window ? tip.parent.Window.window.contentItem : null)
    readonly property real edge: 4
    readonly property real gap: 4

    visible: shown && text.length > 0
    delay: 600
    margins: 0
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    // As wide as the text on one line, at most the area's width (the text
    // then wraps). Measured apart: the wrapping text's own width follows the
    // tip's.
    readonly property real naturalWidth: Math.ceil(oneLine.advanceWidth) + 1 + leftPadding + rightPadding
    width: Math.min(naturalWidth, tip.area ? Math.max(40, tip.area.width - 2 * tip.edge) : naturalWidth)

    TextMetrics {
        id: oneLine
        font: label.font
        text: tip.text
    }
    contentItem: Text {
        id: label
        text: tip.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: DesignKit.popupText
        wrapMode: Text.Wrap
    }
    // The design kit's popup look, as its menus wear it.
    background: Rectangle {
        radius: 6
        color: DesignKit.popupSurface
        border.width: 1
        border.color: DesignKit.popupBorder
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }

    // Below the control (above when there is no room below), centred on it
    // and moved sideways to lie inside the area.
    function place() {
        const host = tip.parent
        if (!host || !tip.area)
            return
        const origin = host.mapFromItem(tip.area, 0, 0)
        const left = origin.x + tip.edge
        const right = origin.x + tip.area.width - tip.edge
        const top = origin.y + tip.edge
        const bottom = origin.y + tip.area.height - tip.edge
        tip.x = Math.max(left, Math.min((host.width - tip.width) / 2, right - tip.width))
        const below = host.height + tip.gap
        const above = -tip.height - tip.gap
        tip.y = below + tip.height <= bottom ? below : Math.max(top, above)
    }
    onAboutToShow: place()
    onWidthChanged: place()
    onHeightChanged: place()
}
