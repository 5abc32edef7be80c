import QtQuick
import QtQuick.Templates as T
import Tarnbolt.DesignKit

// A pop-up menu in the design kit's dark look: a rounded dark card with a
// hairline border that stays inside its window. Its items are TBMenuItem;
// the menu is as wide as its widest item, so no entry is cut.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 6
    padding: 4
    overlap: 2

    delegate: TBMenuItem { }

    contentItem: ListView {
        implicitHeight: contentHeight
        // The widest item's own width (a ListView has none of its own).
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < control.count; ++i) {
                const item = control.itemAt(i)
                if (item)
                    widest = Math.max(widest, item.implicitWidth)
            }
            return widest
        }
        model: control.contentModel
        interactive: Window.window
                     ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                     : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 20
        radius: 8
        color: DesignKit.popupSurface
        border.width: 1
        border.color: DesignKit.popupBorder
    }
}
