import QtQuick
import Tarnbolt.DesignKit

// An editor section's title, with its detail line when given.
Column {
    id: root

    property string title
    property string detail
    property bool dark: false

    Theme { id: theme; isDark: root.dark }
    spacing: 2

    Text {
        text: root.title
        font.pixelSize: 13 * 1.2
        font.weight: Font.DemiBold
        color: theme.foreground
    }
    Text {
        visible: root.detail !== ""
        text: root.detail
        font.pixelSize: 12 * 1.2
        color: theme.textSecondary
    }
}
