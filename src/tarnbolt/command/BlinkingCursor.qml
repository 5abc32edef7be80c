import QtQuick
import Tarnbolt.DesignKit

// The caret before an empty field's placeholder: an orange capsule that
// fades between full and 0.1 opacity, 0.55 s each way, while it is shown.
Rectangle {
    id: root

    width: 2
    height: 15
    radius: 1
    color: Brand.cursorOrange

    SequentialAnimation on opacity {
        // Not while its window is hidden (a panel made ahead, or closed):
        // an animation there would still wake the program every frame.
        running: root.visible && root.Window.visibility !== Window.Hidden
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0.1; duration: 550; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.1; to: 1; duration: 550; easing.type: Easing.InOutQuad }
    }
}
