import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// Behind every page: the drifting colour mesh, its centre following the
// page, darkened towards the bottom behind the dots and the footer.
Item {
    id: root

    property int page: 0

    MeshBackground {
        anchors.fill: parent
        page: root.page
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Brand.tint(Brand.black, 0) }
            GradientStop { position: 1; color: Brand.tint(Brand.black, 0.55) }
        }
    }
}
