import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tarnbolt.DesignKit

// The menu-bar popover: a dark panel 420 wide that shows one of four pages
// (home, settings, all shortcuts, active routines), edged by a faint line
// and the glow ring. `presenter` is the MenuBarPresenter, `model` the
// central model, `jobs` the background jobs' section, `results` what the
// running request's card shows until its own view is provided.
Item {
    id: root

    required property QtObject presenter
    required property QtObject model
    required property QtObject jobs
    required property QtObject results
    readonly property string page: presenter.page

    implicitWidth: 420
    implicitHeight: pages.implicitHeight

    Rectangle {
        id: plate
        anchors.fill: parent
        radius: 18
        color: Brand.tint(GlowPalette.surface, 0.97)
    }
    // The window asks for the whole page and is never taller than the free
    // area of the screen: there each page keeps its header and footer and
    // scrolls what lies between them. Only where even those do not fit
    // does the whole page scroll. Tab scrolls each control it reaches into
    // sight.
    Flickable {
        id: scroller
        objectName: "pageScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: pages.height
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            // Clear of the rounded corners.
            topPadding: 18
            bottomPadding: 18
        }
        // Each page starts at its top.
        Connections {
            target: root
            function onPageChanged() { scroller.contentY = 0 }
        }
        Item {
            id: pages
            width: parent.width
            implicitHeight: root.page === "settings" ? settings.naturalHeight
                           : root.page === "allShortcuts" ? allShortcuts.naturalHeight
                           : root.page === "active" ? active.naturalHeight
                           : home.naturalHeight
            height: root.page === "settings" ? settings.implicitHeight
                  : root.page === "allShortcuts" ? allShortcuts.implicitHeight
                  : root.page === "active" ? active.implicitHeight
                  : home.implicitHeight
            clip: true

            MenuBarHome {
                id: home
                availableHeight: scroller.height
                objectName: "homePage"
                width: parent.width
                visible: root.page === "home"
                presenter: root.presenter
                model: root.model
                results: root.results
                onServerWanted: {
                    root.presenter.showPage("settings")
                    settings.revealServer()
                }
            }
            MenuBarSettingsView {
                id: settings
                availableHeight: scroller.height
                objectName: "settingsPage"
                width: parent.width
                visible: root.page === "settings"
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                controls: root.presenter.settings
                sections: root.presenter.sections
                bubbleVisible: root.presenter.bubbleVisible
                onBack: root.presenter.showPage("home")
                onToggleBubble: root.presenter.toggleBubble()
            }
            MenuBarAllShortcuts {
                id: allShortcuts
                availableHeight: scroller.height
                objectName: "allShortcutsPage"
                width: parent.width
                visible: root.page === "allShortcuts"
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                presenter: root.presenter
            }
            MenuBarActiveView {
                id: active
                availableHeight: scroller.height
                objectName: "activePage"
                width: parent.width
                visible: root.page === "active"
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                presenter: root.presenter
                jobs: root.jobs
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "transparent"
        border.width: 1
        border.color: Brand.tint(Brand.white, 0.08)
    }
    // The glow ring, drawn as four strips along the edge so that only the
    // rim repaints while it turns.
    Item {
        id: ring
        anchors.fill: parent
        opacity: 0.45
        property real turns: 0
        readonly property real band: 18
        GlowRing { id: glowRing; secondsPerTurn: root.model.isWorking ? 1.8 : 7 }
        Timer {
            interval: 50
            repeat: true
            triggeredOnStart: true
            running: root.visible && root.Window.visibility !== Window.Hidden
            onTriggered: ring.turns = glowRing.turns()
        }
        Repeater {
            model: [
                { x: 0, y: 0, w: 1, h: 0 },
                { x: 0, y: -1, w: 1, h: 0 },
                { x: 0, y: 0, w: 0, h: 1 },
                { x: -1, y: 0, w: 0, h: 1 }
            ]
            GlowGradient {
                required property var modelData
                x: modelData.x < 0 ? ring.width - ring.band : 0
                y: modelData.y < 0 ? ring.height - ring.band : (modelData.h > 0 ? ring.band : 0)
                width: modelData.w > 0 ? ring.width : ring.band
                height: modelData.h > 0 ? ring.height - 2 * ring.band : ring.band
                frameWidth: ring.width
                frameHeight: ring.height
                frameX: x
                frameY: y
                cornerRadius: 18
                strokeWidth: 1
                framesPerSecond: 0
                turns: ring.turns
            }
        }
    }
}
