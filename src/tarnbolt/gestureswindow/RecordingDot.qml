import QtQuick
import Tarnbolt.DesignKit

// The pulsing red dot shown while a drawing is being recorded; still at
// full strength when motion is reduced.
Rectangle {
    id: root

    property bool reduceMotion: false

    width: 9
    height: 9
    radius: 4.5
    color: Brand.alertRed

    SequentialAnimation on opacity {
        running: !root.reduceMotion
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0.35; duration: 700; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.35; to: 1; duration: 700; easing.type: Easing.InOutQuad }
    }
}
