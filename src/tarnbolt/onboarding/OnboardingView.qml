import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// The welcome window's whole content: one of six pages over the drifting
// background, the page dots, and the footer with Back and the primary
// button. Return moves forward (or finishes on the last page), the left
// arrow goes back; a held key moves one page only. Every page is built anew
// on each visit.
Item {
    id: root

    required property QtObject flow

    width: 880
    height: 600
    focus: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.flow.advance(event.isAutoRepeat)
            event.accepted = true
        } else if (event.key === Qt.Key_Left && event.modifiers === Qt.NoModifier && root.flow.page >= 1) {
            root.flow.back(event.isAutoRepeat)
            event.accepted = true
        }
    }

    // The keys stay with the tour: when a control that took the keyboard
    // lets it go (a menu closing), it comes back here.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const window = root.Window.window
            if (window && (!window.activeFocusItem || window.activeFocusItem === window.contentItem))
                Qt.callLater(() => root.forceActiveFocus())
        }
    }

    OnboardingBackground {
        anchors.fill: parent
        page: root.flow.page
    }

    // The page shown, and the one sliding out while the next slides in.
    property Item currentSlot: null
    readonly property var pages: [welcomePage, capabilitiesPage, telegramPage, gesturesPage, permissionsPage]

    function showPage(animated) {
        const index = root.flow.page
        const page = index >= 0 && index < root.pages.length ? root.pages[index] : allSetPage
        const shift = root.flow.forward ? 48 : -48
        const old = root.currentSlot
        const slot = slotComponent.createObject(pageArea, { page: page, pageIndex: index })
        root.currentSlot = slot
        if (old && animated) {
            old.leave(-shift)
            slot.enter(shift)
        } else if (old) {
            old.destroy()
        }
        root.forceActiveFocus()
    }

    Connections {
        target: root.flow
        function onPageChanged() { root.showPage(true) }
    }
    Component.onCompleted: root.showPage(false)

    Item {
        id: pageArea
        objectName: "pageArea"
        // The window manager's title bar lies outside the content here, so
        // the pages start closer to the top than under a see-through one.
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: dots.top
    }

    PageDots {
        id: dots
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: footer.top
        anchors.bottomMargin: 22
        count: root.flow.pageCount
        current: root.flow.page
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        anchors.bottomMargin: 32
        height: 46

        OnboardingButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            primary: false
            label: "Back"
            opacity: root.flow.page >= 1 ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            onClicked: root.flow.back(false)
        }
        OnboardingButton {
            objectName: "primaryButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            primary: true
            label: root.flow.page === 0 ? "Get Started"
                 : root.flow.page < root.flow.pageCount - 1 ? "Next" : "Start Using Tarnbolt"
            symbol: root.flow.page < root.flow.pageCount - 1 ? "arrow.right" : "checkmark"
            onClicked: root.flow.advance(false)
        }
    }

    // One visit of a page: it slides 48 in from the side the move comes
    // from while fading in, and the page it replaces slides out the other way.
    Component {
        id: slotComponent
        Item {
            id: slot
            property Component page
            property int pageIndex
            property real shift: 0
            objectName: "page" + pageIndex
            width: pageArea.width
            height: pageArea.height
            transform: Translate { x: slot.shift }

            function enter(from) {
                slot.shift = from
                slot.opacity = 0
                entering.start()
            }
            function leave(to) {
                leaveShift.to = to
                leaving.start()
            }

            Loader {
                anchors.fill: parent
                sourceComponent: slot.page
            }
            ParallelAnimation {
                id: entering
                NumberAnimation { target: slot; property: "shift"; to: 0; duration: 450; easing.type: Easing.OutCubic }
                NumberAnimation { target: slot; property: "opacity"; to: 1; duration: 450; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                id: leaving
                ParallelAnimation {
                    NumberAnimation { id: leaveShift; target: slot; property: "shift"; duration: 450; easing.type: Easing.OutCubic }
                    NumberAnimation { target: slot; property: "opacity"; to: 0; duration: 450; easing.type: Easing.OutCubic }
                }
                ScriptAction { script: slot.destroy() }
            }
        }
    }

    Component { id: welcomePage; WelcomePage {} }
    Component { id: capabilitiesPage; CapabilitiesPage {} }
    Component { id: telegramPage; TelegramPage {} }
    Component { id: gesturesPage; GesturesPage {} }
    Component { id: permissionsPage; PermissionsPage {} }
    Component { id: allSetPage; AllSetPage { model: root.flow.model } }
}
