import QtQuick
import Tarnbolt.DesignKit

// Every design-kit control on a dark and on a light surface, for the
// screenshot test.
Rectangle {
    id: gallery
    width: 640
    height: 420
    color: "#1c1c20"

    Column {
        x: 24
        y: 24
        spacing: 18

        Row {
            spacing: 12
            TBIconTile { objectName: "filledTile"; symbol: "bolt.fill"; tint: Brand.red; size: 36; filled: true }
            TBIconTile { symbol: "folder.fill"; tint: Brand.blue; size: 36; filled: true }
            TBIconTile { symbol: "sparkles"; tint: Brand.violet; size: 36; filled: false }
            TBIconTile { symbol: "magnifyingglass"; tint: Brand.green; size: 36; filled: false }
            TBIconTile { symbol: "trash"; tint: Brand.orange; size: 36; filled: true }
            TBIconButton { systemName: "xmark"; help: "Close"; size: 28 }
            TBIconButton { systemName: "gearshape"; help: "Settings"; size: 28 }
            TBSpinner { size: 22; lineWidth: 2.5; color: "white" }
            TBSpinner { size: 22; lineWidth: 2.5; color: Brand.orange }
        }

        Row {
            spacing: 16
            TBShortcutKeys { display: "Super+Shift+Space"; prominent: true }
            TBShortcutKeys { display: "Super+Alt+Space"; prominent: false }
            TBShortcutKeys { display: "Ctrl+Space"; prominent: true }
        }

        Row {
            spacing: 14
            Repeater {
                model: Brand.barColors
                Rectangle { width: 10; height: 30; radius: 5; color: modelData }
            }
            GradientFill { objectName: "runGradient"; width: 120; height: 30; radius: 15; colors: Brand.runGradient }
            Repeater {
                model: [Brand.violet, Brand.orange, Brand.teal, Brand.pink]
                Rectangle { width: 30; height: 30; radius: 8; color: modelData }
            }
        }

        GlowBackground {
            objectName: "glowPill"
            width: 420
            height: 52
            cornerRadius: 24
            secondsPerTurn: 7
            intensity: 0.6
            Text {
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                text: "Ask Tarnbolt anything…"
                color: Qt.rgba(1, 1, 1, 0.55)
                font.pixelSize: 15
            }
        }

        Row {
            spacing: 8
            CapsuleQuickActionChip { action: ({ symbolName: "sparkles", tint: "violet", shortLabel: "Summarize", label: "Summarize this page" }) }
            CapsuleQuickActionChip { action: ({ symbolName: "folder.fill", tint: "blue", shortLabel: "Tidy Downloads", label: "Tidy my Downloads folder" }) }
            CapsuleQuickActionChip { action: ({ symbolName: "trash", tint: "red", shortLabel: "Clean up", label: "Find clutter" }) }
            CapsuleQuickActionChip { width: 110; action: ({ symbolName: "doc.on.doc", tint: "teal", shortLabel: "Summarize the whole page", label: "Too long for its room" }) }
        }

        Row {
            spacing: 16
            GlowCardBackground {
                width: 200
                height: 70
                Text { anchors.centerIn: parent; text: "Glow card"; color: "white"; font.pixelSize: 13 }
            }
            Rectangle {
                width: 300
                height: 70
                radius: 14
                color: "#f2f2f5"
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    TBIconTile { symbol: "doc.on.doc"; tint: Brand.teal; size: 28; filled: false }
                    TBIconButton { systemName: "xmark"; help: "Close"; size: 24; foreground: "black" }
                    TBShortcutKeys { display: "Super+Shift+Space"; prominent: true; foreground: "black" }
                    TBSpinner { size: 18; lineWidth: 2; color: "black" }
                }
            }
        }
    }
}
